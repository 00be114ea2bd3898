/*
 * Connects the plug-in's stream callbacks to an input file or a C output file. StreamWith installs
 * the Read, Write and Seek callbacks, and each one casts the HostStream it gets back to the
 * FileStream around it. Reads use up the prefix before the file, unless an attached pixel data
 * source takes them over. Seeks set the prefix and file positions together, so that the two parts
 * act as one run of bytes.
 */
#include "plugin/file_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "system/system.h"

namespace {

FileStream &StreamOf(HostStream *stream)
{
    return *reinterpret_cast<FileStream *>(stream);
}

int32_t BMP_CDECL ReadFromFile(HostStream *host, void *buffer, int32_t count)
{
    FileStream &stream = StreamOf(host);
    // Counts of zero or less stop here, as the unsigned casts below would turn a negative one into
    // a huge size.
    if (count <= 0 || stream.input == nullptr)
        return 0;
    if (stream.pixelData != nullptr)
        return stream.pixelData->Read(static_cast<uint8_t *>(buffer), count);
    uint8_t *out = static_cast<uint8_t *>(buffer);
    // A Read may straddle both parts: at position 10 of a 14-byte prefix, a Read of 20 takes 4
    // bytes here and 16 from the file.
    const uint32_t fromPrefix =
        std::min<uint32_t>(static_cast<uint32_t>(count), stream.prefixBytes - stream.prefixPosition);
    std::memcpy(out, stream.prefix.data() + stream.prefixPosition, fromPrefix);
    stream.prefixPosition += fromPrefix;
    return static_cast<int32_t>(fromPrefix +
                                stream.input->Read(out + fromPrefix, static_cast<size_t>(count) - fromPrefix));
}

int32_t BMP_CDECL WriteToFile(HostStream *host, const void *buffer, int32_t count)
{
    FileStream &stream = StreamOf(host);
    if (count <= 0 || stream.output == nullptr)
        return 0;
    const size_t written = std::fwrite(buffer, 1, static_cast<size_t>(count), stream.output);
    if (written < static_cast<size_t>(count) && stream.writeError == 0)
        stream.writeError = errno;
    return static_cast<int32_t>(written);
}

int64_t PositionInFile(const FileStream &stream)
{
    return stream.input != nullptr ? stream.input->Position() : FilePosition(stream.output);
}

bool MoveInFile(FileStream &stream, int64_t offset)
{
    return stream.input != nullptr ? stream.input->Seek(offset) : SeekFile(stream.output, offset);
}

// Returns the new position, or -1 when the seek failed; positions count the prefix.
int32_t BMP_CDECL SeekInFile(HostStream *host, int32_t offset, int32_t origin)
{
    FileStream &stream = StreamOf(host);
    int64_t target = offset;
    if (origin == SeekFromCurrent) {
        const int64_t position = PositionInFile(stream);
        if (position < 0)
            return -1;
        target += stream.prefixPosition < stream.prefixBytes ? stream.prefixPosition : position + stream.prefixBytes;
    }
    if (target < 0 || target > INT32_MAX)
        return -1;
    // With a 14-byte prefix, target 54 puts the file at 40 and the prefix position at 14; target
    // 10 gives 0 and 10. The file moves first, so a failed seek leaves the prefix position as it
    // was.
    if (!MoveInFile(stream, std::max<int64_t>(target - stream.prefixBytes, 0)))
        return -1;
    stream.prefixPosition = static_cast<uint32_t>(std::min<int64_t>(target, stream.prefixBytes));
    return static_cast<int32_t>(target);
}

FileStream StreamWith(InputFile *input, FILE *output)
{
    // Zeroing leaves an output stream without a prefix, so SeekInFile works in plain file
    // positions there.
    FileStream stream = {};
    stream.host.Read = ReadFromFile;
    stream.host.Write = WriteToFile;
    stream.host.Seek = SeekInFile;
    stream.input = input;
    stream.output = output;
    return stream;
}

} // namespace

FileStream OutputStreamOver(FILE *file)
{
    return StreamWith(nullptr, file);
}

FileStream BitmapStreamOver(InputFile &input, const StoredHeader &header)
{
    FileStream stream = StreamWith(&input, nullptr);
    if (header.headerless) {
        stream.prefix = FileHeaderFor(header);
        stream.prefixBytes = BmpFileHeaderBytes;
    }
    return stream;
}
