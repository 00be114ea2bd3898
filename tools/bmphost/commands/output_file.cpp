#include "commands/output_file.h"

#include "commands/console.h"
#include "system/failure.h"
#include "system/system.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

const char *const kStandardOutputName = "-";
const char *const kAlreadyExists = "already exists (use -f to overwrite it)";

// The temporary files in the making, by name, where a signal handler can find them: a slot is
// free, being filled, or live; only live names are removed.
enum SlotState { SlotFree, SlotFilling, SlotLive };
struct UnfinishedSlot {
    std::atomic<int> state{SlotFree};
    char path[4096] = {};
};
UnfinishedSlot unfinished[64];

int RegisterUnfinished(const std::string &path)
{
    if (path.size() >= sizeof unfinished[0].path)
        return -1;
    for (int i = 0; i < static_cast<int>(std::size(unfinished)); ++i) {
        int expected = SlotFree;
        if (unfinished[i].state.compare_exchange_strong(expected, SlotFilling)) {
            std::memcpy(unfinished[i].path, path.c_str(), path.size() + 1);
            unfinished[i].state = SlotLive;
            return i;
        }
    }
    return -1;
}

void UnregisterUnfinished(int slot)
{
    if (slot >= 0)
        unfinished[slot].state = SlotFree;
}

// Only a regular file is ever replaced; the target's kind is that of the name itself, links
// not followed, so that a link never leads the output onto another file or a device.
void RefuseUnusableTarget(const std::string &target, const std::string &input, bool overwrite)
{
    std::error_code error;
    fs::file_status status = fs::symlink_status(target, error);
    if (!fs::exists(status))
        return;
    if (!input.empty() && fs::equivalent(target, input, error))
        throw Failure(target, "is the input file; it is never overwritten");
    if (fs::is_directory(status))
        throw Failure(target, "is a directory");
    if (fs::is_symlink(status))
        throw Failure(target, "is a symbolic link; only a regular file is replaced");
    if (!fs::is_regular_file(status))
        throw Failure(target, "is not a regular file; only a regular file is replaced");
    if (!overwrite)
        throw Failure(target, kAlreadyExists);
}

// A hidden name beside the target, unique to this process.
std::string TemporaryName(const std::string &target, int attempt)
{
    fs::path path(target);
    std::string name(".");
    name.append(path.filename().string()).append(".").append(std::to_string(getpid()));
    name.append("-").append(std::to_string(attempt)).append(".tmp");
    return (path.parent_path() / name).string();
}

} // namespace

OutputFile::OutputFile(const std::string &target, const std::string &input, bool overwrite)
    : target_(target), overwrite_(overwrite)
{
    if (target == kStandardOutputName) {
        file_ = CreateAnonymousFile();
        if (file_ == nullptr)
            throw Failure("standard output", SystemErrorText());
        return;
    }
    RefuseUnusableTarget(target, input, overwrite);
    // A name that another thread of this process holds is taken by the next attempt. The name
    // is registered before the file is made, so that no interruption finds it unregistered.
    for (int attempt = 0; file_ == nullptr; ++attempt) {
        temporary_ = TemporaryName(target, attempt);
        registration_ = RegisterUnfinished(temporary_);
        file_ = CreateNewFile(temporary_);
        if (file_ != nullptr)
            break;
        int error = errno;
        UnregisterUnfinished(registration_);
        if (error != EEXIST || attempt == 100) {
            errno = error;
            throw Failure(target, SystemErrorText());
        }
    }
}

OutputFile::~OutputFile()
{
    if (file_ == nullptr)
        return;
    std::fclose(file_);
    if (!temporary_.empty())
        std::remove(temporary_.c_str());
    UnregisterUnfinished(registration_);
}

void OutputFile::Commit()
{
    RefuseAfterWarnings(target_);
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
        std::remove(temporary_.c_str());
    // Another process or another input of this batch made the target in the meantime.
    std::error_code error;
    if (!reason.empty() && !overwrite_ && fs::exists(fs::symlink_status(target_, error)))
        reason = kAlreadyExists;
    UnregisterUnfinished(registration_);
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
    std::string reason = copied ? std::string() : SystemErrorText();
    std::fclose(file_);
    file_ = nullptr;
    if (!copied)
        throw Failure("standard output", reason);
}

void OutputFile::RemoveUnfinished()
{
    for (UnfinishedSlot &slot : unfinished)
        if (slot.state == SlotLive)
            RemoveFileNow(slot.path);
}
