/*
 * Writes the program's reports, output and progress, keeping reports from several threads and the
 * progress line from mixing on standard error. Reports pass through PrintReport, which escapes the
 * text and, under one mutex, either hands it to the sink or clears the progress line and prints.
 * Warnings are also counted, in total and per thread, so that RefuseAfterWarnings can fail a file.
 * This needs BeginFileWarnings to run first for each file, on the thread that handles it.
 */
#include "commands/console.h"

#include "system/failure.h"
#include "system/system.h"

#include <atomic>
#include <cstdio>

namespace {

Mutex &ConsoleMutex()
{
    // Built on first use, so it exists for whichever caller comes first.
    static Mutex mutex;
    return mutex;
}

ProgressLine *activeProgress = nullptr;            // guarded by ConsoleMutex()
void (*reportSink)(const std::string &) = nullptr; // guarded by ConsoleMutex()
std::atomic<size_t> warningsGiven{0};
std::atomic<bool> warningsFail{false};
thread_local size_t fileWarnings = 0;

} // namespace

void PrintReport(const std::string &line, bool interruption)
{
    // Once interrupted, ordinary reports are dropped; warnings are still counted.
    if (Interrupted() && !interruption)
        return;
    const std::string printable = Printable(line);
    bool written = true;
    {
        MutexLock lock(ConsoleMutex());
        if (reportSink != nullptr) {
            // Called with the mutex held, and without the prefix or newline.
            reportSink(printable);
            return;
        }
        if (activeProgress != nullptr)
            activeProgress->ClearLocked();
        written = WriteText(stderr, "bmphost: " + printable + "\n");
    }
    // Left until the lock's scope has ended.
    if (!written)
        EndIfReaderGone();
}

void ReportError(const std::string &message)
{
    PrintReport(message, false);
}

void ReportSummary(const std::string &message)
{
    PrintReport(message, false);
}

void ReportInterruption(const std::string &message)
{
    PrintReport(message, true);
}

void PrintOutput(const std::string &text)
{
    if (!WriteText(stdout, text))
        EndIfReaderGone();
}

std::string Printable(const std::string &text)
{
    std::string printable;
    printable.reserve(text.size());
    // unsigned char keeps bytes from 0x80 up positive, so UTF-8 text passes unchanged; the control
    // byte 0x1B becomes "\x1b".
    for (unsigned char c : text) {
        if (c >= 0x20 && c != 0x7F) {
            printable += static_cast<char>(c);
            continue;
        }
        const char *named = c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr;
        char escape[8];
        if (named == nullptr)
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
        printable += named != nullptr ? named : escape;
    }
    return printable;
}

void ReportWarning(const std::string &message)
{
    ++warningsGiven;
    ++fileWarnings;
    PrintReport("warning: " + message, false);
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
    // Under the lock, so that no report can reach this object through activeProgress once it is
    // gone.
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
    line.append(std::to_string(done_)).append("/").append(std::to_string(total_)).append("] ").append(Printable(file));
    // Going from 20 characters to 15 adds 5 blanks to cover the old tail; the line is then written
    // again to leave the cursor at its end.
    std::string padding(line.size() < drawnLength_ ? drawnLength_ - line.size() : 0, ' ');
    WriteText(stderr, "\r" + line + padding + "\r" + line);
    drawnLength_ = line.size();
}

void ProgressLine::ClearLocked()
{
    if (!visible_ || drawnLength_ == 0)
        return;
    const std::string blank(drawnLength_, ' ');
    WriteText(stderr, "\r" + blank + "\r");
    drawnLength_ = 0;
}
