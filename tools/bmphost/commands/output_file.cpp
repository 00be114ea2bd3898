#include "commands/output_file.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <set>

#include "commands/console.h"
#include "system/failure.h"
#include "system/system.h"

namespace {

const char *const kStandardOutputName = "-";
const char *const kStandardOutputText = "standard output";
const char *const kAlreadyExists = "already exists (use -f to overwrite it)";

// The temporary files in the making, by name, for the interruption's cleanup. A file is made
// and its name noted under the lock, so that the cleanup, which takes the lock, finds every
// file made before it and none is made after it.
Mutex &UnfinishedMutex()
{
    static Mutex mutex;
    return mutex;
}
std::set<std::string> unfinished; // guarded by UnfinishedMutex()

// Creates the file and notes its name; null with errno set. Once the process is interrupted,
// waits for its end instead.
FILE *CreateUnfinished(const std::string &path)
{
    {
        MutexLock lock(UnfinishedMutex());
        if (!Interrupted()) {
            FILE *file = CreateNewFile(path);
            if (file != nullptr)
                unfinished.insert(path);
            return file;
        }
    }
    AwaitTheEnd();
}

void ForgetUnfinished(const std::string &path)
{
    MutexLock lock(UnfinishedMutex());
    unfinished.erase(path);
}

// Only a regular file is ever replaced; the target's kind is that of the name itself, links
// not followed, so that a link never leads the output onto another file or a device.
void RefuseUnusableTarget(const std::string &target, const std::string &input, bool overwrite)
{
    const NameKind kind = KindOfName(target);
    if (kind == NameKind::Missing)
        return;
    std::error_code error;
    if (!input.empty() && std::filesystem::equivalent(PathOf(target), PathOf(input), error))
        throw Failure(target, "is the input file; it is never overwritten");
    if (kind == NameKind::Folder)
        throw Failure(target, "is a directory");
    if (kind == NameKind::SymbolicLink)
        throw Failure(target, "is a symbolic link; only a regular file is replaced");
    if (kind == NameKind::OtherLink)
        throw Failure(target, "is a reparse point (a link, junction or mount point); only a regular file is replaced");
    if (kind != NameKind::RegularFile)
        throw Failure(target, "is not a regular file; only a regular file is replaced");
    if (!overwrite)
        throw Failure(target, kAlreadyExists);
}

// A short hidden name beside the target, unique to this process, so that any name the target
// may have leaves room for it.
std::string TemporaryName(const std::string &target)
{
    static std::atomic<unsigned> made{0};
    const std::string name = ".bmphost-" + std::to_string(ProcessNumber()) + "-" + std::to_string(made++) + ".tmp";
    return NameOf(PathOf(target).parent_path() / PathOf(name));
}

} // namespace

OutputFile::OutputFile(const std::string &target, const std::string &input, bool overwrite)
    : target_(target), name_(target == kStandardOutputName ? kStandardOutputText : target), overwrite_(overwrite)
{
    if (target == kStandardOutputName) {
        file_ = CreateAnonymousFile();
        if (file_ == nullptr)
            throw Failure(name_, SystemErrorText());
        return;
    }
    RefuseUnusableTarget(target, input, overwrite);
    // A name left by an earlier process of the same number is passed over.
    for (int attempt = 0; file_ == nullptr; ++attempt) {
        temporary_ = TemporaryName(target);
        file_ = CreateUnfinished(temporary_);
        if (file_ == nullptr && (errno != EEXIST || attempt == 100))
            throw Failure(target, SystemErrorText());
    }
}

OutputFile::~OutputFile()
{
    if (file_ == nullptr)
        return;
    std::fclose(file_);
    if (!temporary_.empty()) {
        RemoveFile(temporary_);
        ForgetUnfinished(temporary_);
    }
}

void OutputFile::Commit()
{
    RefuseAfterWarnings(name_);
    if (temporary_.empty()) {
        CommitToStandardOutput();
        return;
    }
    bool written = std::fflush(file_) == 0 && !std::ferror(file_);
    std::string reason = written ? std::string() : SystemErrorText();
    if (std::fclose(file_) != 0 && written) {
        written = false;
        reason = SystemErrorText();
    }
    file_ = nullptr;
    if (written)
        reason = RenameFile(temporary_, target_, overwrite_);
    if (!reason.empty())
        RemoveFile(temporary_);
    // Another process or another input of this batch made the target in the meantime.
    if (!reason.empty() && !overwrite_ && KindOfName(target_) != NameKind::Missing)
        reason = kAlreadyExists;
    ForgetUnfinished(temporary_);
    if (!reason.empty())
        throw Failure(target_, reason);
}

void OutputFile::CommitToStandardOutput()
{
    bool copied = std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0;
    char buffer[1 << 16];
    for (size_t count; copied && (count = std::fread(buffer, 1, sizeof buffer, file_)) != 0;)
        copied = std::fwrite(buffer, 1, count, stdout) == count;
    copied = copied && !std::ferror(file_) && std::fflush(stdout) == 0;
    const int error = copied ? 0 : errno;
    std::fclose(file_);
    file_ = nullptr;
    if (!copied) {
        errno = error;
        EndIfReaderGone();
        throw Failure(name_, ErrorText(error));
    }
}

void OutputFile::RemoveUnfinished()
{
    MutexLock lock(UnfinishedMutex());
    for (const std::string &path : unfinished)
        RemoveFile(path);
    unfinished.clear();
}
