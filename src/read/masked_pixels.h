// Converting 16- and 32-bit pixels to blue, green, red bytes through the file's bit-field masks.
#pragma once

#include <cstdint>

struct MaskFields;

// The 5-5-5, 5-6-5 and 8-8-8 layouts are converted with shifts (and byte shuffles where the
// processor has them); every other layout through tables.
enum class MaskKind { Tables, Rgb555, Rgb565, Plain32 };

MaskKind ClassifyMasks(const MaskFields &masks, int32_t bytesPerPixel);

// Per byte of the pixel value, what each of its 256 values contributes to the output. A
// channel's mask, right shift and 8-bit scaling act on each bit on its own, so a pixel's output
// is the OR of its bytes' contributions: blue | green << 8 | red << 16.
struct MaskTables {
    uint32_t bytes[4][256];
};

void BuildMaskTables(const MaskFields &masks, int32_t bytesPerPixel, MaskTables *tables);

// Converts count pixels of bytesPerPixel (2 or 4) bytes each into 3 x count output bytes; the
// tables are read only for MaskKind::Tables.
void ConvertMaskedPixels(MaskKind kind, const MaskTables &tables, int32_t bytesPerPixel, uint8_t *out,
                         const uint8_t *source, uint32_t count);
