#include "read/masked_kernels.h"

#include <tmmintrin.h>

#define SSSE3_KERNEL __attribute__((target("ssse3")))

namespace {

// Eight pixels make 24 output bytes, stored as two 16-byte writes 12 bytes apart; the second
// reaches 4 bytes beyond them, so a block is converted only while 10 pixels remain.
constexpr uint32_t kBlockPixels = 8;
constexpr uint32_t kBlockReach = 10;

// Four blue, green, red, x lanes to twelve bytes at the front.
SSSE3_KERNEL inline __m128i DropFourthBytes(__m128i lanes)
{
    const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    return _mm_shuffle_epi8(lanes, order);
}

SSSE3_KERNEL inline void StoreEight(uint8_t *out, __m128i low, __m128i high)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), DropFourthBytes(low));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 12), DropFourthBytes(high));
}

// Eight 16-bit pixels whose channels sit at the given shifts, each channel's bits moved to the
// top of its byte (blue 5 bits at 0, green at greenShift with greenBits, red 5 bits at redShift).
template <int GreenShift, int GreenBits, int RedShift>
SSSE3_KERNEL uint32_t Convert16(uint8_t *out, const uint8_t *source, uint32_t count)
{
    const __m128i top5 = _mm_set1_epi16(0xF8);
    const __m128i greenTop = _mm_set1_epi16(static_cast<short>((0xFF << (8 - GreenBits)) & 0xFF));
    uint32_t k = 0;
    for (; k + kBlockReach <= count; k += kBlockPixels, source += 16, out += 24) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source));
        const __m128i blue = _mm_and_si128(_mm_slli_epi16(v, 3), top5);
        const __m128i green = _mm_and_si128(_mm_srli_epi16(v, GreenShift + GreenBits - 8), greenTop);
        const __m128i red = _mm_and_si128(_mm_srli_epi16(v, RedShift + 5 - 8), top5);
        const __m128i blueGreen = _mm_or_si128(blue, _mm_slli_epi16(green, 8));
        StoreEight(out, _mm_unpacklo_epi16(blueGreen, red), _mm_unpackhi_epi16(blueGreen, red));
    }
    return k;
}

} // namespace

SSSE3_KERNEL uint32_t Convert555Ssse3(uint8_t *out, const uint8_t *source, uint32_t count)
{
    return Convert16<5, 5, 10>(out, source, count);
}

SSSE3_KERNEL uint32_t Convert565Ssse3(uint8_t *out, const uint8_t *source, uint32_t count)
{
    return Convert16<5, 6, 11>(out, source, count);
}

SSSE3_KERNEL uint32_t ConvertPlain32Ssse3(uint8_t *out, const uint8_t *source, uint32_t count)
{
    uint32_t k = 0;
    for (; k + kBlockReach <= count; k += kBlockPixels, source += 32, out += 24)
        StoreEight(out, _mm_loadu_si128(reinterpret_cast<const __m128i *>(source)),
                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 16)));
    return k;
}
