#include "system/input_file.h"

#include <filesystem>

#include "system/failure.h"
#include "system/system.h"

namespace {

const char *const kInputName = "standard input";

// The copy, made at the first open and kept until the process ends.
FILE *CopyOfStandardInput()
{
    static Mutex mutex;
    static FILE *copy = nullptr;
    MutexLock lock(mutex);
    if (copy != nullptr)
        return copy;
    FileHandle file(CreateAnonymousFile());
    if (!file)
        throw Failure(kInputName, SystemErrorText());
    char buffer[1 << 16];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) != 0)
        if (std::fwrite(buffer, 1, count, file.get()) != count)
            throw Failure(kInputName, SystemErrorText());
    if (std::ferror(stdin) || std::fflush(file.get()) != 0)
        throw Failure(kInputName, SystemErrorText());
    copy = file.release();
    return copy;
}

FileHandle OpenStandardInput()
{
    FileHandle file(ReopenForReading(CopyOfStandardInput()));
    if (!file)
        throw Failure(kInputName, SystemErrorText());
    return file;
}

} // namespace

FileHandle OpenInputFile(const std::string &path)
{
    if (path == kStandardStreamName)
        return OpenStandardInput();
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw Failure(path, "is a directory");
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw Failure(path, OpenErrorText(path));
    return file;
}

int64_t FileSize(FILE *file)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    const int64_t size = FilePosition(file);
    std::fseek(file, 0, SEEK_SET);
    return size;
}
