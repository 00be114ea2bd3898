/*
 * Writes an output under a temporary name and moves it onto the target at the end. The constructor
 * checks the target and creates the temporary file, the caller writes through file(), and commit
 * closes and renames it. While file_ is set the output is uncommitted, and the destructor closes
 * and removes it.
 */
#include "output_file.h"

#include "failure.h"
#include "system.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace fs = std::filesystem;

namespace {

void refuseUnusableTarget(const std::string &target, const std::string &input, bool overwrite)
{
    std::error_code error;
    if (!fs::exists(target, error))
        return;
    // Compares the files rather than their names, so "a.bmp" and "./a.bmp" count as one. This
    // refusal holds even when overwriting is allowed.
    if (!input.empty() && fs::equivalent(target, input, error))
        throw Failure(target, "is the input file; it is never overwritten");
    if (fs::is_directory(target, error))
        throw Failure(target, "is a directory");
    if (!overwrite)
        throw Failure(target, "already exists (use -f to overwrite it)");
}

// A hidden name beside the target, unique to this process.
std::string temporaryName(const std::string &target, int attempt)
{
    fs::path path(target);
    std::string name = std::string(1, '.') + path.filename().string() + '.' + std::to_string(getpid()) + '-' +
                       std::to_string(attempt) + ".tmp";
    return (path.parent_path() / name).string();
}

FILE *createExclusively(const std::string &path)
{
    // O_EXCL makes open fail with EEXIST when the name is taken, instead of opening a file that
    // belongs to something else.
    int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_BINARY, 0666);
    if (descriptor < 0)
        return nullptr;
    FILE *file = fdopen(descriptor, "w+b");
    if (file == nullptr)
        close(descriptor);
    return file;
}

} // namespace

OutputFile::OutputFile(const std::string &target, const std::string &input, bool overwrite) : target_(target)
{
    refuseUnusableTarget(target, input, overwrite);
    for (int attempt = 0; file_ == nullptr; ++attempt) {
        temporary_ = temporaryName(target, attempt);
        file_ = createExclusively(temporary_);
        // Only a taken name is worth another attempt, up to number 100; other errors would just
        // repeat.
        if (file_ == nullptr && (errno != EEXIST || attempt == 100))
            throw Failure(target, systemErrorText());
    }
}

OutputFile::~OutputFile()
{
    if (file_ == nullptr)
        return;
    std::fclose(file_);
    std::remove(temporary_.c_str());
}

void OutputFile::commit()
{
    bool written = std::fflush(file_) == 0 && !std::ferror(file_);
    std::string reason = written ? std::string() : systemErrorText();
    // Closing can still report a failed write; a reason found earlier is kept.
    if (std::fclose(file_) != 0 && written) {
        written = false;
        reason = systemErrorText();
    }
    // Cleared before the throw below, or the destructor would close the file a second time.
    file_ = nullptr;
    if (written)
        reason = replaceFile(temporary_, target_);
    if (!reason.empty()) {
        std::remove(temporary_.c_str());
        throw Failure(target_, reason);
    }
}
