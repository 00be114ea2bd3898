#include "plugin/file_stream.h"

#include <algorithm>
#include <cstring>

namespace {

FileStream &StreamOf(HostStream *stream)
{
    return *reinterpret_cast<FileStream *>(stream);
}

int32_t BMP_CDECL ReadFromFile(HostStream *host, void *buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    FileStream &stream = StreamOf(host);
    if (stream.pixelData != nullptr)
        return stream.pixelData->Read(static_cast<uint8_t *>(buffer), count);
    uint8_t *out = static_cast<uint8_t *>(buffer);
    const uint32_t fromPrefix =
        std::min<uint32_t>(static_cast<uint32_t>(count), stream.prefixBytes - stream.prefixPosition);
    std::memcpy(out, stream.prefix.data() + stream.prefixPosition, fromPrefix);
    stream.prefixPosition += fromPrefix;
    return static_cast<int32_t>(fromPrefix +
                                std::fread(out + fromPrefix, 1, static_cast<size_t>(count) - fromPrefix, stream.file));
}

int32_t BMP_CDECL WriteToFile(HostStream *stream, const void *buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    return static_cast<int32_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), StreamOf(stream).file));
}

// Returns the new position, or -1 when the seek failed; positions count the prefix.
int32_t BMP_CDECL SeekInFile(HostStream *host, int32_t offset, int32_t origin)
{
    FileStream &stream = StreamOf(host);
    int64_t target = offset;
    if (origin == SeekFromCurrent) {
        const long position = std::ftell(stream.file);
        if (position < 0)
            return -1;
        target += stream.prefixPosition < stream.prefixBytes ? stream.prefixPosition : position + stream.prefixBytes;
    }
    if (target < 0 || target > INT32_MAX)
        return -1;
    const int64_t inFile = std::max<int64_t>(target - stream.prefixBytes, 0);
    if (std::fseek(stream.file, static_cast<long>(inFile), SEEK_SET) != 0)
        return -1;
    stream.prefixPosition = static_cast<uint32_t>(std::min<int64_t>(target, stream.prefixBytes));
    return static_cast<int32_t>(target);
}

} // namespace

FileStream FileStreamOver(FILE *file)
{
    FileStream stream = {};
    stream.host.Read = ReadFromFile;
    stream.host.Write = WriteToFile;
    stream.host.Seek = SeekInFile;
    stream.file = file;
    return stream;
}

FileStream BitmapStreamOver(FILE *file, const StoredHeader &header)
{
    FileStream stream = FileStreamOver(file);
    if (header.headerless) {
        stream.prefix = FileHeaderFor(header);
        stream.prefixBytes = kFileHeaderSize;
    }
    return stream;
}
