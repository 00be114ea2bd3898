// The whole command line: the options before the command, then the command with its own.
#ifndef BMPHOST_COMMAND_DISPATCH_H
#define BMPHOST_COMMAND_DISPATCH_H

#include <string>
#include <vector>

// Runs the command line (the arguments after the program's name) and returns the exit code.
// Every error, a wrong command line included, is reported here in one line; nothing escapes
// but what no command expects.
int runCommandLine(const std::vector<std::string> &arguments);

#endif
