/*
 * Provides files, renaming, threads, locks and interruption handling twice, once on the Windows
 * API and once on POSIX and Linux calls, with _WIN32 choosing the half that is built. Functions
 * that open files return null on failure and leave the reason in errno, which the shared text
 * functions turn into words. runOnThreads blocks until its threads are done, and onInterruption
 * stores one cleanup function that the control or signal handler calls before the process ends.
 */
#include "system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace {

std::string folderOf(const std::string &path)
{
    std::string::size_type cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

// Called without a null check by the handlers, so onInterruption sets it before it installs one.
void (*interruptionCleanup)() = nullptr;

} // namespace

std::string systemErrorText()
{
    return std::strerror(errno);
}

std::string openErrorText(const std::string &path)
{
    // A wildcard name that the system rejects as invalid is reported as a file not found. This
    // reads errno, so it must directly follow the failed open.
    if (errno == EINVAL && path.find_first_of("*?") != std::string::npos)
        errno = ENOENT;
    return systemErrorText();
}

#if defined(_WIN32)

std::string executableFolder()
{
    std::vector<char> name(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0)
            return ".";
        // A truncated name returns the full buffer size, so only a shorter length is complete;
        // otherwise the buffer doubles, from 260 to 520 and on.
        if (length < name.size())
            return folderOf(std::string(name.data(), length));
        name.resize(name.size() * 2);
    }
}

bool standardErrorIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

void useBinaryStandardStreams()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

std::string moveFile(const std::string &from, const std::string &to, bool replace)
{
    if (MoveFileExA(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
        return {};
    char text[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0,
                   text, sizeof text, nullptr);
    std::string message(text);
    // System messages end in a full stop and a line break, which are cut so that the text fits
    // inside a longer line.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? std::string("cannot rename the temporary file") : message;
}

namespace {

// The C library's error number for what CreateFile reported, as its own open() would set it.
int errnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    default:
        return EINVAL;
    }
}

FILE *fileOverHandle(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errnoOf(GetLastError());
        return nullptr;
    }
    // Ownership moves from handle to descriptor to FILE. Once the descriptor exists, closing it
    // closes the handle too, so each failure closes only the latest owner.
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE *file = _fdopen(descriptor, "w+b");
    if (file == nullptr)
        _close(descriptor);
    return file;
}

// Windows runs this on a thread of its own, so the cleanup can overlap with what the other threads
// are doing.
BOOL WINAPI cleanUpOnControlEvent(DWORD)
{
    interruptionCleanup();
    return FALSE; // the default handler then ends the process
}

unsigned __stdcall threadEntry(void *work)
{
    (*static_cast<const std::function<void()> *>(work))();
    return 0;
}

} // namespace

FILE *createNewFile(const std::string &path)
{
    // CREATE_NEW fails when the name exists, which becomes EEXIST. Sharing deletion lets the file
    // be renamed or removed while still open.
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    return fileOverHandle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
}

FILE *reopenForReading(FILE *file)
{
    // The duplicate has its own FILE buffer and can be closed alone, but it shares the file
    // position with the original, hence the seek to the start.
    int descriptor = _dup(_fileno(file));
    if (descriptor < 0)
        return nullptr;
    FILE *reopened = _fdopen(descriptor, "rb");
    if (reopened == nullptr)
        _close(descriptor);
    else
        std::fseek(reopened, 0, SEEK_SET);
    return reopened;
}

