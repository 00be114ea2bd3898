// The 16- and 32-bit pixel layouts the module reads and writes with shifts (and byte shuffles
// where the processor has them), one row each: the host interface's row (BmpPixelLayouts: the
// depth, the WriteOptions.layout value that asks for it, the compression and the masks), the
// conversions that read its pixels into blue, green, red bytes and the packings that make its
// pixels of blue, green, red ones, one of each for every kernel level. Any other masks are read
// through tables (read/masked_pixels.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "bmp/bit_fields.h"
#include "bmpplug.h"
#include "processor/kernel_level.h"

// Reached only in a compile-time evaluation, which it fails: it is declared and never defined.
void NoSuchPixelLayout();

// The host interface's row of exactly this depth and layout value, at compile time.
consteval const BmpPixelLayout &FileLayout(int32_t depth, int32_t layout)
{
    for (const BmpPixelLayout &row : BmpPixelLayouts)
        if (row.depth == depth && row.layout == layout)
            return row;
    NoSuchPixelLayout();
    return BmpPixelLayouts[0];
}

constexpr ChannelMasks MasksOf(const BmpPixelLayout &file)
{
    return {file.masks[0], file.masks[1], file.masks[2]};
}

// count pixels of the layout into 3 x count bytes, blue, green, red; the tables are those of the
// conversion of any other masks, which shares the form and reads them.
using PixelConversion = void (*)(const MaskTables &tables, uint8_t *out, const uint8_t *source, uint32_t count);

// A row of width blue, green, red pixels made into the layout's pixels: bytes per pixel x width.
using PixelPacking = void (*)(uint8_t *out, const uint8_t *in, int32_t width);

constexpr int32_t kKernelLevels = static_cast<int32_t>(kHighestKernelLevel) + 1;

struct PixelLayout {
    const char *name;
    const BmpPixelLayout *file;
    std::array<PixelConversion, kKernelLevels> read; // by KernelLevel; none: read through tables
    std::array<PixelPacking, kKernelLevels> pack;    // by KernelLevel
};

// Every row, in the order of BmpPixelLayouts.
std::span<const PixelLayout> PixelLayouts();

// The layout of a file's pixels: of the masks it stores (BI_BITFIELDS: the first row of its depth
// whose red, green and blue masks they are) or implies (BI_RGB: its depth's row without bit
// fields); nullptr for any other masks and at the depths without bit fields.
const PixelLayout *PixelLayoutOfFile(int32_t depth, int32_t compression, const ChannelMasks &stored);

// A layout's conversion and packing at the current kernel level.
inline PixelConversion ConversionAtLevel(const PixelLayout &layout)
{
    return layout.read[static_cast<int32_t>(CurrentKernelLevel())];
}

inline PixelPacking PackingAtLevel(const PixelLayout &layout)
{
    return layout.pack[static_cast<int32_t>(CurrentKernelLevel())];
}
