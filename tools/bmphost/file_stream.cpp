/*
 * Lets the plug-in read, write and seek in a C library file through three callbacks that
 * fileStreamOver installs. Reads normally pass straight to the file; while pixelData is set, they
 * go through readPixelData instead, which serves rows in the wanted order and fills gaps with
 * zeros. The counters in PixelDataReads carry over from one Read to the next, so the plug-in must
 * ask for the pixel data in sequence.
 */
#include "file_stream.h"

#include "failure.h"
#include "standard_input.h"
#include "system.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

FileStream &streamOf(HostStream *stream)
{
    return *reinterpret_cast<FileStream *>(stream);
}

bool seekFile(FILE *file, int64_t offset)
{
#if defined(_WIN32)
    return _fseeki64(file, offset, SEEK_SET) == 0;
#else
    return fseeko64(file, offset, SEEK_SET) == 0;
#endif
}

// One piece of a stored row, from the file or, where the file ends, as zeros.
size_t serveRowPiece(FILE *file, PixelDataReads &reads, uint8_t *out, size_t count)
{
    // The stride must not be 0 here. With stride 8, 3 rows, reversed and 2 bytes served, row is 0
    // and within is 2; the stored row is 2, so the bytes come from start + 18, and at most 6 are
    // served.
    const uint64_t row = reads.served / reads.stride;
    const uint64_t within = reads.served % reads.stride;
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(count, reads.stride - within));
    // Rows past the image are not mirrored, as rows - 1 - row would wrap below zero.
    const uint64_t storedRow = reads.reversed && row < reads.rows ? reads.rows - 1 - row : row;
    const int64_t offset = reads.start + static_cast<int64_t>(storedRow * reads.stride + within);
    size_t got = 0;
    // Rows in file order follow on from each other and need no seek.
    if (offset == reads.nextOffset || seekFile(file, offset))
        got = std::fread(out, 1, piece, file);
    // After a short read the position is in doubt; -1 matches no offset, so the next piece seeks.
    reads.nextOffset = got == piece ? offset + static_cast<int64_t>(piece) : -1;
    if (got < piece) {
        std::clearerr(file);
        std::memset(out + got, 0, piece - got);
        // A row may arrive in several pieces; remembering the last short one keeps it from being
        // counted twice.
        if (row < reads.rows && static_cast<int64_t>(row) != reads.lastShortRow) {
            ++reads.shortRows;
            reads.lastShortRow = static_cast<int64_t>(row);
        }
    }
    reads.served += piece;
    return piece;
}

int32_t readPixelData(FileStream &stream, uint8_t *buffer, int32_t count)
{
    PixelDataReads &reads = *stream.pixelData;
    if (reads.runLength) {
        size_t got = std::fread(buffer, 1, static_cast<size_t>(count), stream.file);
        if (got == 0)
            reads.ranDry = true;
        return static_cast<int32_t>(got);
    }
    // Each piece stops at a row's end, so one Read may take several.
    for (size_t done = 0; done < static_cast<size_t>(count);)
        done += serveRowPiece(stream.file, reads, buffer + done, static_cast<size_t>(count) - done);
    return count;
}

int32_t BMP_CDECL readFromFile(HostStream *stream, void *buffer, int32_t count)
{
    // A negative count would turn into a huge size_t below.
    if (count <= 0)
        return 0;
    FileStream &file = streamOf(stream);
    if (file.pixelData != nullptr)
        return readPixelData(file, static_cast<uint8_t *>(buffer), count);
    return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), file.file));
}

int32_t BMP_CDECL writeToFile(HostStream *stream, const void *buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    return static_cast<int32_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), streamOf(stream).file));
}

// Returns the new position, or -1 when the seek failed.
int32_t BMP_CDECL seekInFile(HostStream *stream, int32_t offset, int32_t origin)
{
    FILE *file = streamOf(stream).file;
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
    stream.pixelData = nullptr;
    return stream;
}

int64_t filePosition(FILE *file)
{
#if defined(_WIN32)
    return _ftelli64(file);
#else
    return ftello64(file);
#endif
}

FileHandle openInputFile(const std::string &path)
{
    if (path == StandardStreamName)
        return openStandardInput();
    std::error_code error;
    // On some systems fopen succeeds on a directory and only reading fails, with a less clear
    // reason.
    if (std::filesystem::is_directory(path, error))
        throw Failure(path, "is a directory");
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw Failure(path, openErrorText(path));
    return file;
}
