// The system layer on Windows: every name goes to and from the wide-character calls.
#include "system/system.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

namespace {

// CleanUpOnControlEvent calls this without a null check, so OnInterruption must set it before
// registering the handler.
void (*interruptionCleanup)() = nullptr;
// Atomic because the system runs the control handler on a thread of its own while other threads
// may ask Interrupted.
std::atomic<bool> interrupted{false};

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The UTF-16 of a name held as UTF-8, lone surrogates included; a byte that begins no
// sequence becomes U+FFFD (bmphost makes no such names itself).
std::wstring WideOf(const std::string &text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // Zero marks a byte that cannot lead: a continuation byte (0x80 to 0xBF), or 0xC0 and
        // 0xC1, which could begin nothing but overlong forms. Leads from 0xF5 up get 4 here and
        // are refused on the next line.
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        // The length test also keeps the loops below inside the text when a sequence is cut off at
        // its end.
        bool whole = length != 0 && lead < 0xF5 && i + length <= text.size();
        for (size_t k = 1; whole && k < length; ++k)
            whole = IsContinuation(static_cast<unsigned char>(text[i + k]));
        uint32_t code = 0xFFFD;
        if (whole) {
            // The shift leaves the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
            // for four. E2 82 AC gives 2, then 0x82, then 0x20AC.
            code = length == 1 ? lead : lead & (0x7F >> length);
            for (size_t k = 1; k < length; ++k)
                code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            // Refuses overlong forms (E0 80 80 gives 0, below 0x800) and codes past the last one.
            // Surrogates are let through on purpose, or names holding a lone one would not survive
            // the way back.
            whole = code >= least[length] && code <= 0x10FFFF;
        }
        // A bad sequence costs one byte, so what follows it is still read: E2 41 becomes U+FFFD
        // and then "A".
        i += whole ? length : 1;
        if (!whole)
            code = 0xFFFD;
        if (code >= 0x10000) {
            // The reverse of the pairing in Utf8FromUtf16: 0x1F600 less 0x10000 is 0xF600, whose
            // upper part 0x3D gives D83D and lower ten bits 0x200 give DE00.
            wide += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
            wide += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(code);
        }
    }
    return wide;
}

// UTF-8 of UTF-16, a lone surrogate as the three bytes of its code point.
std::string NarrowOf(const wchar_t *wide, size_t count)
{
    return Utf8FromUtf16(std::u16string(wide, wide + count));
}

std::string NarrowOf(const std::wstring &wide)
{
    return NarrowOf(wide.data(), wide.size());
}

// The name for the system's file calls: beyond MAX_PATH the full path is given in the
// extended form ("\\?\C:\..."), which has no such limit.
std::wstring SystemName(const std::string &name)
{
    const std::wstring wide = WideOf(name);
    // MAX_PATH is 260, so names shorter than 248 units pass unchanged. A name already in the
    // extended form must not get the prefix twice.
    if (wide.size() < MAX_PATH - 12 || wide.rfind(L"\\\\?\\", 0) == 0)
        return wide;
    // The system takes an extended name literally, without resolving forward slashes, "." or "..",
    // so the path is made full first.
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return wide;
    // The first call counts the terminating null, the second does not; the resize therefore drops
    // the null from the end.
    std::wstring full(length, L'\0');
    full.resize(GetFullPathNameW(wide.c_str(), length, full.data(), nullptr));
    // A network path needs its own form: "\\server\share\x" becomes "\\?\UNC\server\share\x", its
    // two leading backslashes dropped.
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::string LastErrorText()
{
    // Zeroed, so that a message the system cannot supply comes out as an empty text, which
    // RenameFile checks for.
    wchar_t text[256] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, text,
                   sizeof text / sizeof text[0], nullptr);
    std::string message = NarrowOf(text, wcslen(text));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}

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
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    // A name with wildcards arrives here as an invalid name; OpenErrorText turns that EINVAL into
    // a missing file.
    default:
        return EINVAL;
    }
}

