// The few operating-system services the host needs, for Linux and Windows alike: each system
// has its own file (system_posix.cpp, system_windows.cpp), what both share is in system.cpp.
//
// Names are UTF-8 everywhere inside bmphost. On Linux a name is the bytes the system holds,
// whatever they are; on Windows names go to and from the system's wide-character calls, so
// that every name Windows allows works (a lone surrogate, which UTF-8 has no room for, is held
// as the three bytes its code point would take).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#if defined(_WIN32)
using NativeChar = wchar_t; // the command line comes as UTF-16 (wmain)
#else
using NativeChar = char;
#endif

// A code point appended in UTF-8 (a lone surrogate as the three bytes its code point would take).
void AppendUtf8(std::string &text, uint32_t code);
// UTF-16 code units as UTF-8: a pair of surrogates as the code point they make.
std::string Utf8FromUtf16(const std::u16string &units);

// The arguments after the program's name, as bmphost's names.
std::vector<std::string> ProgramArguments(int argc, NativeChar **argv);

// Folder of the running executable, without a trailing separator.
std::string ExecutableFolder();
// The folder part of `path` ("." when it has none), with either separator.
std::string FolderOf(const std::string &path);
// The environment variable's value, empty when it is not set.
std::string EnvironmentValue(const char *name);

// A name as the standard library's paths take it, and back.
std::filesystem::path PathOf(const std::string &name);
std::string NameOf(const std::filesystem::path &path);

// Orders names as the system tells files apart: byte for byte on Linux, ignoring case on
// Windows, so that two names of one file compare equal.
struct SystemNameOrder {
    bool operator()(const std::string &a, const std::string &b) const;
};

// What a name stands for, links not followed.
enum class NameKind { Missing, RegularFile, Folder, SymbolicLink, OtherLink, Other };
NameKind KindOfName(const std::string &name);

// True when standard error is a terminal, so progress lines are worth drawing.
bool StandardErrorIsTerminal();

// Standard input and output in binary mode, so text and data are the same bytes on every system.
void UseBinaryStandardStreams();

// Writes `text` to `stream` (standard output or error) and flushes it; on a Windows console as
// wide characters, so that names show as they are. False with errno set when it failed.
bool WriteText(FILE *stream, const std::string &text);

// Opens an existing file for reading; null with errno set.
FILE *OpenForReading(const std::string &path);

// Moves `from` to `to`; an existing `to` is replaced only when `replace` is true. Returns an
// error text, empty on success.
std::string RenameFile(const std::string &from, const std::string &to, bool replace);

// Removes a file by name; false when it could not.
bool RemoveFile(const std::string &path);

// The text of the system's error number `error`, and of the last one (errno).
std::string ErrorText(int error);
std::string SystemErrorText();
// The same after a failed open of `path`. Windows reports a name with wildcards that matched
// nothing as an invalid argument; it is a missing file there as everywhere.
std::string OpenErrorText(const std::string &path);

// Creates `path`, which must not exist yet, open for writing and reading; null with errno set
// when it cannot. On Windows the file may be deleted while it is open, so that an interruption
// can take it away.
FILE *CreateNewFile(const std::string &path);

// A file without a name in the folder for temporary files, open for writing and reading, gone
// when it is closed. Null with errno set when none can be made.
FILE *CreateAnonymousFile();
// A second opening of a file CreateAnonymousFile made, for reading from its start with a file
// position of its own, so that it reads on while the first opening writes more at the end.
// Null with errno set when none can be made.
FILE *ReopenAnonymousFile(FILE *file);

// Moves the file position to `offset`, which may lie beyond 2 GB; false when it cannot.
bool SeekFile(FILE *file, int64_t offset);
// The file position, which may lie beyond 2 GB; -1 when unknown.
int64_t FilePosition(FILE *file);

// The number of this process, for names no other process makes.
unsigned ProcessNumber();

// A dynamic library loaded at run time, and its exported functions; null with `error` set.
void *LoadLibraryFile(const std::string &path, std::string &error);
void *LibraryFunction(void *library, const char *name);
void UnloadLibrary(void *library);

// Calls `cleanup` when the process is interrupted, and ends the process as the interruption
// would have, with the same status. On Linux that is every signal whose default is to end the
// process, but faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS), which a debugger or
// a sanitizer takes; a signal the process starts with ignored (nohup's SIGHUP) stays ignored.
// Those signals are held in every thread and taken by a thread of their own, so that `cleanup`
// runs as ordinary code, and a write past the file size limit (SIGXFSZ) fails as that write
// (EFBIG) instead of ending the process. On Windows it is Ctrl-C, Ctrl-Break, a closing console,
// logoff and shutdown, which end the process with STATUS_CONTROL_C_EXIT. Called once, before
// any thread is started.
void OnInterruption(void (*cleanup)());
// True from the moment an interruption is taken.
bool Interrupted();
// For a thread that must do nothing more because the process is ending: never returns.
[[noreturn]] void AwaitTheEnd();
// After a write to standard output or error failed: when the reader of its pipe has gone
// (EPIPE), the process ends as SIGPIPE ends it, through the interruption's cleanup, as
// programs in a pipeline do. Returns otherwise, and always once the process is interrupted.
void EndIfReaderGone();

// Lets the C library keep freed image-sized blocks for the next file instead of mapping and
// unmapping (or trimming) each one: with many threads, page faults on fresh mappings would
// serialise them, and with one they would be taken again for every file.
void ReuseLargeBlocks();

// The number of processors the system offers this process, at least 1.
unsigned ProcessorCount();

// Runs `work` on `threads` threads at once and returns when all have returned. `work` must not
// throw.
void RunOnThreads(unsigned threads, const std::function<void()> &work);

// A lock for data shared by threads.
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;
    void Lock();
    void Unlock();

private:
    void *handle_;
};

class MutexLock {
public:
    explicit MutexLock(Mutex &mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~MutexLock() { mutex_.Unlock(); }
    MutexLock(const MutexLock &) = delete;
    MutexLock &operator=(const MutexLock &) = delete;

private:
    Mutex &mutex_;
};
