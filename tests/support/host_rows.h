// The host's side of ReadRows, worked out from the bitmap header alone: which path a file's rows
// take and which bytes of the host's row area each call promises to write.
#pragma once

#include <cstdint>

#include "bmp_builder.h"

enum class ReadPath { None, Direct, Bits, Nibbles, Masked, Rle8, Rle4 };

inline ReadPath ReadPathOf(uint32_t bitCount, uint32_t compression)
{
    if (compression == 1)
        return ReadPath::Rle8;
    if (compression == 2)
        return ReadPath::Rle4;
    switch (bitCount) {
    case 1:
        return ReadPath::Bits;
    case 4:
        return ReadPath::Nibbles;
    case 8:
    case 24:
        return ReadPath::Direct;
    case 16:
    case 32:
        return ReadPath::Masked;
    default:
        return ReadPath::None;
    }
}

struct HostRows {
    ReadPath path;
    int64_t stride; // of the file
    int64_t width;
    uint32_t pitch;

    // The pitch of a host that allocates what one row of the image takes on this path.
    int64_t NaturalPitch() const
    {
        switch (path) {
        case ReadPath::Direct:
            return stride;
        case ReadPath::Masked:
            return 3 * width;
        default:
            return width;
        }
    }

    // Distance between the starts of successive rows in the host's area.
    int64_t Spacing() const { return path == ReadPath::Masked ? PixelBytes() : pitch; }

    // Bytes the module promises to write at the start of each row.
    int64_t Promised() const
    {
        switch (path) {
        case ReadPath::Direct:
            return stride;
        case ReadPath::Bits:
        case ReadPath::Nibbles:
            return pitch;
        case ReadPath::Masked:
            return PixelBytes();
        case ReadPath::Rle8:
        case ReadPath::Rle4:
            return width;
        default:
            return 0;
        }
    }

    // The host's area for rowCount rows.
    int64_t Area(uint32_t rowCount) const
    {
        return rowCount == 0 ? 0 : (rowCount - 1) * Spacing() + Promised();
    }

private:
    // Masked conversion fills (pitch + 2) div 3 pixels of three bytes.
    int64_t PixelBytes() const { return 3 * ((static_cast<int64_t>(pitch) + 2) / 3); }
};
