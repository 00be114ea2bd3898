#include "write/pixel_packing.h"

#include <emmintrin.h>

#include <cstring>

#include "bmp/unaligned.h"
#include "processor/kernel_level.h"
#include "processor/streaming_stores.h"
#include "write/packing_kernels.h"

namespace {

// Four 0/1 bytes (low bits only) to four bits, the first byte the most significant: the
// multiplier moves byte i's bit to bit 27 - i without carries between the products.
inline uint32_t GatherFourBits(uint32_t bytes)
{
    return ((bytes & 0x01010101u) * 0x08040201u) >> 24 & 0x0F;
}

using Kernel = uint32_t (*)(uint8_t *out, const uint8_t *in, uint32_t count);

inline uint8_t PackNibblePair(const uint8_t *in)
{
    return static_cast<uint8_t>((in[0] & 0x0F) << 4 | (in[1] & 0x0F));
}

// Sixteen output bytes from 32 input bytes: each 16-bit lane holds a left pixel in its low byte
// and a right pixel in its high byte, and becomes left << 4 | right.
inline __m128i PackSixteenPairs(const uint8_t *in)
{
    const __m128i lowNibbles = _mm_set1_epi8(0x0F);
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    __m128i pairs[2];
    for (int half = 0; half < 2; ++half) {
        const __m128i pixels =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16 * half)), lowNibbles);
        pairs[half] = _mm_and_si128(_mm_or_si128(_mm_slli_epi16(pixels, 4), _mm_srli_epi16(pixels, 8)), lowBytes);
    }
    return _mm_packus_epi16(pairs[0], pairs[1]);
}

// The output bytes the kernel of the processor's level did not pack.
int32_t BytesDone(Kernel kernel, uint8_t *out, const uint8_t *in, int32_t count)
{
    return kernel != nullptr && count > 0 ? static_cast<int32_t>(kernel(out, in, static_cast<uint32_t>(count))) : 0;
}

// Streamed, the output bytes up to a 16-byte boundary go one by one, the blocks past the cache.
// At AVX2 its kernel (streamed or not) does the leading blocks of 32 output bytes from there.
template <bool kStreamed>
void PackNibblesTo(uint8_t *out, const uint8_t *in, int32_t count)
{
    int32_t j = 0;
    if (kStreamed)
        for (; j < count && BytesToAlignment(out + j) != 0; ++j)
            out[j] = PackNibblePair(in + 2 * j);
    const Kernel wide = KernelFor<Kernel>(nullptr, kStreamed ? PackNibblesStreamedAvx2 : PackNibblesAvx2);
    j += BytesDone(wide, out + j, in + 2 * j, count - j);
    for (; j + 16 <= count; j += 16) {
        const __m128i packed = PackSixteenPairs(in + 2 * j);
        if (kStreamed)
            StreamStore(out + j, packed);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j), packed);
    }
    for (; j < count; ++j)
        out[j] = PackNibblePair(in + 2 * j);
}

} // namespace

void PackBits(uint8_t *out, const uint8_t *in, int32_t count)
{
    for (int32_t j = BytesDone(KernelFor<Kernel>(PackBitsSsse3, PackBitsAvx2), out, in, count); j < count; ++j)
        out[j] = static_cast<uint8_t>(GatherFourBits(Load32(in + 8 * j)) << 4 | GatherFourBits(Load32(in + 8 * j + 4)));
}

void PackNibbles(uint8_t *out, const uint8_t *in, int32_t count)
{
    PackNibblesTo<false>(out, in, count);
}

void PackNibblesStreamed(uint8_t *out, const uint8_t *in, int32_t count)
{
    PackNibblesTo<true>(out, in, count);
    StoreFence();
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
