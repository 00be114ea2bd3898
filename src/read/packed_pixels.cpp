#include "read/packed_pixels.h"

#include <emmintrin.h>

#include <cstring>

#include "processor/kernel_level.h"
#include "processor/streaming_stores.h"
#include "read/packed_kernels.h"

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

inline uint8_t NibbleAt(const uint8_t *source, uint32_t i)
{
    return i % 2 != 0 ? source[i / 2] & 0x0F : source[i / 2] >> 4;
}

// Pixels first to last - 1, one at a time.
void UnpackNibblesFrom(uint8_t *out, const uint8_t *source, uint32_t first, uint32_t last)
{
    for (uint32_t i = first; i < last; ++i)
        out[i] = NibbleAt(source, i);
}

// The 32 pixels of sixteen source bytes as two registers of sixteen: the high and the low
// nibbles, interleaved.
inline void SplitNibbles(const uint8_t *source, __m128i *first, __m128i *second)
{
    const __m128i lowNibbles = _mm_set1_epi8(0x0F);
    const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source));
    const __m128i right = _mm_and_si128(packed, lowNibbles);
    const __m128i left = _mm_and_si128(_mm_srli_epi16(packed, 4), lowNibbles);
    *first = _mm_unpacklo_epi8(left, right);
    *second = _mm_unpackhi_epi8(left, right);
}

using Kernel = uint32_t (*)(uint8_t *out, const uint8_t *source, uint32_t count);

// The pixels the kernel of the processor's level did not unpack.
uint32_t PixelsDone(Kernel kernel, uint8_t *out, const uint8_t *source, uint32_t count)
{
    return kernel != nullptr ? kernel(out, source, count) : 0;
}

} // namespace

// From a multiple of 8 pixels on, the kernel having done the leading whole blocks.
void UnpackBits(uint8_t *out, const uint8_t *source, uint32_t count)
{
    const uint32_t done = PixelsDone(KernelFor<Kernel>(UnpackBitsSsse3, UnpackBitsAvx2), out, source, count);
    const uint32_t wholeBytes = count / 8;
    for (uint32_t j = done / 8; j < wholeBytes; ++j)
        std::memcpy(out + 8 * j, kBitExpansion.pixels[source[j]], 8);
    if (count % 8 != 0)
        std::memcpy(out + 8 * wholeBytes, kBitExpansion.pixels[source[wholeBytes]], count % 8);
}

// At AVX2 its kernel does the leading blocks of 64 pixels; sixteen source bytes at a time
// (an even number of pixels done) at the others.
void UnpackNibbles(uint8_t *out, const uint8_t *source, uint32_t count)
{
    const uint32_t wholeBytes = count / 2;
    uint32_t j = PixelsDone(KernelFor<Kernel>(nullptr, UnpackNibblesAvx2), out, source, count) / 2;
    for (; j + 16 <= wholeBytes; j += 16) {
        __m128i first, second;
        SplitNibbles(source + j, &first, &second);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * j), first);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * j + 16), second);
    }
    UnpackNibblesFrom(out, source, 2 * j, count);
}

void UnpackNibblesStreamed(uint8_t *out, const uint8_t *source, uint32_t count)
{
    const uint32_t sourceBytes = count / 2 + count % 2;
    const uint32_t head = BytesToAlignment(out);
    uint32_t i = head < count ? head : count;
    UnpackNibblesFrom(out, source, 0, i);
    __m128i first, second;
    if (i % 2 == 0) {
        for (; i + 32 <= count && i / 2 + 16 <= sourceBytes; i += 32) {
            SplitNibbles(source + i / 2, &first, &second);
            StreamStore(out + i, first);
            StreamStore(out + i + 16, second);
        }
    } else {
        // Pixel i is the low nibble of a source byte: the sixteen pixels from the one before it,
        // shifted on by one pixel, take their last from the next sixteen.
        for (; i + 16 <= count && (i - 1) / 2 + 16 <= sourceBytes; i += 16) {
            SplitNibbles(source + (i - 1) / 2, &first, &second);
            StreamStore(out + i, _mm_or_si128(_mm_srli_si128(first, 1), _mm_slli_si128(second, 15)));
        }
    }
    UnpackNibblesFrom(out, source, i, count);
    StoreFence();
}
