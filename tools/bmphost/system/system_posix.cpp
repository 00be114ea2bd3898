// The system layer on Linux.
#include "system/system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

namespace {

void (*interruptionCleanup)() = nullptr;

} // namespace

bool SeekFile(FILE *file, int64_t offset)
{
    return fseeko64(file, offset, SEEK_SET) == 0;
}

int64_t FilePosition(FILE *file)
{
    return ftello64(file);
}

std::string ExecutableFolder()
{
    std::vector<char> name(4096);
    ssize_t length = readlink("/proc/self/exe", name.data(), name.size());
    if (length <= 0 || static_cast<size_t>(length) >= name.size())
        return ".";
    return FolderOf(std::string(name.data(), static_cast<size_t>(length)));
}

bool StandardErrorIsTerminal()
{
    return isatty(fileno(stderr)) != 0;
}

void UseBinaryStandardStreams() {}

std::string RenameFile(const std::string &from, const std::string &to, bool replace)
{
    if (!replace) {
        // Atomic where the file system can; elsewhere the target was checked just before.
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return {};
        if (errno != EINVAL && errno != ENOSYS)
            return SystemErrorText();
    }
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return {};
    return SystemErrorText();
}

namespace {

void CleanUpOnSignal(int signalNumber)
{
    interruptionCleanup();
    // The handler was reset to the default on entry: the signal, raised again, ends the process
    // once this handler returns, with the status the interruption would have given.
    raise(signalNumber);
}

void *ThreadEntry(void *work)
{
    (*static_cast<const std::function<void()> *>(work))();
    return nullptr;
}

} // namespace

FILE *CreateNewFile(const std::string &path)
{
    int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (descriptor < 0)
        return nullptr;
    FILE *file = fdopen(descriptor, "w+b");
    if (file == nullptr)
        close(descriptor);
    return file;
}

FILE *CreateAnonymousFile()
{
    return std::tmpfile();
}

FILE *ReopenForReading(FILE *file)
{
    int descriptor = dup(fileno(file));
    if (descriptor < 0)
        return nullptr;
    FILE *reopened = fdopen(descriptor, "rb");
    if (reopened == nullptr)
        close(descriptor);
    else
        std::fseek(reopened, 0, SEEK_SET);
    return reopened;
}

bool RemoveFileNow(const char *path)
{
    return unlink(path) == 0;
}

void OnInterruption(void (*cleanup)())
{
    interruptionCleanup = cleanup;
    struct sigaction action = {};
    action.sa_handler = CleanUpOnSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signalNumber, &action, nullptr);
}

void ReuseLargeBlocks()
{
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    // Nor give the top of the heap back after each file, to fault its pages in again for the next.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

unsigned ProcessorCount()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

void RunOnThreads(unsigned threads, const std::function<void()> &work)
{
    std::vector<pthread_t> started;
    for (unsigned i = 1; i < threads; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, ThreadEntry, const_cast<std::function<void()> *>(&work)) == 0)
            started.push_back(thread);
    }
    work();
    for (pthread_t thread : started)
        pthread_join(thread, nullptr);
}

Mutex::Mutex() : handle_(new pthread_mutex_t)
{
    pthread_mutex_init(static_cast<pthread_mutex_t *>(handle_), nullptr);
}

Mutex::~Mutex()
{
    pthread_mutex_destroy(static_cast<pthread_mutex_t *>(handle_));
    delete static_cast<pthread_mutex_t *>(handle_);
}

void Mutex::Lock()
{
    pthread_mutex_lock(static_cast<pthread_mutex_t *>(handle_));
}

void Mutex::Unlock()
{
    pthread_mutex_unlock(static_cast<pthread_mutex_t *>(handle_));
}
