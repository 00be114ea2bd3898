// Errors the commands report: one line each, naming the file and the cause.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

// The one wording of a failed allocation, wherever it happens.
inline const char *const kOutOfMemoryText = "out of memory";

// A count and the noun that agrees with it: "1 file", "2 files".
inline std::string CountText(uint64_t count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A file could not be converted or described; the message is "FILE: cause".
class Failure : public std::runtime_error {
public:
    Failure(const std::string &file, const std::string &cause) : std::runtime_error(file + ": " + cause), cause_(cause)
    {
    }
    const std::string &Cause() const { return cause_; }

private:
    std::string cause_;
};

// Runs `work`, turning an allocation that fails into a Failure naming `file`.
template <typename Work>
auto NamingFileWhenOutOfMemory(const std::string &file, Work work) -> decltype(work())
{
    try {
        return work();
    } catch (const std::bad_alloc &) {
        throw Failure(file, kOutOfMemoryText);
    } catch (const std::length_error &) {
        throw Failure(file, kOutOfMemoryText);
    }
}

// The command line is wrong; reported with a pointer to the command's help.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
