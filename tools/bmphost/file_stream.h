// The host's stream over an open file: every byte the plug-in reads or writes goes through the
// C library's buffered file, and seeks move the file position itself.
#ifndef BMPHOST_FILE_STREAM_H
#define BMPHOST_FILE_STREAM_H

#include "bmpplug.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// How the host serves the plug-in's Reads of the pixel data, which begin where ReadHeader left
// the stream. Uncompressed rows are whole `stride`-byte rows: they can be served last row
// first (`reversed`), so that a bottom-up file's rows arrive top row first; bytes the file
// lacks are delivered as zeros, and the rows they belong to counted. Run-length data is served
// as stored, and a Read that finds nothing is noted.
struct PixelDataReads {
    bool runLength = false;
    bool reversed = false;
    int64_t start = 0;       // file offset of the pixel data
    uint64_t stride = 0;     // bytes per stored row
    uint32_t rows = 0;       // rows the image has
    uint64_t served = 0;     // bytes served so far, as the plug-in counts them
    int64_t nextOffset = -1; // file position after the last Read, -1 when unknown
    uint32_t shortRows = 0;  // rows, of the first `rows`, with bytes the file lacked
    int64_t lastShortRow = -1;
    bool ranDry = false;     // a Read of run-length data found nothing
};

struct FileStream {
    HostStream host; // first, so the plug-in's HostStream pointer is the FileStream's address
    FILE *file;
    PixelDataReads *pixelData; // while rows are read, else null
};

struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// Opens an existing file for reading, or "-" for standard input; throws Failure with the
// system's reason.
FileHandle openInputFile(const std::string &path);

// A stream over `file`, which stays owned by the caller.
FileStream fileStreamOver(FILE *file);

// The file position, which may lie beyond 2 GB; -1 when unknown.
int64_t filePosition(FILE *file);

#endif
