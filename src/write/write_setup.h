// What the write setup settles beyond the layout BmpWriteLayoutOf (bmpplug.h) gives: whether the
// rows' work buffer can be made, and a 16-bit file's packing constants.
#pragma once

#include <cstdint>

#include "bmp/bit_fields.h"
#include "bmp/bitmap_file.h"
#include "bmpplug.h"

// The work buffer holds 3 x stride bytes; both must be representable.
inline bool RowBufferFits(uint64_t stride)
{
    return stride != 0 && 3 * stride <= INT32_MAX;
}

// A 16-bit file's packing constants, from its masks, into *packing; other depths leave it as it
// is. The masks of a 5-5-5 file are implied and not stored, so the mask fields keep what an
// earlier call set.
inline void SetPacking(const BmpWriteLayout &file, MaskFields *packing)
{
    if (file.depth != 16)
        return;
    const MaskFields made = PackingOf(ChannelMasks{file.masks[0], file.masks[1], file.masks[2]});
    if (file.compression == BI_BITFIELDS) {
        *packing = made;
        return;
    }
    packing->redShift = made.redShift;
    packing->greenShift = made.greenShift;
    packing->blueShift = made.blueShift;
    packing->redScale = made.redScale;
    packing->greenScale = made.greenScale;
    packing->blueScale = made.blueScale;
}
