// The host's stream over an open file: every byte the plug-in reads comes from an input file,
// every byte it writes goes through the C library's buffered file, and seeks move the file
// position itself. A headerless DIB is
// served with the 14-byte file header it lacks in front, so that the plug-in reads it as any
// bitmap file. While rows are read, the pixel data may be served by a source of the host's own
// (see row_server.h).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "bmpplug.h"
#include "plugin/bitmap_header.h"
#include "system/input_file.h"

// Serves the plug-in's Reads of the pixel data, which begin where ReadHeader left the stream.
class PixelDataSource {
public:
    virtual ~PixelDataSource() = default;
    virtual int32_t Read(uint8_t *buffer, int32_t count) = 0;
};

struct FileStream {
    HostStream host;  // first, so the plug-in's HostStream pointer is the FileStream's address
    InputFile *input; // the file read, or null
    FILE *output;     // the file written, or null
    std::array<uint8_t, BmpFileHeaderBytes> prefix; // bytes served before the file's own
    uint32_t prefixBytes;                           // 0, or 14 for a headerless DIB
    uint32_t prefixPosition;                        // the position within the prefix
    PixelDataSource *pixelData;                     // while rows are read, else null
    int writeError;                                 // the system's error of the first Write that failed
};

// A stream writing `file`, which stays owned by the caller.
FileStream OutputStreamOver(FILE *file);
// A stream reading a bitmap file, with the file header in front when `header` is a headerless
// DIB; `input` stays owned by the caller.
FileStream BitmapStreamOver(InputFile &input, const StoredHeader &header);

// The pixel data is served through `source` for as long as this lives.
class PixelDataServed {
public:
    PixelDataServed(FileStream &stream, PixelDataSource &source) : stream_(stream) { stream_.pixelData = &source; }
    ~PixelDataServed() { stream_.pixelData = nullptr; }
    PixelDataServed(const PixelDataServed &) = delete;
    PixelDataServed &operator=(const PixelDataServed &) = delete;

private:
    FileStream &stream_;
};