// Takes over the handle. Until a descriptor holds it, failure closes the handle itself; after that
// _close releases both, and once the stream exists, fclose releases all three.
FILE *FileOverHandle(HANDLE handle, const char *mode)
{
    if (handle == INVALID_HANDLE_VALUE) {
        errno = ErrnoOf(GetLastError());
        return nullptr;
    }
    const int flags = std::strcmp(mode, "rb") == 0 ? _O_RDONLY | _O_BINARY : _O_RDWR | _O_BINARY;
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE *file = _fdopen(descriptor, mode);
    if (file == nullptr)
        _close(descriptor);
    return file;
}

// ReopenAnonymousFile needs all three: its sharing must allow the write and delete-on-close access
// the first opening still holds.
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Runs for every kind of control event alike. The flag goes up before the cleanup, so threads that
// ask Interrupted can stop while files are being removed.
BOOL WINAPI CleanUpOnControlEvent(DWORD)
{
    interrupted = true;
    interruptionCleanup();
    // At once: the threads still converting may hold the C library's locks, which an orderly
    // exit would wait for.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return TRUE;
}

// The function object is borrowed from RunOnThreads, which waits for the thread before its
// reference can go out of scope.
unsigned __stdcall ThreadEntry(void *work)
{
    (*static_cast<const std::function<void()> *>(work))();
    return 0;
}

} // namespace

std::vector<std::string> ProgramArguments(int argc, NativeChar **argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(NarrowOf(argv[i], wcslen(argv[i])));
    return arguments;
}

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
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        // A name that does not fit is cut and the buffer's size returned, so a length equal to the
        // size means try again with twice the room: 260, 520, 1040.
        DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0)
            return ".";
        if (length < name.size())
            return FolderOf(NarrowOf(name.data(), length));
        name.resize(name.size() * 2);
    }
}

std::string EnvironmentValue(const char *name)
{
    const wchar_t *value = _wgetenv(WideOf(name).c_str());
    return value == nullptr ? std::string() : NarrowOf(value, wcslen(value));
}

std::filesystem::path PathOf(const std::string &name)
{
    // A long name gains the extended prefix here, and NameOf does not take it off again.
    return std::filesystem::path(SystemName(name));
}

std::string NameOf(const std::filesystem::path &path)
{
    return NarrowOf(path.native());
}

bool SystemNameOrder::operator()(const std::string &a, const std::string &b) const
{
    // Compared ordinally, without a locale's rules, so the order does not change with the user's
    // settings.
    const std::wstring wideA = WideOf(a), wideB = WideOf(b);
    return CompareStringOrdinal(wideA.data(), static_cast<int>(wideA.size()), wideB.data(),
                                static_cast<int>(wideB.size()), TRUE) == CSTR_LESS_THAN;
}

