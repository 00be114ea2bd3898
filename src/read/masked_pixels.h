// Converting 16- and 32-bit pixels to blue, green, red bytes through the file's bit-field masks:
// the layouts of the pixel table with their conversions, every other set of masks through
// tables of what each byte of a pixel contributes.
#pragma once

#include <cstdint>

#include "bmp/bit_fields.h"
#include "pixels/pixel_layouts.h"

// A file's pixels of no layout with conversions of its own (layout is PixelLayoutOfFile's) are
// read through tables, built once per file.
inline bool ReadThroughTables(const PixelLayout *layout)
{
    return layout == nullptr || layout->read[0] == nullptr;
}

void BuildMaskTables(const MaskFields &masks, int32_t bytesPerPixel, MaskTables *tables);

// The conversion of pixels of bytesPerPixel (2 or 4) bytes of the layout at the current kernel
// level, or through the tables: chosen once for many rows, so that a row costs its conversion
// alone.
PixelConversion MaskedConversionFor(const PixelLayout *layout, int32_t bytesPerPixel);
