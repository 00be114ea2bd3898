// The system layer on Windows.
#include "system/system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

namespace {

void (*interruptionCleanup)() = nullptr;

} // namespace

bool SeekFile(FILE *file, int64_t offset)
{
    return _fseeki64(file, offset, SEEK_SET) == 0;
}

int64_t FilePosition(FILE *file)
{
    return _ftelli64(file);
}

std::string ExecutableFolder()
{
    std::vector<char> name(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0)
            return ".";
        if (length < name.size())
            return FolderOf(std::string(name.data(), length));
        name.resize(name.size() * 2);
    }
}

bool StandardErrorIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

void UseBinaryStandardStreams()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

std::string RenameFile(const std::string &from, const std::string &to, bool replace)
{
    if (MoveFileExA(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
        return {};
    char text[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, text,
                   sizeof text, nullptr);
    std::string message(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? std::string("cannot rename the temporary file") : message;
}

namespace {

// The C library's error number for what CreateFile reported, as its own open() would set it.
int ErrnoOf(DWORD error)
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

FILE *FileOverHandle(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE) {
        errno = ErrnoOf(GetLastError());
        return nullptr;
    }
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

BOOL WINAPI CleanUpOnControlEvent(DWORD)
{
    interruptionCleanup();
    return FALSE; // the default handler then ends the process
}

unsigned __stdcall ThreadEntry(void *work)
{
    (*static_cast<const std::function<void()> *>(work))();
    return 0;
}

} // namespace

FILE *CreateNewFile(const std::string &path)
{
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    return FileOverHandle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
}

FILE *ReopenForReading(FILE *file)
{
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

FILE *CreateAnonymousFile()
{
    char folder[MAX_PATH + 1] = {};
    char name[MAX_PATH + 1] = {};
    DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameA(folder, "bmh", 0, name) == 0) {
        errno = ErrnoOf(GetLastError());
        return nullptr;
    }
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    FILE *file = FileOverHandle(CreateFileA(name, GENERIC_READ | GENERIC_WRITE, sharing, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (file == nullptr)
        DeleteFileA(name);
    return file;
}

bool RemoveFileNow(const char *path)
{
    return DeleteFileA(path) != 0;
}

void OnInterruption(void (*cleanup)())
{
    interruptionCleanup = cleanup;
    SetConsoleCtrlHandler(CleanUpOnControlEvent, TRUE);
}

void ReuseLargeBlocks() {}

unsigned ProcessorCount()
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwNumberOfProcessors > 0 ? system.dwNumberOfProcessors : 1;
}

void RunOnThreads(unsigned threads, const std::function<void()> &work)
{
    std::vector<HANDLE> started;
    for (unsigned i = 1; i < threads; ++i) {
        uintptr_t thread =
            _beginthreadex(nullptr, 0, ThreadEntry, const_cast<std::function<void()> *>(&work), 0, nullptr);
        if (thread != 0)
            started.push_back(reinterpret_cast<HANDLE>(thread));
    }
    work();
    for (HANDLE thread : started) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

Mutex::Mutex() : handle_(new CRITICAL_SECTION)
{
    InitializeCriticalSection(static_cast<CRITICAL_SECTION *>(handle_));
}

Mutex::~Mutex()
{
    DeleteCriticalSection(static_cast<CRITICAL_SECTION *>(handle_));
    delete static_cast<CRITICAL_SECTION *>(handle_);
}

void Mutex::Lock()
{
    EnterCriticalSection(static_cast<CRITICAL_SECTION *>(handle_));
}

void Mutex::Unlock()
{
    LeaveCriticalSection(static_cast<CRITICAL_SECTION *>(handle_));
}
