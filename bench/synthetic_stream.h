// Streams for images of any height that hold only a strip of them: a file whose pixel data
// repeats one strip's worth, and a sink that keeps no byte written to it. They seek as the
// harnesses' in-memory files do (memory_stream.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bmpplug.h"

struct RepeatingFile {
    HostStream host;
    std::vector<uint8_t> head; // the headers up to bfOffBits, for the full height
    std::vector<uint8_t> body; // the pixel data of the strip's rows
    std::vector<uint8_t> tail; // what follows the last row: an RLE end of bitmap, or nothing
    int64_t repeats = 0;
    ptrdiff_t position = 0;

    // file holds a strip of rows; the stream presents it with its rows repeated to `height`,
    // a multiple of the strip's height.
    RepeatingFile(const std::vector<uint8_t> &file, int32_t height);
    int64_t Length() const;
};

struct DiscardingStream {
    HostStream host;
    ptrdiff_t position = 0;
    ptrdiff_t length = 0;

    DiscardingStream();
};
