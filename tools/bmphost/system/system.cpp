/*
 * Finds a path's folder and puts error numbers into words; the two functions that read errno must
 * be called before anything else can change it.
 */
#include "system/system.h"

#include <cerrno>
#include <cstring>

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
