#include "write/pixel_packing.h"

#include <emmintrin.h>

#include <cstring>

#include "bmp/bit_fields.h"
#include "bmp/unaligned.h"

namespace {

// Four 0/1 bytes (low bits only) to four bits, the first byte the most significant: the
// multiplier moves byte i's bit to bit 27 - i without carries between the products.
inline uint32_t GatherFourBits(uint32_t bytes)
{
    return ((bytes & 0x01010101u) * 0x08040201u) >> 24 & 0x0F;
}

void BuildChannelTable(uint16_t *table, int32_t shift, int32_t scale)
{
    for (uint32_t c = 0; c < 256; ++c)
        table[c] = static_cast<uint16_t>((c >> shift) << scale);
}

} // namespace

void PackBits(uint8_t *out, const uint8_t *in, int32_t count)
{
    for (int32_t j = 0; j < count; ++j, in += 8)
        out[j] = static_cast<uint8_t>(GatherFourBits(Load32(in)) << 4 | GatherFourBits(Load32(in + 4)));
}

void PackNibbles(uint8_t *out, const uint8_t *in, int32_t count)
{
    const __m128i lowNibbles = _mm_set1_epi8(0x0F);
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    int32_t j = 0;
    // Sixteen output bytes at a time: each 16-bit lane holds a left pixel in its low byte and a
    // right pixel in its high byte, and becomes left << 4 | right.
    for (; j + 16 <= count; j += 16) {
        __m128i pairs[2];
        for (int half = 0; half < 2; ++half) {
            const __m128i pixels = _mm_and_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 2 * j + 16 * half)), lowNibbles);
            pairs[half] = _mm_and_si128(_mm_or_si128(_mm_slli_epi16(pixels, 4), _mm_srli_epi16(pixels, 8)), lowBytes);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j), _mm_packus_epi16(pairs[0], pairs[1]));
    }
    for (; j < count; ++j)
        out[j] = static_cast<uint8_t>((in[2 * j] & 0x0F) << 4 | (in[2 * j + 1] & 0x0F));
}

void ClearBitsFrom(uint8_t *out, int64_t pixelBits, int32_t length)
{
    int64_t byte = pixelBits / 8;
    if (byte >= length)
        return;
    if (pixelBits % 8 != 0)
        out[byte++] &= static_cast<uint8_t>(0xFF00u >> (pixelBits % 8));
    std::memset(out + byte, 0, static_cast<size_t>(length - byte));
}

void BuildPackTables(const MaskFields &m, PackTables *tables)
{
    BuildChannelTable(tables->blue, m.blueShift, m.blueScale);
    BuildChannelTable(tables->green, m.greenShift, m.greenScale);
    BuildChannelTable(tables->red, m.redShift, m.redScale);
}

void Pack16(uint8_t *out, const uint8_t *in, int32_t width, int32_t stride, const PackTables &t)
{
    for (int32_t k = 0; k < width; ++k, in += 3, out += 2) {
        const uint16_t pixel = t.blue[in[0]] | t.green[in[1]] | t.red[in[2]];
        std::memcpy(out, &pixel, sizeof pixel);
    }
    // An odd width leaves two bytes up to the stride, which carry no pixel.
    std::memset(out, 0, static_cast<size_t>(stride - 2 * width));
}

void Expand32(uint8_t *out, const uint8_t *in, int32_t width)
{
    if (width <= 0)
        return;
    // Four input bytes at a time, the fourth (the next pixel's blue) masked off; the last pixel
    // is taken byte by byte, since nothing beyond it may be read.
    for (int32_t k = 0; k + 1 < width; ++k, in += 3, out += 4) {
        const uint32_t pixel = Load32(in) & 0x00FFFFFFu;
        std::memcpy(out, &pixel, sizeof pixel);
    }
    const uint8_t last[4] = {in[0], in[1], in[2], 0};
    std::memcpy(out, last, sizeof last);
}
