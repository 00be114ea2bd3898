// The commands of bmphost. Each takes the arguments after its name and returns the exit code.
#ifndef BMPHOST_COMMANDS_H
#define BMPHOST_COMMANDS_H

#include "command_line.h"

#include <string>
#include <vector>

enum ExitCode { ExitSuccess = 0, ExitFailure = 1, ExitUsage = 2 };

// `pluginPath` is the --plugin given before the command, or empty for the default library.
int runInfo(const std::vector<std::string> &arguments, const std::string &pluginPath);
int runDecode(const std::vector<std::string> &arguments, const std::string &pluginPath);
int runEncode(const std::vector<std::string> &arguments, const std::string &pluginPath);

// The options each command takes after its name.
extern const std::vector<OptionRule> InfoOptions;
extern const std::vector<OptionRule> DecodeOptions;
extern const std::vector<OptionRule> EncodeOptions;

#endif