NameKind KindOfName(const std::string &name)
{
    const std::wstring systemName = SystemName(name);
    const DWORD attributes = GetFileAttributesW(systemName.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return NameKind::Missing;
    // Tested before the folder attribute, because a link to a folder carries both.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        WIN32_FIND_DATAW found = {};
        HANDLE search = FindFirstFileW(systemName.c_str(), &found);
        if (search != INVALID_HANDLE_VALUE)
            FindClose(search);
        // For a reparse point, dwReserved0 holds its tag. A junction has another tag and so counts
        // as OtherLink, as does a name whose search fails.
        const bool link = search != INVALID_HANDLE_VALUE && found.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
        return link ? NameKind::SymbolicLink : NameKind::OtherLink;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return NameKind::Folder;
    return attributes & FILE_ATTRIBUTE_DEVICE ? NameKind::Other : NameKind::RegularFile;
}

bool StandardErrorIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

void UseBinaryStandardStreams()
{
    // Text mode would write each line feed as two bytes and end input at a Ctrl-Z byte, which
    // would spoil image data.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool WriteText(FILE *stream, const std::string &text)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    // The flush puts text already buffered ahead of what goes straight to the console.
    // GetConsoleMode fails for a pipe or file, which then gets the UTF-8 bytes below.
    if (std::fflush(stream) == 0 && GetConsoleMode(handle, &mode)) {
        const std::wstring wide = WideOf(text);
        DWORD written = 0;
        if (WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr))
            return true;
    }
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

FILE *OpenForReading(const std::string &path)
{
    // Others may go on reading and writing the file, but cannot delete or rename it while it is
    // open, as delete sharing is not given.
    return FileOverHandle(CreateFileW(SystemName(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                          "rb");
}

std::string RenameFile(const std::string &from, const std::string &to, bool replace)
{
    if (MoveFileExW(SystemName(from).c_str(), SystemName(to).c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
        return {};
    const std::string message = LastErrorText();
    // An empty text would mean success to the caller, so a failure without a message gets one
    // here.
    return message.empty() ? std::string("cannot rename the temporary file") : message;
}

bool RemoveFile(const std::string &path)
{
    return DeleteFileW(SystemName(path).c_str()) != 0;
}

FILE *CreateNewFile(const std::string &path)
{
    // CREATE_NEW checks and creates in one step, so two processes cannot both get the same name.
    return FileOverHandle(CreateFileW(SystemName(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr),
                          "w+b");
}

FILE *CreateAnonymousFile()
{
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t name[MAX_PATH + 1] = {};
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // With 0 as its number, GetTempFileNameW picks an unused name and creates an empty file under
    // it. That is why the open below uses CREATE_ALWAYS, and why a failed open must delete the
    // file.
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"bmh", 0, name) == 0) {
        errno = ErrnoOf(GetLastError());
        return nullptr;
    }
    FILE *file = FileOverHandle(CreateFileW(name, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr),
                                "w+b");
    if (file == nullptr)
        DeleteFileW(name);
    return file;
}

FILE *ReopenAnonymousFile(FILE *file)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    // ReOpenFile gives a separate file position, where a duplicated handle would share one. The
    // reader sees just what the first stream has flushed.
    return FileOverHandle(ReOpenFile(handle, GENERIC_READ, kShareAll, 0), "rb");
}

unsigned ProcessNumber()
{
    return static_cast<unsigned>(GetCurrentProcessId());
}

void *LoadLibraryFile(const std::string &path, std::string &error)
{
    // The altered search path finds kroPltfm.dll beside the plug-in wherever the plug-in is;
    // it needs a Windows path, with backslashes.
    std::wstring name = WideOf(path);
    for (wchar_t &c : name)
        c = c == L'/' ? L'\\' : c;
    HMODULE module = LoadLibraryExW(name.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr)
        error = "cannot load the plug-in (Windows error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void *>(module);
}

void *LibraryFunction(void *library, const char *name)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void UnloadLibrary(void *library)
{
    // Pointers obtained through LibraryFunction must not be called after this.
    FreeLibrary(static_cast<HMODULE>(library));
}

void OnInterruption(void (*cleanup)())
{
    interruptionCleanup = cleanup;
    SetConsoleCtrlHandler(CleanUpOnControlEvent, TRUE);
}

bool Interrupted()
{
    return interrupted;
}

void AwaitTheEnd()
{
    // The sleep ends with the process, when the control handler terminates it.
    for (;;)
        Sleep(INFINITE);
}

// Windows has no SIGPIPE: a write to a pipe without a reader simply fails, and the caller deals
// with it.
void EndIfReaderGone() {}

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
    // Starts at 1 because the calling thread does a share itself: 4 threads means 3 started here.
    // One that cannot be started is left out, so `work` runs at least once, perhaps on fewer
    // threads than asked.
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

// Kept on the heap behind a void pointer, so that system.h does not need windows.h.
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
    // The owning thread may enter again without blocking, but must then leave as many times.
    EnterCriticalSection(static_cast<CRITICAL_SECTION *>(handle_));
}

void Mutex::Unlock()
{
    LeaveCriticalSection(static_cast<CRITICAL_SECTION *>(handle_));
}
