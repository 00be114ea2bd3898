// Builds bitmap files byte by byte for tests, including layouts no peer writes (core headers,
// odd header sizes, gaps before the pixel data, hand-made RLE records).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "le_bytes.h"

struct BmpRecipe {
    uint32_t headerSize = 40; // 12 writes a core header; above 40 the extra bytes are 0
    int32_t width = 1;
    int32_t height = 1;
    uint16_t planes = 1;
    uint16_t bitCount = 8;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
    std::vector<uint32_t> masks;     // three masks at file offset 54 (inside longer headers)
    std::vector<uint8_t> palette;    // raw palette bytes, placed at 14 + headerSize (after masks for 40)
    uint32_t gap = 0;                // bytes of 0xEE between the palette and the pixel data
    std::optional<uint32_t> offBits; // default: where the pixel data lands
    std::vector<uint8_t> pixels;     // the pixel data as stored
};

std::vector<uint8_t> BuildBmp(const BmpRecipe &recipe);

// A palette of n entries (4 bytes each, or 3 for a core header) with entry i = (i, 255 - i, i / 2).
std::vector<uint8_t> TestPalette(int entries, int bytesPerEntry = 4);

// An uncompressed file of the given depth whose pixel data is `pixels` as stored; files of 8
// bits or less get a full palette.
BmpRecipe Uncompressed(uint16_t bitCount, int32_t width, int32_t height, std::vector<uint8_t> pixels = {});

// A file of one kind of header: the header size, depth and compression code given, 64 bytes of
// 0x11 as its pixel data, and the whole palette of its depth in the header kind's entries.
BmpRecipe HeaderRecipe(uint32_t headerSize, uint16_t bitCount, uint32_t compression, int32_t width, int32_t height);

// Bytes per file row: the row's bits rounded up to whole 32-bit words, exact for any width.
// An independent oracle: worked out here on purpose, not taken from bmpplug.h's BmpFileStride.
inline int64_t FileStride(int64_t bitsPerPixel, int64_t width)
{
    return (bitsPerPixel * width + 31) / 32 * 4;
}

// The stride of widths whose rows fit in 32 bits.
inline int32_t StrideOf(int32_t bitsPerPixel, int32_t width)
{
    return static_cast<int32_t>(FileStride(bitsPerPixel, width));
}

// Uncompressed rows: each row's bytes padded with zeros to the stride.
std::vector<uint8_t> PadRows(const std::vector<std::vector<uint8_t>> &rows, int32_t stride);