FILE *createAnonymousFile()
{
    char folder[MAX_PATH + 1] = {};
    char name[MAX_PATH + 1] = {};
    DWORD length = GetTempPathA(sizeof folder, folder);
    // With 0 as its number GetTempFileNameA also creates the file, so CREATE_ALWAYS below opens an
    // existing one and a failure has to delete it. Otherwise the system deletes it when the last
    // handle closes.
    if (length == 0 || length > MAX_PATH || GetTempFileNameA(folder, "bmh", 0, name) == 0) {
        errno = errnoOf(GetLastError());
        return nullptr;
    }
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    FILE *file = fileOverHandle(CreateFileA(name, GENERIC_READ | GENERIC_WRITE, sharing, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (file == nullptr)
        DeleteFileA(name);
    return file;
}

bool removeFileNow(const char *path)
{
    return DeleteFileA(path) != 0;
}

void onInterruption(void (*cleanup)())
{
    interruptionCleanup = cleanup;
    SetConsoleCtrlHandler(cleanUpOnControlEvent, TRUE);
}

void reuseLargeBlocks() {}

unsigned processorCount()
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwNumberOfProcessors > 0 ? system.dwNumberOfProcessors : 1;
}

void runOnThreads(unsigned threads, const std::function<void()> &work)
{
    // The caller is one of the threads: 4 starts three more, and 0 or 1 starts none. A thread that
    // cannot be started is left out, so work must share out its items itself and cope with fewer
    // runs.
    std::vector<HANDLE> started;
    for (unsigned i = 1; i < threads; ++i) {
        uintptr_t thread = _beginthreadex(nullptr, 0, threadEntry, const_cast<std::function<void()> *>(&work), 0,
                                          nullptr);
        if (thread != 0)
            started.push_back(reinterpret_cast<HANDLE>(thread));
    }
    work();
    for (HANDLE thread : started) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

// A CRITICAL_SECTION may be entered again by the thread that holds it, but the default pthread
// mutex of the other half may not, so callers must not lock twice.
Mutex::Mutex() : handle_(new CRITICAL_SECTION)
{
    InitializeCriticalSection(static_cast<CRITICAL_SECTION *>(handle_));
}

Mutex::~Mutex()
{
    DeleteCriticalSection(static_cast<CRITICAL_SECTION *>(handle_));
    delete static_cast<CRITICAL_SECTION *>(handle_);
}

void Mutex::lock()
{
    EnterCriticalSection(static_cast<CRITICAL_SECTION *>(handle_));
}

void Mutex::unlock()
{
    LeaveCriticalSection(static_cast<CRITICAL_SECTION *>(handle_));
}

#else

std::string executableFolder()
{
    // readlink adds no terminator and cuts a long path without an error, so a result that fills
    // all 4096 bytes counts as cut and gives ".".
    std::vector<char> name(4096);
    ssize_t length = readlink("/proc/self/exe", name.data(), name.size());
    if (length <= 0 || static_cast<size_t>(length) >= name.size())
        return ".";
    return folderOf(std::string(name.data(), static_cast<size_t>(length)));
}

bool standardErrorIsTerminal()
{
    return isatty(fileno(stderr)) != 0;
}

void useBinaryStandardStreams() {}

std::string moveFile(const std::string &from, const std::string &to, bool replace)
{
    if (!replace) {
        // Atomic where the file system can; elsewhere the target was checked just before.
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return {};
        // An existing target gives EEXIST and ends here with its text; only errors that mean the
        // flag or call is unsupported go on to the plain rename.
        if (errno != EINVAL && errno != ENOSYS)
            return systemErrorText();
    }
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return {};
    return systemErrorText();
}

namespace {

// Runs inside a signal handler, so the cleanup may use only async-signal-safe calls, such as the
// unlink in removeFileNow.
void cleanUpOnSignal(int signalNumber)
{
    interruptionCleanup();
    // The handler was reset to the default on entry: the signal, raised again, ends the process
    // once this handler returns, with the status the interruption would have given.
    raise(signalNumber);
}

void *threadEntry(void *work)
{
    (*static_cast<const std::function<void()> *>(work))();
    return nullptr;
}

} // namespace

FILE *createNewFile(const std::string &path)
{
    int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (descriptor < 0)
        return nullptr;
    FILE *file = fdopen(descriptor, "w+b");
    if (file == nullptr)
        close(descriptor);
    return file;
}

FILE *createAnonymousFile()
{
    return std::tmpfile();
}

FILE *reopenForReading(FILE *file)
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

bool removeFileNow(const char *path)
{
    return unlink(path) == 0;
}

void onInterruption(void (*cleanup)())
{
    interruptionCleanup = cleanup;
    struct sigaction action = {};
    action.sa_handler = cleanUpOnSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signalNumber, &action, nullptr);
}

void reuseLargeBlocks()
{
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
}

unsigned processorCount()
{
    cpu_set_t set;
    // Counts the processors this process may run on, so one bound to 2 of 16 gets 2; the number
    // online is the fallback, and 1 the least.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

void runOnThreads(unsigned threads, const std::function<void()> &work)
{
    std::vector<pthread_t> started;
    for (unsigned i = 1; i < threads; ++i) {
        pthread_t thread;
        // Only threads that began are kept, since joining an unset pthread_t is undefined.
        if (pthread_create(&thread, nullptr, threadEntry, const_cast<std::function<void()> *>(&work)) == 0)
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

void Mutex::lock()
{
    pthread_mutex_lock(static_cast<pthread_mutex_t *>(handle_));
}

void Mutex::unlock()
{
    pthread_mutex_unlock(static_cast<pthread_mutex_t *>(handle_));
}

#endif
