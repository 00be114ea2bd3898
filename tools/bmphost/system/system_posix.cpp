// The system layer on Linux.
#include "system/system.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void (*interruptionCleanup)() = nullptr;
// Set before the cleanup runs, so that other threads can see the end coming through Interrupted()
// while files are being taken away.
std::atomic<bool> interrupted{false};
sigset_t heldSignals; // the signals the interruption thread takes, held everywhere else

// Signals whose default is to end the process, but the faults, which come from the thread that
// made them: held, they would end it at once all the same.
const int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGABRT, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM,
                              SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

bool HasDefaultAction(int number)
{
    // A null new action only asks for the present one. With SA_SIGINFO the handler sits in the
    // other member of the union, so sa_handler would say nothing.
    struct sigaction current = {};
    return sigaction(number, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
           current.sa_handler == SIG_DFL;
}

void HoldIfDefault(int number)
{
    if (HasDefaultAction(number))
        sigaddset(&heldSignals, number);
}

// The signal, no longer held in this thread, takes its default action: the process ends.
[[noreturn]] void EndBySignal(int number)
{
    // The order matters: the signal is still blocked in this thread, so raise() leaves it pending,
    // and unblocking it below delivers it with its default action. The parent then sees a death by
    // that signal, not an ordinary exit.
    signal(number, SIG_DFL);
    raise(number);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, number);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    _exit(128 + number); // not reached: every signal taken ends the process
}

void *TakeInterruptions(void *)
{
    int number = 0;
    // sigwait returns an error number instead of setting errno; a failed wait took no signal and
    // is repeated.
    while (sigwait(&heldSignals, &number) != 0) {
    }
    interrupted = true;
    interruptionCleanup();
    EndBySignal(number);
}

void *ThreadEntry(void *work)
{
    (*static_cast<const std::function<void()> *>(work))();
    return nullptr;
}

} // namespace

std::vector<std::string> ProgramArguments(int argc, NativeChar **argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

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
    // readlink adds no terminator and cuts a long name without an error, so a result that fills
    // all 4096 bytes counts as cut.
    if (length <= 0 || static_cast<size_t>(length) >= name.size())
        return ".";
    return FolderOf(std::string(name.data(), static_cast<size_t>(length)));
}

std::string EnvironmentValue(const char *name)
{
    const char *value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::filesystem::path PathOf(const std::string &name)
{
    return std::filesystem::path(name);
}

std::string NameOf(const std::filesystem::path &path)
{
    return path.string();
}

bool SystemNameOrder::operator()(const std::string &a, const std::string &b) const
{
    return a < b;
}

NameKind KindOfName(const std::string &name)
{
    struct stat status;
    // Any failure of lstat, not just ENOENT, is reported as Missing.
    if (lstat(name.c_str(), &status) != 0)
        return NameKind::Missing;
    if (S_ISLNK(status.st_mode))
        return NameKind::SymbolicLink;
    if (S_ISDIR(status.st_mode))
        return NameKind::Folder;
    return S_ISREG(status.st_mode) ? NameKind::RegularFile : NameKind::Other;
}

bool StandardErrorIsTerminal()
{
    return isatty(fileno(stderr)) != 0;
}

void UseBinaryStandardStreams() {}

bool WriteText(FILE *stream, const std::string &text)
{
    // The flush brings a failed write to light here, while errno still tells its cause to
    // EndIfReaderGone.
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

FILE *OpenForReading(const std::string &path)
{
    return std::fopen(path.c_str(), "rb");
}

std::string RenameFile(const std::string &from, const std::string &to, bool replace)
{
    if (!replace) {
        // Atomic where the file system can; elsewhere the target was checked just before.
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return {};
        // EINVAL and ENOSYS mean that the file system or the kernel lacks the no-replace flag, so
        // plain rename takes over. Other errors are final, above all EEXIST for a target that
        // exists.
        if (errno != EINVAL && errno != ENOSYS)
            return SystemErrorText();
    }
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return {};
    return SystemErrorText();
}

bool RemoveFile(const std::string &path)
{
    return unlink(path.c_str()) == 0;
}

FILE *CreateNewFile(const std::string &path)
{
    // O_EXCL makes the test for an existing name and the creation one step, so of two processes
    // choosing the same name only one gets the file.
    int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (descriptor < 0)
        return nullptr;
    FILE *file = fdopen(descriptor, "w+b");
    // The stream owns the descriptor only once fdopen has succeeded.
    if (file == nullptr)
        close(descriptor);
    return file;
}

FILE *CreateAnonymousFile()
{
    return std::tmpfile();
}

FILE *ReopenAnonymousFile(FILE *file)
{
    // The file has no name, but the process's own link to it opens it anew.
    const std::string link = "/proc/self/fd/" + std::to_string(fileno(file));
    // Opening through the link gives a separate file position; a dup() of the descriptor would
    // share the first one's.
    return std::fopen(link.c_str(), "rb");
}

unsigned ProcessNumber()
{
    return static_cast<unsigned>(getpid());
}

void *LoadLibraryFile(const std::string &path, std::string &error)
{
    // RTLD_NOW resolves the library's functions at once, so that a missing one is reported here
    // and not at some later call.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        error = dlerror();
    return library;
}

void *LibraryFunction(void *library, const char *name)
{
    return dlsym(library, name);
}

void UnloadLibrary(void *library)
{
    dlclose(library);
}

void OnInterruption(void (*cleanup)())
{
    // Stored before the thread starts, since TakeInterruptions calls it without a test for null.
    interruptionCleanup = cleanup;
    sigemptyset(&heldSignals);
    for (int number : kEndingSignals)
        HoldIfDefault(number);
    // The real-time signals also end the process by default; their bounds are known only at run
    // time, so they cannot stand in the table.
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
        HoldIfDefault(number);
    // Blocked before any thread is created, because a new thread inherits the mask. The
    // interruption thread needs them blocked too, as sigwait takes only pending signals.
    pthread_sigmask(SIG_BLOCK, &heldSignals, nullptr);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, TakeInterruptions, nullptr) == 0)
        pthread_detach(thread);
}

bool Interrupted()
{
    return interrupted;
}

void AwaitTheEnd()
{
    for (;;)
        pause();
}

void EndIfReaderGone()
{
    // When SIGPIPE was ignored or handled from the start it is not in the set, nobody waits for
    // it, and the function returns.
    if (errno != EPIPE || interrupted || !sigismember(&heldSignals, SIGPIPE))
        return;
    // Sent to the whole process so that the interruption thread can take it; raise() would leave
    // it pending on this thread, where it is blocked.
    kill(getpid(), SIGPIPE);
    AwaitTheEnd();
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
    // The affinity mask counts only the processors this process may run on, for example 4 under
    // taskset on a machine of 16. The online count serves when the mask cannot be read.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

void RunOnThreads(unsigned threads, const std::function<void()> &work)
{
    std::vector<pthread_t> started;
    // The calling thread is one of the workers, so 4 threads mean 3 started here. A thread that
    // cannot be started is left out; `work` still runs at least once and must not count on the
    // number asked for.
    for (unsigned i = 1; i < threads; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, ThreadEntry, const_cast<std::function<void()> *>(&work)) == 0)
            started.push_back(thread);
    }
    work();
    // The threads hold a pointer to the caller's `work`, so none may outlive this call.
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
    // Not recursive: a thread that locks it again while holding it waits for itself, though the
    // Windows version would let it through.
    pthread_mutex_lock(static_cast<pthread_mutex_t *>(handle_));
}

void Mutex::Unlock()
{
    pthread_mutex_unlock(static_cast<pthread_mutex_t *>(handle_));
}
