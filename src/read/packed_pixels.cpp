#include "read/packed_pixels.h"

#include <emmintrin.h>

#include <cstring>

namespace {

// The eight indices of each possible 1-bit source byte, leftmost pixel (bit 7) first.
struct BitExpansion {
    uint8_t pixels[256][8];
};

constexpr BitExpansion MakeBitExpansion()
{
    BitExpansion table{};
    for (int value = 0; value < 256; ++value)
        for (int k = 0; k < 8; ++k)
            table.pixels[value][k] = static_cast<uint8_t>((value >> (7 - k)) & 1);
    return table;
}

constexpr BitExpansion kBitExpansion = MakeBitExpansion();

} // namespace

void UnpackBits(uint8_t *out, const uint8_t *source, uint32_t count)
{
    const uint32_t wholeBytes = count / 8;
    for (uint32_t j = 0; j < wholeBytes; ++j)
        std::memcpy(out + 8 * j, kBitExpansion.pixels[source[j]], 8);
    if (count % 8 != 0)
        std::memcpy(out + 8 * wholeBytes, kBitExpansion.pixels[source[wholeBytes]], count % 8);
}

void UnpackNibbles(uint8_t *out, const uint8_t *source, uint32_t count)
{
    const uint32_t wholeBytes = count / 2;
    const __m128i lowNibbles = _mm_set1_epi8(0x0F);
    uint32_t j = 0;
    // Sixteen source bytes at a time: the high and the low nibbles, interleaved.
    for (; j + 16 <= wholeBytes; j += 16) {
        const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + j));
        const __m128i right = _mm_and_si128(packed, lowNibbles);
        const __m128i left = _mm_and_si128(_mm_srli_epi16(packed, 4), lowNibbles);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * j), _mm_unpacklo_epi8(left, right));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * j + 16), _mm_unpackhi_epi8(left, right));
    }
    for (; j < wholeBytes; ++j) {
        out[2 * j] = source[j] >> 4;
        out[2 * j + 1] = source[j] & 0x0F;
    }
    if (count % 2 != 0)
        out[count - 1] = source[wholeBytes] >> 4;
}
