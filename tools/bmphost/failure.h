// Errors the commands report: one line each, naming the file and the cause.
#ifndef BMPHOST_FAILURE_H
#define BMPHOST_FAILURE_H

#include <stdexcept>
#include <string>

// A file could not be converted or described; the message is "FILE: cause".
class Failure : public std::runtime_error {
public:
    Failure(const std::string &file, const std::string &cause)
        : std::runtime_error(file + ": " + cause), cause_(cause)
    {
    }
    const std::string &cause() const { return cause_; }

private:
    std::string cause_;
};

// The command line is wrong; reported with a pointer to the command's help.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

#endif
