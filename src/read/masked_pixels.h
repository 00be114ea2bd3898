// Converting 16- and 32-bit pixels to blue, green, red bytes through the file's bit-field masks.
#pragma once

#include <cstdint>

#include "bmp/bit_fields.h"

// 5-5-5, 5-6-5 and 8-8-8 pixels are converted with shifts (and byte shuffles where the processor
// has them); every other arrangement through tables.
constexpr bool ConvertsWithShifts(BitFields fields)
{
    return fields == BitFields::Rgb555 || fields == BitFields::Rgb565 || fields == BitFields::Rgb888;
}

void BuildMaskTables(const MaskFields &masks, int32_t bytesPerPixel, MaskTables *tables);

// Converts count pixels of the arrangement into 3 x count output bytes; the tables are read only
// for the arrangements no shifts convert.
using MaskedConversion = void (*)(const MaskTables &tables, uint8_t *out, const uint8_t *source, uint32_t count);

// The conversion of pixels of bytesPerPixel (2 or 4) bytes of the arrangement at the current
// kernel level: chosen once for many rows, so that a row costs its conversion alone.
MaskedConversion MaskedConversionFor(BitFields fields, int32_t bytesPerPixel);
