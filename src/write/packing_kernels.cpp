#include "write/packing_kernels.h"

#include <tmmintrin.h>

#define SSSE3_KERNEL __attribute__((target("ssse3")))

namespace {

// Eight pixels are 24 input bytes, loaded as bytes 0 to 15 and 8 to 23 of the block.
constexpr uint32_t kBlockPixels = 8;

struct Block {
    __m128i front; // input bytes 0 to 15
    __m128i back;  // input bytes 8 to 23
};

SSSE3_KERNEL inline Block LoadBlock(const uint8_t *in)
{
    return {_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 8))};
}

// Channel c (0 blue, 1 green, 2 red) of the eight pixels, one per 16-bit lane, in the lane's
// high byte when High, else in its low byte.
template <int Channel, bool High>
SSSE3_KERNEL inline __m128i ChannelLanes(const Block &b)
{
    constexpr int h = High ? 1 : 0;
    // Pixels 0 to 4 come from the front load, 5 to 7 from the back one (offset 8).
    const __m128i fromFront = _mm_setr_epi8(
        h ? -1 : Channel, h ? Channel : -1, h ? -1 : 3 + Channel, h ? 3 + Channel : -1, h ? -1 : 6 + Channel,
        h ? 6 + Channel : -1, h ? -1 : 9 + Channel, h ? 9 + Channel : -1, h ? -1 : 12 + Channel, h ? 12 + Channel : -1,
        -1, -1, -1, -1, -1, -1);
    const __m128i fromBack = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, h ? -1 : 7 + Channel,
                                           h ? 7 + Channel : -1, h ? -1 : 10 + Channel, h ? 10 + Channel : -1,
                                           h ? -1 : 13 + Channel, h ? 13 + Channel : -1);
    return _mm_or_si128(_mm_shuffle_epi8(b.front, fromFront), _mm_shuffle_epi8(b.back, fromBack));
}

// Each channel's top bits, blue's at bit 0, green's above them, red's above green's.
template <int BlueBits, int GreenBits, int RedBits>
SSSE3_KERNEL uint32_t Pack16(uint8_t *out, const uint8_t *in, uint32_t count)
{
    constexpr int kGreenAt = BlueBits;
    constexpr int kRedAt = BlueBits + GreenBits;
    const __m128i redField = _mm_set1_epi16(static_cast<short>(((1 << RedBits) - 1) << kRedAt));
    const __m128i greenField = _mm_set1_epi16(static_cast<short>(((1 << GreenBits) - 1) << kGreenAt));
    uint32_t k = 0;
    for (; k + kBlockPixels <= count; k += kBlockPixels, in += 24, out += 16) {
        const Block b = LoadBlock(in);
        // Red arrives as red << 8, its top bit at 15.
        const __m128i red = _mm_and_si128(_mm_srli_epi16(ChannelLanes<2, true>(b), 16 - kRedAt - RedBits), redField);
        const __m128i green =
            _mm_and_si128(_mm_slli_epi16(ChannelLanes<1, false>(b), kGreenAt + GreenBits - 8), greenField);
        const __m128i blue = _mm_srli_epi16(ChannelLanes<0, false>(b), 8 - BlueBits);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_or_si128(_mm_or_si128(red, green), blue));
    }
    return k;
}

} // namespace

SSSE3_KERNEL uint32_t Pack555Ssse3(uint8_t *out, const uint8_t *in, uint32_t count)
{
    return Pack16<5, 5, 5>(out, in, count);
}

SSSE3_KERNEL uint32_t Pack565Ssse3(uint8_t *out, const uint8_t *in, uint32_t count)
{
    return Pack16<5, 6, 5>(out, in, count);
}

SSSE3_KERNEL uint32_t Pack444Ssse3(uint8_t *out, const uint8_t *in, uint32_t count)
{
    return Pack16<4, 4, 4>(out, in, count);
}

SSSE3_KERNEL uint32_t Expand32Ssse3(uint8_t *out, const uint8_t *in, uint32_t count)
{
    const __m128i front = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i back = _mm_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    uint32_t k = 0;
    for (; k + kBlockPixels <= count; k += kBlockPixels, in += 24, out += 32) {
        const Block b = LoadBlock(in);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(b.front, front));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_shuffle_epi8(b.back, back));
    }
    return k;
}
