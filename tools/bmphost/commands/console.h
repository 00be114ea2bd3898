// What the commands tell the person running them, on standard error, and what they print on
// standard output. Safe from several threads at once: each report is one whole line.
#pragma once

#include <cstddef>
#include <string>

// "bmphost: MESSAGE"
void ReportError(const std::string &message);
// "bmphost: warning: MESSAGE". Every warning about a file goes through here, so that --strict
// applies to all of them.
void ReportWarning(const std::string &message);

// "bmphost: MESSAGE", the closing line of a batch.
void ReportSummary(const std::string &message);
// "bmphost: MESSAGE", the last line of an interrupted run. Every other report is dropped from
// the moment the process is interrupted.
void ReportInterruption(const std::string &message);

// `text` to standard output as it is. Like the reports, it goes through WriteText, and a
// reader that has gone ends the run (EndIfReaderGone).
void PrintOutput(const std::string &text);

// `text` with its control characters as C escapes ("\n", "\t", "\x1b"), so that whatever a
// name holds, a line stays one line and draws nothing on a terminal. Every report and the
// progress line go through it.
std::string Printable(const std::string &text);

// With --strict, a warning about a file makes it fail: no output is left for it.
void SetWarningsFail(bool fail);
// Starts counting the warnings about the file this thread now works on.
void BeginFileWarnings();
// Throws Failure naming `file` when warnings make files fail and this thread's file had one.
void RefuseAfterWarnings(const std::string &file);
// Warnings given since the process started.
size_t WarningCount();

// Hands every report line (without "bmphost: ") to `sink` instead of standard error, or to
// standard error again when null; no progress line is drawn meanwhile. For a host embedding
// the commands, such as a harness that checks what they report.
void SendReportsTo(void (*sink)(const std::string &line));

// One line redrawn in place while many files are converted, drawn only on a terminal.
// Reports clear it before they are printed.
class ProgressLine {
public:
    explicit ProgressLine(size_t total);
    ~ProgressLine();
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;
    // Counts one more file done, `file` the last.
    void Advance(const std::string &file);

private:
    friend void PrintReport(const std::string &, bool);
    void ClearLocked();
    size_t total_;
    size_t done_ = 0;
    bool visible_;
    size_t drawnLength_ = 0;
};
