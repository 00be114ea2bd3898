/*
 * Copies all of standard input into a temporary file on the first open and gives each caller a
 * stream reopened from it; the mutex makes other callers wait until that one copy is complete.
 */
#include "standard_input.h"

#include "failure.h"
#include "system.h"

const char *const StandardStreamName = "-";

namespace {

const char *const InputName = "standard input";

// The copy, made at the first open and kept until the process ends.
FILE *copyOfStandardInput()
{
    static Mutex mutex;
    static FILE *copy = nullptr;
    MutexLock lock(mutex);
    if (copy != nullptr)
        return copy;
    FileHandle file(createAnonymousFile());
    if (!file)
        throw Failure(InputName, systemErrorText());
    char buffer[1 << 16];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) != 0)
        if (std::fwrite(buffer, 1, count, file.get()) != count)
            throw Failure(InputName, systemErrorText());
    // Flushed because reopenForReading duplicates the descriptor and cannot see bytes still in
    // this stream's buffer.
    if (std::ferror(stdin) || std::fflush(file.get()) != 0)
        throw Failure(InputName, systemErrorText());
    copy = file.release();
    return copy;
}

} // namespace

FileHandle openStandardInput()
{
    FileHandle file(reopenForReading(copyOfStandardInput()));
    if (!file)
        throw Failure(InputName, systemErrorText());
    return file;
}
