#include "system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

std::string folderOf(const std::string &path)
{
    std::string::size_type cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

} // namespace

std::string systemErrorText()
{
    return std::strerror(errno);
}

#if defined(_WIN32)

std::string executableFolder()
{
    std::vector<char> name(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0)
            return ".";
        if (length < name.size())
            return folderOf(std::string(name.data(), length));
        name.resize(name.size() * 2);
    }
}

bool standardErrorIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

void useBinaryStandardOutput()
{
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

std::string replaceFile(const std::string &from, const std::string &to)
{
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return {};
    char text[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0,
                   text, sizeof text, nullptr);
    std::string message(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? std::string("cannot rename the temporary file") : message;
}

#else

std::string executableFolder()
{
    std::vector<char> name(4096);
    ssize_t length = readlink("/proc/self/exe", name.data(), name.size());
    if (length <= 0 || static_cast<size_t>(length) >= name.size())
        return ".";
    return folderOf(std::string(name.data(), static_cast<size_t>(length)));
}

bool standardErrorIsTerminal()
{
    return isatty(fileno(stderr)) != 0;
}

void useBinaryStandardOutput() {}

std::string replaceFile(const std::string &from, const std::string &to)
{
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return {};
    return systemErrorText();
}

#endif
