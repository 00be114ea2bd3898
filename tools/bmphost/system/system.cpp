/*
 * Converts UTF-16 to UTF-8 one code point at a time, cuts paths at either separator and puts error
 * numbers into words. The error functions chain: OpenErrorText may correct errno, then
 * SystemErrorText reads it and ErrorText words it. Since errno is read at that moment, ask for the
 * text before another library call can change it.
 */
#include "system/system.h"

#include <cerrno>
#include <cstring>

void AppendUtf8(std::string &text, uint32_t code)
{
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | code >> 6);
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | code >> 12);
        text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | code >> 18);
        text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string Utf8FromUtf16(const std::u16string &units)
{
    std::string text;
    text.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t code = units[i];
        const bool pair =
            code >= 0xD800 && code < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000;
        // The ++i takes the second unit along, so the loop does not encode it again: D83D DE00
        // gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (pair)
            code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00u);
        AppendUtf8(text, code);
    }
    return text;
}

std::string FolderOf(const std::string &path)
{
    std::string::size_type cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

std::string ErrorText(int error)
{
    return std::strerror(error);
}

std::string SystemErrorText()
{
    return ErrorText(errno);
}

std::string OpenErrorText(const std::string &path)
{
    if (errno == EINVAL && path.find_first_of("*?") != std::string::npos)
        errno = ENOENT;
    return SystemErrorText();
}
