/*
 * Converts a masked pixel by looking up each of its bytes in a 256-entry table and ORing the
 * results into one blue, green, red value. BuildMaskTables must have filled the tables before a
 * conversion that MaskedConversionFor picks for them runs.
 */
#include "read/masked_pixels.h"

#include "bmp/bit_fields.h"
#include "pixels/bgr_rows.h"

namespace {

// With mask 0x07E0, shift 5 and scale 2, value 0x07E0 gives 0x3F, then 0xFC; the low bits stay 0.
uint32_t ChannelBits(uint32_t value, uint32_t mask, int32_t shift, int32_t scale)
{
    // Tested first because shifting a 32-bit value by 32 or more is undefined.
    if (shift >= 32)
        return 0; // empty mask
    const uint32_t channel = (value & mask) >> shift;
    // A mask wider than 8 bits keeps its 8 most significant bits.
    return scale >= 0 ? ((channel & 0xFF) << scale) & 0xFF : (channel >> -scale) & 0xFF;
}

void ConvertThroughTables16(const MaskTables &t, uint8_t *out, const uint8_t *source, uint32_t count)
{
    StorePixels<2>(out, source, count, [&](const uint8_t *p) { return t.bytes[0][p[0]] | t.bytes[1][p[1]]; });
}

void ConvertThroughTables32(const MaskTables &t, uint8_t *out, const uint8_t *source, uint32_t count)
{
    StorePixels<4>(out, source, count, [&](const uint8_t *p) {
        return t.bytes[0][p[0]] | t.bytes[1][p[1]] | t.bytes[2][p[2]] | t.bytes[3][p[3]];
    });
}

} // namespace

void BuildMaskTables(const MaskFields &m, int32_t bytesPerPixel, MaskTables *tables)
{
    for (int32_t j = 0; j < bytesPerPixel; ++j) {
        for (uint32_t v = 0; v < 256; ++v) {
            // Masks and shifts move each bit independently, so ORing the entries of a pixel's
            // bytes equals converting it whole.
            const uint32_t value = v << (8 * j);
            tables->bytes[j][v] = ChannelBits(value, m.blueMask, m.blueShift, m.blueScale) |
                                  ChannelBits(value, m.greenMask, m.greenShift, m.greenScale) << 8 |
                                  ChannelBits(value, m.redMask, m.redShift, m.redScale) << 16;
        }
    }
}

PixelConversion MaskedConversionFor(const PixelLayout *layout, int32_t bytesPerPixel)
{
    if (!ReadThroughTables(layout))
        return ConversionAtLevel(*layout);
    // Any size but 2 reads four tables.
    return bytesPerPixel == 2 ? ConvertThroughTables16 : ConvertThroughTables32;
}
