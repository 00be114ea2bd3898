// The few operating-system services the host needs, for Linux and Windows alike: each system
// has its own file (system_posix.cpp, system_windows.cpp), what both share is in system.cpp.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

// Folder of the running executable, without a trailing separator.
std::string ExecutableFolder();
// The folder part of `path` ("." when it has none), with either separator.
std::string FolderOf(const std::string &path);

// True when standard error is a terminal, so progress lines are worth drawing.
bool StandardErrorIsTerminal();

// Standard input and output in binary mode, so text and data are the same bytes on every system.
void UseBinaryStandardStreams();

// A second descriptor of `file`'s open file, as a stream for reading from its start; null with
// errno set when none can be made.
FILE *ReopenForReading(FILE *file);

// Moves `from` to `to`; an existing `to` is replaced only when `replace` is true. Returns an
// error text, empty on success.
std::string RenameFile(const std::string &from, const std::string &to, bool replace);

// The text of the system's last error number (errno).
std::string SystemErrorText();
// The same after a failed open of `path`. Windows reports a name with wildcards that matched
// nothing as an invalid argument; it is a missing file there as everywhere.
std::string OpenErrorText(const std::string &path);

// Creates `path`, which must not exist yet, open for writing and reading; null with errno set
// when it cannot. On Windows the file may be deleted while it is open, so that an interrupt
// can take it away.
FILE *CreateNewFile(const std::string &path);

// A file without a name in the folder for temporary files, open for writing and reading, gone
// when it is closed. Null with errno set when none can be made.
FILE *CreateAnonymousFile();

// Removes a file by name, from a signal handler too. Returns false when it could not.
bool RemoveFileNow(const char *path);

// Moves the file position to `offset`, which may lie beyond 2 GB; false when it cannot.
bool SeekFile(FILE *file, int64_t offset);
// The file position, which may lie beyond 2 GB; -1 when unknown.
int64_t FilePosition(FILE *file);

// Calls `cleanup` when the process is interrupted (SIGINT or SIGTERM; on Windows Ctrl-C, Ctrl-Break
// and a closing console), then lets the interruption end the process as it would have. `cleanup`
// must do only what a signal handler may.
void OnInterruption(void (*cleanup)());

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
