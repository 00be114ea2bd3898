// The file header, the info header and the masks, palette or grey ramp behind them, written at
// the stream's current position (offset 0).
#pragma once

#include <cstdint>

#include "bmp/bit_fields.h"
#include "bmp/bitmap_file.h"
#include "bmpplug.h"

// What the headers are made from: the layout the write setup chose and the image's description.
struct HeaderFields {
    int32_t depth;
    int32_t compression;
    int32_t width;
    int32_t height;
    int32_t topDown; // 1: the top row is stored first (a negative height)
    int32_t stride;
    int32_t xDpi;
    int32_t yDpi;
    int32_t hasPalette;
    int32_t paletteCount;
    const PaletteEntry *palette; // 256 entries
    ChannelMasks masks;          // stored behind the header of a BI_BITFIELDS file
};

// Bytes between the info header and the pixel data: one palette entry per possible pixel value,
// or the three masks of a bit-field file.
inline int32_t TableBytes(int32_t depth, int32_t compression)
{
    switch (HeaderTableOf(depth, compression)) {
    case HeaderTable::Palette:
        return kInfoPaletteEntrySize << depth;
    case HeaderTable::Masks:
        return kMaskBytes;
    case HeaderTable::None:
        break;
    }
    return 0;
}

// The offset of the pixel data in a file of this depth and compression.
inline int32_t PixelDataOffset(int32_t depth, int32_t compression)
{
    return kPixelDataOffsetBase + TableBytes(depth, compression);
}

// False as soon as one Write of the headers or the table comes back short; nothing more is
// written then.
bool WriteHeaders(HostStream *stream, const HeaderFields &fields);
