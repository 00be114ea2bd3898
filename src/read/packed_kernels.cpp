#include "read/packed_kernels.h"

#include <immintrin.h>

#include <cstring>

#include "processor/kernel_targets.h"

namespace {

// A 1-bit source byte spread over eight output bytes is tested against the bit of each: the
// leftmost pixel (bit 7) first, as one 64-bit lane of these bytes holds them.
constexpr long long kPixelBits = 0x0102040810204080LL;

// Each source byte of a 1-bit row makes eight pixels: sixteen source bytes make 128 pixels, two
// make sixteen and four make 32.
constexpr uint32_t kBytesOfSixteen = 2;
constexpr uint32_t kBytesOfThirtyTwo = 4;

// Pixels 0 or 1 from the spread source bytes: a set bit gives a non-zero byte, brought to 1.
SSSE3_KERNEL inline __m128i PixelsOf(__m128i spread)
{
    return _mm_min_epu8(_mm_and_si128(spread, _mm_set1_epi64x(kPixelBits)), _mm_set1_epi8(1));
}

AVX2_KERNEL inline __m256i PixelsOf(__m256i spread)
{
    return _mm256_min_epu8(_mm256_and_si256(spread, _mm256_set1_epi64x(kPixelBits)), _mm256_set1_epi8(1));
}

// Source byte n in output bytes 0 to 7, byte n + 1 in bytes 8 to 15.
SSSE3_KERNEL inline __m128i SpreadPair(int n)
{
    const __m128i firstPair = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    return _mm_add_epi8(firstPair, _mm_set1_epi8(static_cast<char>(n)));
}

SSSE3_KERNEL inline void StoreSixteen(uint8_t *out, __m128i pixels)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), pixels);
}

AVX2_KERNEL inline void StoreThirtyTwo(uint8_t *out, __m256i pixels)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), pixels);
}

// Sixteen pixels at a time from two source bytes, from pixel k on.
SSSE3_KERNEL uint32_t BitSixteensFrom(uint32_t k, uint8_t *out, const uint8_t *source, uint32_t count)
{
    const __m128i spread = SpreadPair(0);
    for (; k + 16 <= count; k += 16) {
        uint16_t pair;
        std::memcpy(&pair, source + k / 8, kBytesOfSixteen);
        StoreSixteen(out + k, PixelsOf(_mm_shuffle_epi8(_mm_cvtsi32_si128(pair), spread)));
    }
    return k;
}

// 32 pixels at a time from four source bytes, from pixel k on.
AVX2_KERNEL uint32_t BitThirtyTwosFrom(uint32_t k, uint8_t *out, const uint8_t *source, uint32_t count)
{
    const __m256i spread = _mm256_setr_m128i(SpreadPair(0), SpreadPair(2));
    for (; k + 32 <= count; k += 32) {
        int32_t four;
        std::memcpy(&four, source + k / 8, kBytesOfThirtyTwo);
        StoreThirtyTwo(out + k, PixelsOf(_mm256_shuffle_epi8(_mm256_set1_epi32(four), spread)));
    }
    return k;
}

SSSE3_KERNEL inline __m128i Load128(const uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

} // namespace

// 128 pixels from each sixteen source bytes: each shuffle spreads two of them over sixteen
// output bytes.
SSSE3_KERNEL uint32_t UnpackBitsSsse3(uint8_t *out, const uint8_t *source, uint32_t count)
{
    uint32_t k = 0;
    for (; k + 128 <= count; k += 128) {
        const __m128i bytes = Load128(source + k / 8);
        for (int pair = 0; pair < 8; ++pair)
            StoreSixteen(out + k + 16 * pair, PixelsOf(_mm_shuffle_epi8(bytes, SpreadPair(2 * pair))));
    }
    return BitSixteensFrom(k, out, source, count);
}

// The same with the sixteen source bytes in both halves of a register: each shuffle spreads four
// of them over 32 output bytes.
AVX2_KERNEL uint32_t UnpackBitsAvx2(uint8_t *out, const uint8_t *source, uint32_t count)
{
    uint32_t k = 0;
    for (; k + 128 <= count; k += 128) {
        const __m256i bytes = _mm256_broadcastsi128_si256(Load128(source + k / 8));
        for (int four = 0; four < 4; ++four) {
            const __m256i spread = _mm256_setr_m128i(SpreadPair(4 * four), SpreadPair(4 * four + 2));
            StoreThirtyTwo(out + k + 32 * four, PixelsOf(_mm256_shuffle_epi8(bytes, spread)));
        }
    }
    return BitThirtyTwosFrom(k, out, source, count);
}

// 64 pixels from each 32 source bytes: the high and the low nibbles, interleaved within each
// half, after the source's 8-byte quarters are ordered 0, 2, 1, 3 so that the interleaving of
// the low halves gives pixels 0 to 31 and that of the high halves pixels 32 to 63.
AVX2_KERNEL uint32_t UnpackNibblesAvx2(uint8_t *out, const uint8_t *source, uint32_t count)
{
    const __m256i lowNibbles = _mm256_set1_epi8(0x0F);
    uint32_t k = 0;
    for (; k + 64 <= count; k += 64) {
        const __m256i packed =
            _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + k / 2)), 0xD8);
        const __m256i right = _mm256_and_si256(packed, lowNibbles);
        const __m256i left = _mm256_and_si256(_mm256_srli_epi16(packed, 4), lowNibbles);
        StoreThirtyTwo(out + k, _mm256_unpacklo_epi8(left, right));
        StoreThirtyTwo(out + k + 32, _mm256_unpackhi_epi8(left, right));
    }
    return k;
}
