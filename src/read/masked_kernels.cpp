#include "read/masked_kernels.h"

#include <immintrin.h>

#include "bmp/bit_fields.h"
#include "processor/kernel_targets.h"

namespace {

// Eight pixels make 24 output bytes, stored as two 16-byte writes 12 bytes apart; the second
// reaches 4 bytes beyond them, so a block is converted only while 10 pixels remain. Sixteen
// pixels (one 32-byte register) are four such writes and need 18; stored as two 32-byte
// writes 24 bytes apart they need 19.
constexpr uint32_t kBlockPixels = 8;
constexpr uint32_t kBlockReach = 10;
constexpr uint32_t kWideBlockPixels = 16;
constexpr uint32_t kWideBlockReach = 18;
constexpr uint32_t kJoinedBlockReach = 19;

// Four blue, green, red, x lanes to twelve bytes at the front (of each 16-byte half).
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

AVX2_KERNEL inline __m256i DropFourthBytes(__m256i lanes)
{
    return _mm256_shuffle_epi8(lanes, _mm256_broadcastsi128_si256(
                                          _mm_loadu_si128(reinterpret_cast<const __m128i *>(kDropFourth))));
}

// Sixteen pixels from the lanes of pixels 0 to 3 and 8 to 11 (low) and 4 to 7 and 12 to 15.
AVX2_KERNEL inline void StoreSixteen(uint8_t *out, __m256i low, __m256i high)
{
    const __m256i a = DropFourthBytes(low), b = DropFourthBytes(high);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(a));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 12), _mm256_castsi256_si128(b));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 24), _mm256_extracti128_si256(a, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 36), _mm256_extracti128_si256(b, 1));
}

// A 16-bit arrangement's channels, each moved to the top of its output byte: blue | green << 8
// in one 16-bit lane, red in the low byte of another. Blue takes bits 0 to 4 and red 5 bits
// at the top of the fields; green is any field between them.
template <BitFields Fields>
struct BgrFrom16 {
    static constexpr ChannelMasks kMasks = MasksOf(Fields);
    static constexpr FieldBits kGreenField = FieldOf(kMasks.green);
    static constexpr FieldBits kRedField = FieldOf(kMasks.red);
    static_assert(kMasks.blue == 0x1F && kRedField.bits == 5, "blue in bits 0 to 4, red 5 bits wide");

    static constexpr short kBlue = 0xF8;
    static constexpr short kGreen = static_cast<short>(0xFF00 << (8 - kGreenField.bits) & 0xFF00);
    static constexpr int kGreenUp = 16 - kGreenField.low - kGreenField.bits;
    static constexpr int kRedDown = kRedField.low - 3;

    SSSE3_KERNEL static void ConvertEight(uint8_t *out, __m128i v)
    {
        const __m128i blueGreen = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 3), _mm_set1_epi16(kBlue)),
                                               _mm_and_si128(_mm_slli_epi16(v, kGreenUp), _mm_set1_epi16(kGreen)));
        const __m128i red = _mm_and_si128(_mm_srli_epi16(v, kRedDown), _mm_set1_epi16(kBlue));
        StoreEight(out, _mm_unpacklo_epi16(blueGreen, red), _mm_unpackhi_epi16(blueGreen, red));
    }

    AVX2_KERNEL static void ConvertSixteen(uint8_t *out, __m256i v)
    {
        const __m256i blueGreen =
            _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(v, 3), _mm256_set1_epi16(kBlue)),
                            _mm256_and_si256(_mm256_slli_epi16(v, kGreenUp), _mm256_set1_epi16(kGreen)));
        const __m256i red = _mm256_and_si256(_mm256_srli_epi16(v, kRedDown), _mm256_set1_epi16(kBlue));
        StoreSixteen(out, _mm256_unpacklo_epi16(blueGreen, red), _mm256_unpackhi_epi16(blueGreen, red));
    }

    SSSE3_KERNEL static uint32_t EightsFrom(uint32_t k, uint8_t *out, const uint8_t *source, uint32_t count)
    {
        for (; k + kBlockReach <= count; k += kBlockPixels)
            ConvertEight(out + 3 * k, _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 2 * k)));
        return k;
    }

    AVX2_KERNEL static uint32_t Sixteens(uint8_t *out, const uint8_t *source, uint32_t count)
    {
        uint32_t k = 0;
        for (; k + kWideBlockReach <= count; k += kWideBlockPixels)
            ConvertSixteen(out + 3 * k, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + 2 * k)));
        return EightsFrom(k, out, source, count);
    }
};

SSSE3_KERNEL uint32_t Plain32EightsFrom(uint32_t k, uint8_t *out, const uint8_t *source, uint32_t count)
{
    for (; k + kBlockReach <= count; k += kBlockPixels)
        StoreEight(out + 3 * k, _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 4 * k)),
                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 4 * k + 16)));
    return k;
}

// Eight 32-bit pixels to 24 bytes at the front of the register: the dropped fourth bytes leave
// twelve in each half, which one dword permutation joins.
AVX2_KERNEL inline __m256i JoinEight(const uint8_t *source, __m256i join)
{
    return _mm256_permutevar8x32_epi32(DropFourthBytes(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(source))),
                                       join);
}

} // namespace

SSSE3_KERNEL uint32_t Convert555Ssse3(uint8_t *out, const uint8_t *source, uint32_t count)
{
    return BgrFrom16<BitFields::Rgb555>::EightsFrom(0, out, source, count);
}

SSSE3_KERNEL uint32_t Convert565Ssse3(uint8_t *out, const uint8_t *source, uint32_t count)
{
    return BgrFrom16<BitFields::Rgb565>::EightsFrom(0, out, source, count);
}

SSSE3_KERNEL uint32_t ConvertPlain32Ssse3(uint8_t *out, const uint8_t *source, uint32_t count)
{
    return Plain32EightsFrom(0, out, source, count);
}

AVX2_KERNEL uint32_t Convert555Avx2(uint8_t *out, const uint8_t *source, uint32_t count)
{
    return BgrFrom16<BitFields::Rgb555>::Sixteens(out, source, count);
}

AVX2_KERNEL uint32_t Convert565Avx2(uint8_t *out, const uint8_t *source, uint32_t count)
{
    return BgrFrom16<BitFields::Rgb565>::Sixteens(out, source, count);
}

// Sixteen pixels, two registers, at a time: each is stored whole, its last 8 bytes overwritten
// by the next store (or left to the pixels after the block).
AVX2_KERNEL uint32_t ConvertPlain32Avx2(uint8_t *out, const uint8_t *source, uint32_t count)
{
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    uint32_t k = 0;
    for (; k + kJoinedBlockReach <= count; k += kWideBlockPixels) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 3 * k), JoinEight(source + 4 * k, join));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 3 * k + 24), JoinEight(source + 4 * k + 32, join));
    }
    return Plain32EightsFrom(k, out, source, count);
}
