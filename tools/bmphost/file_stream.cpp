#include "file_stream.h"

#include "failure.h"
#include "standard_input.h"
#include "system.h"

#include <filesystem>

namespace {

FILE *fileOf(HostStream *stream)
{
    return reinterpret_cast<FileStream *>(stream)->file;
}

int32_t BMP_CDECL readFromFile(HostStream *stream, void *buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), fileOf(stream)));
}

int32_t BMP_CDECL writeToFile(HostStream *stream, const void *buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    return static_cast<int32_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), fileOf(stream)));
}

// Returns the new position, or -1 when the seek failed.
int32_t BMP_CDECL seekInFile(HostStream *stream, int32_t offset, int32_t origin)
{
    FILE *file = fileOf(stream);
    int whence = origin == SeekFromCurrent ? SEEK_CUR : SEEK_SET;
    if (std::fseek(file, offset, whence) != 0)
        return -1;
    return static_cast<int32_t>(std::ftell(file));
}

} // namespace

FileStream fileStreamOver(FILE *file)
{
    FileStream stream;
    stream.host.Read = readFromFile;
    stream.host.Write = writeToFile;
    stream.host.Seek = seekInFile;
    stream.file = file;
    return stream;
}

FileHandle openInputFile(const std::string &path)
{
    if (path == StandardStreamName)
        return openStandardInput();
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw Failure(path, "is a directory");
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw Failure(path, openErrorText(path));
    return file;
}
