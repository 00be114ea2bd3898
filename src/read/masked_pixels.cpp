#include "read/masked_pixels.h"

#include <cstring>

#include "bmp/bit_fields.h"
#include "bmp/unaligned.h"

namespace {

uint32_t ChannelBits(uint32_t value, uint32_t mask, int32_t shift, int32_t scale)
{
    if (shift >= 32)
        return 0; // empty mask
    const uint32_t channel = (value & mask) >> shift;
    // A mask wider than 8 bits keeps its 8 most significant bits.
    return scale >= 0 ? ((channel & 0xFF) << scale) & 0xFF : (channel >> -scale) & 0xFF;
}

// Every pixel but the last is stored as 4 bytes, the fourth overwritten by the next pixel; the
// last stores exactly its 3, so nothing is written past the row.
template <int32_t BytesPerPixel, typename PixelToBgr>
void StorePixels(uint8_t *out, const uint8_t *source, uint32_t count, PixelToBgr bgrOf)
{
    if (count == 0)
        return;
    const uint8_t *last = source + BytesPerPixel * (count - 1);
    for (; source < last; source += BytesPerPixel, out += 3) {
        const uint32_t bgr = bgrOf(source);
        std::memcpy(out, &bgr, 4);
    }
    const uint32_t bgr = bgrOf(source);
    std::memcpy(out, &bgr, 3);
}

} // namespace

void BuildMaskTables(const MaskFields &m, int32_t bytesPerPixel, MaskTables *tables)
{
    tables->plainBytes = bytesPerPixel == 4 && m.blueMask == 0xFF && m.greenMask == 0xFF00 && m.redMask == 0xFF0000;
    if (tables->plainBytes)
        return;
    for (int32_t j = 0; j < bytesPerPixel; ++j) {
        for (uint32_t v = 0; v < 256; ++v) {
            const uint32_t value = v << (8 * j);
            tables->bytes[j][v] = ChannelBits(value, m.blueMask, m.blueShift, m.blueScale) |
                                  ChannelBits(value, m.greenMask, m.greenShift, m.greenScale) << 8 |
                                  ChannelBits(value, m.redMask, m.redShift, m.redScale) << 16;
        }
    }
}

void ConvertMaskedPixels(const MaskTables &t, int32_t bytesPerPixel, uint8_t *out, const uint8_t *source,
                         uint32_t count)
{
    if (bytesPerPixel == 2) {
        StorePixels<2>(out, source, count, [&](const uint8_t *p) { return t.bytes[0][p[0]] | t.bytes[1][p[1]]; });
    } else if (t.plainBytes) {
        StorePixels<4>(out, source, count, [](const uint8_t *p) { return Load32(p); });
    } else {
        StorePixels<4>(out, source, count, [&](const uint8_t *p) {
            return t.bytes[0][p[0]] | t.bytes[1][p[1]] | t.bytes[2][p[2]] | t.bytes[3][p[3]];
        });
    }
}
