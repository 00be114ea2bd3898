#include "commands/console.h"

#include "system/failure.h"
#include "system/system.h"

#include <atomic>
#include <cstdio>

namespace {

Mutex &ConsoleMutex()
{
    static Mutex mutex;
    return mutex;
}

ProgressLine *activeProgress = nullptr;            // guarded by ConsoleMutex()
void (*reportSink)(const std::string &) = nullptr; // guarded by ConsoleMutex()
std::atomic<size_t> warningsGiven{0};
std::atomic<bool> warningsFail{false};
thread_local size_t fileWarnings = 0;

} // namespace

void PrintReport(const std::string &line)
{
    MutexLock lock(ConsoleMutex());
    if (reportSink != nullptr) {
        reportSink(line);
        return;
    }
    if (activeProgress != nullptr)
        activeProgress->ClearLocked();
    std::fprintf(stderr, "bmphost: %s\n", line.c_str());
    std::fflush(stderr);
}

void ReportError(const std::string &message)
{
    PrintReport(message);
}

void ReportSummary(const std::string &message)
{
    PrintReport(message);
}

void ReportWarning(const std::string &message)
{
    ++warningsGiven;
    ++fileWarnings;
    PrintReport("warning: " + message);
}

void SetWarningsFail(bool fail)
{
    warningsFail = fail;
}

void BeginFileWarnings()
{
    fileWarnings = 0;
}

void RefuseAfterWarnings(const std::string &file)
{
    if (warningsFail && fileWarnings != 0)
        throw Failure(file, "failed under --strict: a warning was given");
}

size_t WarningCount()
{
    return warningsGiven;
}

void SendReportsTo(void (*sink)(const std::string &line))
{
    MutexLock lock(ConsoleMutex());
    reportSink = sink;
}

ProgressLine::ProgressLine(size_t total) : total_(total), visible_(false)
{
    MutexLock lock(ConsoleMutex());
    visible_ = reportSink == nullptr && StandardErrorIsTerminal();
    activeProgress = this;
}

ProgressLine::~ProgressLine()
{
    MutexLock lock(ConsoleMutex());
    ClearLocked();
    activeProgress = nullptr;
}

void ProgressLine::Advance(const std::string &file)
{
    MutexLock lock(ConsoleMutex());
    ++done_;
    if (!visible_)
        return;
    std::string line("[");
    line.append(std::to_string(done_)).append("/").append(std::to_string(total_)).append("] ").append(file);
    std::string padding(line.size() < drawnLength_ ? drawnLength_ - line.size() : 0, ' ');
    std::fprintf(stderr, "\r%s%s\r%s", line.c_str(), padding.c_str(), line.c_str());
    std::fflush(stderr);
    drawnLength_ = line.size();
}

void ProgressLine::ClearLocked()
{
    if (!visible_ || drawnLength_ == 0)
        return;
    std::fprintf(stderr, "\r%s\r", std::string(drawnLength_, ' ').c_str());
    std::fflush(stderr);
    drawnLength_ = 0;
}
