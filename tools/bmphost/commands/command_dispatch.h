// The whole command line: the options before the command, then the command with its own.
#pragma once

#include <string>
#include <vector>

// Runs the command line (the arguments after the program's name) and returns the exit code.
// Every error, a wrong command line included, is reported here in one line; nothing escapes
// but what no command expects.
int RunCommandLine(const std::vector<std::string> &arguments);
