#include "write/packing_kernels.h"

#include <immintrin.h>

#include <cstring>

#include "processor/kernel_targets.h"
#include "processor/streaming_stores.h"

namespace {

SSSE3_KERNEL inline __m128i Load128(const uint8_t *in)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
}

// Each 8-byte group reversed, so that a byte mask takes the group's first byte as its top bit.
constexpr char kReverseEights[16] = {7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8};

// The low bits of sixteen input bytes, input byte 8j of each group as bit 7 of byte j: the group
// reversed, each byte's low bit moved to its top (within 16-bit lanes: the bits that cross into
// the next byte land below its top bit) and gathered.
SSSE3_KERNEL inline uint32_t GatherSixteenBits(const uint8_t *in, __m128i reverse)
{
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(_mm_shuffle_epi8(Load128(in), reverse), 7)));
}

AVX2_KERNEL inline uint32_t GatherThirtyTwoBits(const uint8_t *in, __m256i reverse)
{
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(_mm256_shuffle_epi8(bytes, reverse), 7)));
}

inline void Store32(uint8_t *out, uint32_t value)
{
    std::memcpy(out, &value, sizeof value);
}

// Sixteen output bytes, one in each 16-bit lane, from 32 input bytes: their low nibbles, each
// pair's first as the high one (one multiply-add of each lane's two bytes by 16 and 1).
AVX2_KERNEL inline __m256i PairsOf(const uint8_t *in)
{
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
    return _mm256_maddubs_epi16(_mm256_and_si256(bytes, _mm256_set1_epi8(0x0F)), _mm256_set1_epi16(0x0110));
}

} // namespace

// 32 input bytes make 4 output bytes, stored as one.
SSSE3_KERNEL uint32_t PackBitsSsse3(uint8_t *out, const uint8_t *in, uint32_t count)
{
    const __m128i reverse = Load128(reinterpret_cast<const uint8_t *>(kReverseEights));
    uint32_t j = 0;
    for (; j + 4 <= count; j += 4)
        Store32(out + j, GatherSixteenBits(in + 8 * j, reverse) | GatherSixteenBits(in + 8 * j + 16, reverse) << 16);
    return j;
}

AVX2_KERNEL uint32_t PackBitsAvx2(uint8_t *out, const uint8_t *in, uint32_t count)
{
    const __m256i reverse = _mm256_broadcastsi128_si256(Load128(reinterpret_cast<const uint8_t *>(kReverseEights)));
    uint32_t j = 0;
    for (; j + 8 <= count; j += 8) {
        Store32(out + j, GatherThirtyTwoBits(in + 8 * j, reverse));
        Store32(out + j + 4, GatherThirtyTwoBits(in + 8 * j + 32, reverse));
    }
    return j;
}

// 64 input bytes make 32 output bytes: the pairs of each 32 input bytes, packed to bytes within
// the halves of a register, leave its 8-byte quarters in the order 0, 2, 1, 3.
AVX2_KERNEL inline __m256i PackThirtyTwoPairs(const uint8_t *in)
{
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(PairsOf(in), PairsOf(in + 32)), 0xD8);
}

AVX2_KERNEL uint32_t PackNibblesAvx2(uint8_t *out, const uint8_t *in, uint32_t count)
{
    uint32_t j = 0;
    for (; j + 32 <= count; j += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + j), PackThirtyTwoPairs(in + 2 * j));
    return j;
}

// The same stored past the cache as two 16-byte halves, out being 16-byte aligned.
AVX2_KERNEL uint32_t PackNibblesStreamedAvx2(uint8_t *out, const uint8_t *in, uint32_t count)
{
    uint32_t j = 0;
    for (; j + 32 <= count; j += 32) {
        const __m256i packed = PackThirtyTwoPairs(in + 2 * j);
        StreamStore(out + j, _mm256_castsi256_si128(packed));
        StreamStore(out + j + 16, _mm256_extracti128_si256(packed, 1));
    }
    return j;
}
