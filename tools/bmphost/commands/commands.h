// The commands of bmphost. Each takes the arguments after its name and the --plugin given
// before it (empty for the default library), and returns the exit code.
#pragma once

#include <string>
#include <vector>

#include "commands/command_line.h"

int RunInfo(const std::vector<std::string> &arguments, const std::string &pluginPath);
int RunDecode(const std::vector<std::string> &arguments, const std::string &pluginPath);
int RunEncode(const std::vector<std::string> &arguments, const std::string &pluginPath);

// The options each command takes after its name.
extern const std::vector<OptionRule> kInfoOptions;
extern const std::vector<OptionRule> kDecodeOptions;
extern const std::vector<OptionRule> kEncodeOptions;
