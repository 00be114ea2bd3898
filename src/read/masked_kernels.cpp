#include "read/masked_kernels.h"

#include <tmmintrin.h>

#define SSSE3_KERNEL __attribute__((target("ssse3")))

namespace {

// Eight pixels make 24 output bytes, stored as two 16-byte writes 12 bytes apart; the second
// reaches 4 bytes beyond them, so a block is converted only while 10 pixels remain.
constexpr uint32_t kBlockPixels = 8;
constexpr uint32_t kBlockReach = 10;

// Four blue, green, red, x lanes to twelve bytes at the front.
constexpr char kDropFourth[16] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1};

SSSE3_KERNEL inline __m128i DropFourthBytes(__m128i lanes)
{
    return _mm_shuffle_epi8(lanes, _mm_loadu_si128(reinterpret_cast<const __m128i *>(kDropFourth)));
}

SSSE3_KERNEL inline void StoreEight(uint8_t *out, __m128i low, __m128i high)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), DropFourthBytes(low));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 12), DropFourthBytes(high));
}

// A 16-bit layout's channels (blue 5 bits at 0, green greenBits at greenShift, red 5 bits at
// redShift), each moved to the top of its output byte: blue | green << 8 in one 16-bit lane,
// red in the low byte of another.
template <int GreenShift, int GreenBits, int RedShift>
struct Layout16 {
    static constexpr short kBlue = 0xF8;
    static constexpr short kGreen = static_cast<short>(0xFF00 << (8 - GreenBits) & 0xFF00);
    static constexpr int kGreenUp = 16 - GreenShift - GreenBits;
    static constexpr int kRedDown = RedShift - 3;

    SSSE3_KERNEL static void ConvertEight(uint8_t *out, __m128i v)
    {
        const __m128i blueGreen = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 3), _mm_set1_epi16(kBlue)),
                                               _mm_and_si128(_mm_slli_epi16(v, kGreenUp), _mm_set1_epi16(kGreen)));
        const __m128i red = _mm_and_si128(_mm_srli_epi16(v, kRedDown), _mm_set1_epi16(kBlue));
        StoreEight(out, _mm_unpacklo_epi16(blueGreen, red), _mm_unpackhi_epi16(blueGreen, red));
    }

    SSSE3_KERNEL static uint32_t EightsFrom(uint32_t k, uint8_t *out, const uint8_t *source, uint32_t count)
    {
        for (; k + kBlockReach <= count; k += kBlockPixels)
            ConvertEight(out + 3 * k, _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 2 * k)));
        return k;
    }
};

using Layout555 = Layout16<5, 5, 10>;
using Layout565 = Layout16<5, 6, 11>;

SSSE3_KERNEL uint32_t Plain32EightsFrom(uint32_t k, uint8_t *out, const uint8_t *source, uint32_t count)
{
    for (; k + kBlockReach <= count; k += kBlockPixels)
        StoreEight(out + 3 * k, _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 4 * k)),
                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 4 * k + 16)));
    return k;
}

} // namespace

SSSE3_KERNEL uint32_t Convert555Ssse3(uint8_t *out, const uint8_t *source, uint32_t count)
{
    return Layout555::EightsFrom(0, out, source, count);
}

SSSE3_KERNEL uint32_t Convert565Ssse3(uint8_t *out, const uint8_t *source, uint32_t count)
{
    return Layout565::EightsFrom(0, out, source, count);
}

SSSE3_KERNEL uint32_t ConvertPlain32Ssse3(uint8_t *out, const uint8_t *source, uint32_t count)
{
    return Plain32EightsFrom(0, out, source, count);
}
