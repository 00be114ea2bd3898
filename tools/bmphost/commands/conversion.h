// The skeleton every command shares: the plug-in loaded once, then each file tried whatever
// happens to the others, on several threads at once when asked, a file that fails reported
// in one line naming it. One file IN OUT, many files into a folder (-o DIR), or files that
// only are described (info).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "plugin/plugin_library.h"

enum ExitCode { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

struct FileCommand {
    // Whether the command makes an output for each input; info does not.
    bool writesOutputs = true;
    // The usage error for a wrong number of operands without -o.
    std::string operandsExpected;
    // The extension of the outputs -o DIR derives.
    std::string folderExtension;
    // Checks the single OUT's name; throws UsageError.
    std::function<void(const std::string &output)> checkOutput;
    // Converts or describes one file; `output` is empty for a command without outputs. Throws
    // Failure.
    std::function<void(const PluginLibrary &library, const std::string &input, const std::string &output)> convert;
};

// For an interruption: the last line of a batch (-o DIR) that is running, saying how far it
// got ("interrupted: 85 of 120 files done, 1 failed, 0 warnings, 9.81 s").
void ReportInterruptedBatch();

// Prints `help` when --help was given, and tells whether it was.
bool PrintedHelp(const Arguments &parsed, const char *help);

// Runs `command` on the operands of `parsed` and returns the exit code: kExitFailure when
// any file failed. `pluginPath` is the --plugin given before the command.
int RunFileCommand(const Arguments &parsed, const std::string &pluginPath, const FileCommand &command);
