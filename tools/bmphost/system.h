// The few operating-system services the host needs, for Linux and Windows alike.
#ifndef BMPHOST_SYSTEM_H
#define BMPHOST_SYSTEM_H

#include <string>

// Folder of the running executable, without a trailing separator.
std::string executableFolder();

// True when standard error is a terminal, so progress lines are worth drawing.
bool standardErrorIsTerminal();

// Standard output in binary mode, so text and data are the same bytes on every system.
void useBinaryStandardOutput();

// Moves `from` onto `to`, replacing `to` if it exists. Returns an error text, empty on success.
std::string replaceFile(const std::string &from, const std::string &to);

// The text of the system's last error number (errno).
std::string systemErrorText();

#endif
