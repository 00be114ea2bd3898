#include "read/masked_pixels.h"

#include <cstring>

#include "bmp/bit_fields.h"
#include "bmp/unaligned.h"
#include "processor/kernel_level.h"
#include "read/masked_kernels.h"

namespace {

uint32_t ChannelBits(uint32_t value, uint32_t mask, int32_t shift, int32_t scale)
{
    if (shift >= 32)
        return 0; // empty mask
    const uint32_t channel = (value & mask) >> shift;
    // A mask wider than 8 bits keeps its 8 most significant bits.
    return scale >= 0 ? ((channel & 0xFF) << scale) & 0xFF : (channel >> -scale) & 0xFF;
}

// Every pixel but the last is stored as 4 bytes, the fourth overwritten by the next pixel; the
// last stores exactly its 3, so nothing is written past the row.
template <int32_t BytesPerPixel, typename PixelToBgr>
void StorePixels(uint8_t *out, const uint8_t *source, uint32_t count, PixelToBgr bgrOf)
{
    if (count == 0)
        return;
    const uint8_t *last = source + BytesPerPixel * (count - 1);
    for (; source < last; source += BytesPerPixel, out += 3) {
        const uint32_t bgr = bgrOf(source);
        std::memcpy(out, &bgr, 4);
    }
    const uint32_t bgr = bgrOf(source);
    std::memcpy(out, &bgr, 3);
}

inline uint32_t Load16(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

// The field of `Mask` moved to the top of output byte `Byte`, its low bits 0.
template <uint32_t Mask, int Byte>
inline uint32_t ToTopOfByte(uint32_t v)
{
    constexpr FieldBits field = FieldOf(Mask);
    constexpr int up = 8 * Byte + 8 - field.low - field.bits;
    if constexpr (up >= 0)
        return v << up & Mask << up;
    else
        return v >> -up & Mask >> -up;
}

// Each channel's bits moved to the top of its output byte: blue | green << 8 | red << 16.
template <BitFields Fields>
inline uint32_t BgrOf(uint32_t v)
{
    constexpr ChannelMasks masks = MasksOf(Fields);
    return ToTopOfByte<masks.blue, 0>(v) | ToTopOfByte<masks.green, 1>(v) | ToTopOfByte<masks.red, 2>(v);
}

inline uint32_t Bgr555Of(const uint8_t *p)
{
    return BgrOf<BitFields::Rgb555>(Load16(p));
}

inline uint32_t Bgr565Of(const uint8_t *p)
{
    return BgrOf<BitFields::Rgb565>(Load16(p));
}

using Kernel = uint32_t (*)(uint8_t *out, const uint8_t *source, uint32_t count);

// The row's leading pixels through the kernel; the pixels it leaves (and the whole row without
// one, at the baseline) through the scalar loop.
template <Kernel kKernel, int32_t BytesPerPixel, uint32_t (*BgrOfPixel)(const uint8_t *)>
void ConvertRow(const MaskTables &, uint8_t *out, const uint8_t *source, uint32_t count)
{
    const uint32_t done = kKernel != nullptr ? kKernel(out, source, count) : 0;
    if (done < count)
        StorePixels<BytesPerPixel>(out + 3 * done, source + BytesPerPixel * done, count - done, BgrOfPixel);
}

// An arrangement's row at each level: the kernel of the level first.
template <int32_t BytesPerPixel, uint32_t (*BgrOfPixel)(const uint8_t *), Kernel kSsse3, Kernel kAvx2, Kernel kAvx512>
MaskedConversion ConversionAtLevel()
{
    const MaskedConversion faster = KernelFor<MaskedConversion>(ConvertRow<kSsse3, BytesPerPixel, BgrOfPixel>,
                                                                ConvertRow<kAvx2, BytesPerPixel, BgrOfPixel>,
                                                                ConvertRow<kAvx512, BytesPerPixel, BgrOfPixel>);
    return faster != nullptr ? faster : ConvertRow<nullptr, BytesPerPixel, BgrOfPixel>;
}

void ConvertThroughTables16(const MaskTables &t, uint8_t *out, const uint8_t *source, uint32_t count)
{
    StorePixels<2>(out, source, count, [&](const uint8_t *p) { return t.bytes[0][p[0]] | t.bytes[1][p[1]]; });
}

void ConvertThroughTables32(const MaskTables &t, uint8_t *out, const uint8_t *source, uint32_t count)
{
    StorePixels<4>(out, source, count, [&](const uint8_t *p) {
        return t.bytes[0][p[0]] | t.bytes[1][p[1]] | t.bytes[2][p[2]] | t.bytes[3][p[3]];
    });
}

} // namespace

void BuildMaskTables(const MaskFields &m, int32_t bytesPerPixel, MaskTables *tables)
{
    for (int32_t j = 0; j < bytesPerPixel; ++j) {
        for (uint32_t v = 0; v < 256; ++v) {
            const uint32_t value = v << (8 * j);
            tables->bytes[j][v] = ChannelBits(value, m.blueMask, m.blueShift, m.blueScale) |
                                  ChannelBits(value, m.greenMask, m.greenShift, m.greenScale) << 8 |
                                  ChannelBits(value, m.redMask, m.redShift, m.redScale) << 16;
        }
    }
}

MaskedConversion MaskedConversionFor(BitFields fields, int32_t bytesPerPixel)
{
    switch (fields) {
    case BitFields::Rgb555:
        return ConversionAtLevel<2, Bgr555Of, Convert555Ssse3, Convert555Avx2, Convert555Avx512>();
    case BitFields::Rgb565:
        return ConversionAtLevel<2, Bgr565Of, Convert565Ssse3, Convert565Avx2, Convert565Avx512>();
    case BitFields::Rgb888:
        return ConversionAtLevel<4, Load32, ConvertPlain32Ssse3, ConvertPlain32Avx2, ConvertPlain32Avx512>();
    default:
        return bytesPerPixel == 2 ? ConvertThroughTables16 : ConvertThroughTables32;
    }
}
