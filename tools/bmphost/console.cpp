/*
 * Writes reports to standard error, or to a sink when one is set, and keeps them from mixing with
 * the progress line. Reports and progress drawing take the same mutex, which also guards the sink
 * and the active line. Warnings are counted twice, for the whole run and for the current file; the
 * second count lets a file be refused once warnings are set to fail.
 */
#include "console.h"

#include "failure.h"
#include "system.h"

#include <atomic>
#include <cstdio>

namespace {

Mutex &consoleMutex()
{
    static Mutex mutex;
    return mutex;
}

ProgressLine *activeProgress = nullptr;               // guarded by consoleMutex()
void (*reportSink)(const std::string &) = nullptr; // guarded by consoleMutex()
std::atomic<size_t> warningsGiven{0};
std::atomic<bool> warningsFail{false};
// One count per thread, so files converted side by side don't fail for each other's warnings. A
// file's beginFileWarnings, reportWarning and refuseAfterWarnings must therefore run on the same
// thread.
thread_local size_t fileWarnings = 0;

} // namespace

void printReport(const std::string &line)
{
    MutexLock lock(consoleMutex());
    if (reportSink != nullptr) {
        // The sink is called with the lock held, so reports from several threads reach it one at a
        // time.
        reportSink(line);
        return;
    }
    if (activeProgress != nullptr)
        activeProgress->clearLocked();
    std::fprintf(stderr, "bmphost: %s\n", line.c_str());
    std::fflush(stderr);
}

void reportError(const std::string &message)
{
    printReport(message);
}

void reportSummary(const std::string &message)
{
    printReport(message);
}

void reportWarning(const std::string &message)
{
    ++warningsGiven;
    ++fileWarnings;
    printReport("warning: " + message);
}

void setWarningsFail(bool fail)
{
    warningsFail = fail;
}

void beginFileWarnings()
{
    fileWarnings = 0;
}

void refuseAfterWarnings(const std::string &file)
{
    if (warningsFail && fileWarnings != 0)
        throw Failure(file, "failed under --strict: a warning was given");
}

size_t warningCount()
{
    return warningsGiven;
}

void sendReportsTo(void (*sink)(const std::string &line))
{
    MutexLock lock(consoleMutex());
    reportSink = sink;
}

ProgressLine::ProgressLine(size_t total) : total_(total), visible_(false)
{
    MutexLock lock(consoleMutex());
    visible_ = reportSink == nullptr && standardErrorIsTerminal();
    activeProgress = this;
}

ProgressLine::~ProgressLine()
{
    MutexLock lock(consoleMutex());
    clearLocked();
    activeProgress = nullptr;
}

void ProgressLine::advance(const std::string &file)
{
    MutexLock lock(consoleMutex());
    ++done_;
    if (!visible_)
        return;
    std::string line("[");
    line.append(std::to_string(done_)).append("/").append(std::to_string(total_)).append("] ").append(file);
    // Spaces cover the rest of a longer line: after "[1/9] long.bmp" (14), "[2/9] b.bmp" (11) gets
    // 3. The line is then printed again to leave the cursor right after its text.
    std::string padding(line.size() < drawnLength_ ? drawnLength_ - line.size() : 0, ' ');
    std::fprintf(stderr, "\r%s%s\r%s", line.c_str(), padding.c_str(), line.c_str());
    std::fflush(stderr);
    drawnLength_ = line.size();
}

// The caller must hold consoleMutex(). Resetting the length makes a second call do nothing until
// advance draws again.
void ProgressLine::clearLocked()
{
    if (!visible_ || drawnLength_ == 0)
        return;
    std::fprintf(stderr, "\r%s\r", std::string(drawnLength_, ' ').c_str());
    std::fflush(stderr);
    drawnLength_ = 0;
}
