// The host's side of ReadRows: which bytes of the host's row area each call promises to write,
// for the path the reader's table gives a file's header.
#pragma once

#include <cstdint>

#include "bmpplug.h"
#include "read/read_table.h"

struct ReadArea {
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
    int64_t Spacing() const { return path == ReadPath::Masked ? BmpReadMaskedRowSpacing(pitch) : pitch; }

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
            return BmpReadMaskedRowSpacing(pitch);
        case ReadPath::Rle8:
        case ReadPath::Rle4:
            return width;
        default:
            return 0;
        }
    }

    // The host's area for rowCount rows.
    int64_t Area(uint32_t rowCount) const { return rowCount == 0 ? 0 : (rowCount - 1) * Spacing() + Promised(); }
};
