#include "write/pixel_packing.h"

#include <emmintrin.h>

#include <cstring>

#include "bmp/bit_fields.h"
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

// The top bits of an 8-bit channel in the field of `Mask`.
template <uint32_t Mask>
inline uint32_t InField(uint8_t channel)
{
    constexpr FieldBits field = FieldOf(Mask);
    constexpr int up = field.low + field.bits - 8;
    constexpr uint32_t topBits = 0xFF00u >> field.bits & 0xFF;
    if constexpr (up >= 0)
        return static_cast<uint32_t>(channel & topBits) << up;
    else
        return static_cast<uint32_t>(channel & topBits) >> -up;
}

// A blue, green, red pixel as a 16-bit value of the arrangement.
template <BitFields Fields>
inline uint16_t PackPixel(const uint8_t *p)
{
    constexpr ChannelMasks masks = MasksOf(Fields);
    return static_cast<uint16_t>(InField<masks.red>(p[2]) | InField<masks.green>(p[1]) | InField<masks.blue>(p[0]));
}

using Kernel = uint32_t (*)(uint8_t *out, const uint8_t *in, uint32_t count);

// The leading pixels through the kernel; the pixels it leaves (and the whole row without one, at
// the baseline) through the scalar loop.
template <Kernel kKernel, BitFields Fields>
void PackRow16(uint8_t *out, const uint8_t *in, int32_t width)
{
    const uint32_t count = static_cast<uint32_t>(width);
    const uint32_t done = kKernel != nullptr ? kKernel(out, in, count) : 0;
    out += 2 * done;
    in += 3 * done;
    for (uint32_t k = done; k < count; ++k, in += 3, out += 2) {
        const uint16_t pixel = PackPixel<Fields>(in);
        std::memcpy(out, &pixel, sizeof pixel);
    }
}

template <BitFields Fields, Kernel kSsse3, Kernel kAvx2, Kernel kAvx512>
RowPacking Packing16AtLevel()
{
    const RowPacking faster =
        KernelFor<RowPacking>(PackRow16<kSsse3, Fields>, PackRow16<kAvx2, Fields>, PackRow16<kAvx512, Fields>);
    return faster != nullptr ? faster : PackRow16<nullptr, Fields>;
}

// Four input bytes at a time, the fourth (the next pixel's blue) masked off; the last pixel is
// taken byte by byte, since nothing beyond it may be read.
void Expand32From(uint8_t *out, const uint8_t *in, int32_t width)
{
    if (width <= 0)
        return;
    for (int32_t k = 0; k + 1 < width; ++k, in += 3, out += 4) {
        const uint32_t pixel = Load32(in) & 0x00FFFFFFu;
        std::memcpy(out, &pixel, sizeof pixel);
    }
    const uint8_t last[4] = {in[0], in[1], in[2], 0};
    std::memcpy(out, last, sizeof last);
}

template <Kernel kKernel>
void Expand32Row(uint8_t *out, const uint8_t *in, int32_t width)
{
    const uint32_t done = width > 0 ? kKernel(out, in, static_cast<uint32_t>(width)) : 0;
    if (done < static_cast<uint32_t>(width))
        Expand32From(out + 4 * done, in + 3 * done, width - static_cast<int32_t>(done));
}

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

RowPacking Pack16For(BitFields fields)
{
    if (fields == BitFields::Rgb555)
        return Packing16AtLevel<BitFields::Rgb555, Pack555Ssse3, Pack555Avx2, Pack555Avx512>();
    if (fields == BitFields::Rgb565)
        return Packing16AtLevel<BitFields::Rgb565, Pack565Ssse3, Pack565Avx2, Pack565Avx512>();
    return Packing16AtLevel<BitFields::Rgb444, Pack444Ssse3, Pack444Avx2, Pack444Avx512>();
}

RowPacking Expand32ForLevel()
{
    const RowPacking faster =
        KernelFor<RowPacking>(Expand32Row<Expand32Ssse3>, Expand32Row<Expand32Avx2>, Expand32Row<Expand32Avx512>);
    return faster != nullptr ? faster : Expand32From;
}
