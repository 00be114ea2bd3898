// The bound every path is held against: memcpy of the bytes the path touches between the file
// in memory and the host's reused strip buffer, a strip at a time, under the same host work as
// our runs. A direct path copies the file's rows once; a converted one copies each file row
// into a work row and from there the host's row (reading), or the host's row into a work row
// and from there the file row (writing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "images.h"

// What one row of a path touches: its bytes in the file (the average encoded row of an RLE
// file) and in the host's strip, and whether it passes through a work row. Rows through a work
// row begin at the file's pixel data, where the plug-in reads and writes them (a copy's speed
// depends on where in a cache line it starts); a direct path copies the whole file in strips
// from its first byte.
struct RowTraffic {
    size_t fileBytes;
    size_t hostBytes;
    bool throughWorkRow;
    size_t pixelDataOffset;
};

// Reading: the file's rows into the strip buffer.
double CopyFileOutSeconds(const std::vector<uint8_t> &file, int32_t height, RowTraffic row,
                          std::vector<uint8_t> &strip);

// Writing: fileBytes bytes from the strip buffer into the output buffer; between the strips the
// host fills the strip from the image as it does for our writes, which is not timed.
double CopyFileInSeconds(const Image &image, size_t fileBytes, RowTraffic row, std::vector<uint8_t> &strip,
                         std::vector<uint8_t> &output);
