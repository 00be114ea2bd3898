#include "pixels/pixel_layouts.h"

#include <cstring>

#include "bmp/unaligned.h"
#include "pixels/bgr_rows.h"
#include "pixels/conversion_kernels.h"
#include "pixels/packing_kernels.h"

namespace {

using Kernel = uint32_t (*)(uint8_t *out, const uint8_t *in, uint32_t count);

inline uint32_t Load16(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

// Reading: the field of `Mask` moved to the top of output byte `Byte`, its low bits 0.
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
template <ChannelMasks Masks>
inline uint32_t BgrOf(uint32_t v)
{
    return ToTopOfByte<Masks.blue, 0>(v) | ToTopOfByte<Masks.green, 1>(v) | ToTopOfByte<Masks.red, 2>(v);
}

template <ChannelMasks Masks>
inline uint32_t BgrOf16(const uint8_t *p)
{
    return BgrOf<Masks>(Load16(p));
}

// The row's leading pixels through the kernel; the pixels it leaves (and the whole row without
// one, at the baseline) through the scalar loop.
template <Kernel kKernel, int32_t BytesPerPixel, uint32_t (*BgrOfPixel)(const uint8_t *)>
void ConvertRow(const MaskTables &, uint8_t *out, const uint8_t *source, uint32_t count)
{
    const uint32_t done = kKernel != nullptr ? kKernel(out, source, count) : 0;
    if (done < count)
        StorePixels<BytesPerPixel>(out + 3 * done, source + BytesPerPixel * done, count - done, BgrOfPixel);
}

using Conversions = std::array<PixelConversion, kKernelLevels>;
using Packings = std::array<PixelPacking, kKernelLevels>;

// A layout's conversion at each level: the kernel of the level first.
template <int32_t BytesPerPixel, uint32_t (*BgrOfPixel)(const uint8_t *), Kernel kSsse3, Kernel kAvx2, Kernel kAvx512>
constexpr Conversions ConversionsOf()
{
    return {ConvertRow<nullptr, BytesPerPixel, BgrOfPixel>, ConvertRow<kSsse3, BytesPerPixel, BgrOfPixel>,
            ConvertRow<kAvx2, BytesPerPixel, BgrOfPixel>, ConvertRow<kAvx512, BytesPerPixel, BgrOfPixel>};
}

// Writing: the top bits of an 8-bit channel in the field of `Mask`.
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

// A blue, green, red pixel as a 16-bit value of the layout.
template <ChannelMasks Masks>
inline uint16_t PackPixel(const uint8_t *p)
{
    return static_cast<uint16_t>(InField<Masks.red>(p[2]) | InField<Masks.green>(p[1]) | InField<Masks.blue>(p[0]));
}

template <Kernel kKernel, ChannelMasks Masks>
void PackRow16(uint8_t *out, const uint8_t *in, int32_t width)
{
    const uint32_t count = static_cast<uint32_t>(width);
    const uint32_t done = kKernel != nullptr ? kKernel(out, in, count) : 0;
    out += 2 * done;
    in += 3 * done;
    for (uint32_t k = done; k < count; ++k, in += 3, out += 2) {
        const uint16_t pixel = PackPixel<Masks>(in);
        std::memcpy(out, &pixel, sizeof pixel);
    }
}

template <ChannelMasks Masks, Kernel kSsse3, Kernel kAvx2, Kernel kAvx512>
constexpr Packings Packings16()
{
    return {PackRow16<nullptr, Masks>, PackRow16<kSsse3, Masks>, PackRow16<kAvx2, Masks>, PackRow16<kAvx512, Masks>};
}

// 8-8-8 pixels: four input bytes at a time, the fourth (the next pixel's blue) masked off; the
// last pixel is taken byte by byte, since nothing beyond it may be read.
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

template <Kernel kSsse3, Kernel kAvx2, Kernel kAvx512>
constexpr Packings Expansions32()
{
    return {Expand32From, Expand32Row<kSsse3>, Expand32Row<kAvx2>, Expand32Row<kAvx512>};
}

constexpr const BmpPixelLayout &k555 = FileLayout(16, 0);
constexpr const BmpPixelLayout &k565 = FileLayout(16, Layout565);
constexpr const BmpPixelLayout &k444 = FileLayout(16, Layout444);
constexpr const BmpPixelLayout &k888 = FileLayout(32, 0);

// 4-4-4 pixels have no kernels of their own for reading: they are read through tables.
constexpr PixelLayout kPixelLayouts[] = {
    {"5-5-5", &k555, ConversionsOf<2, BgrOf16<MasksOf(k555)>, Convert555Ssse3, Convert555Avx2, Convert555Avx512>(),
     Packings16<MasksOf(k555), Pack555Ssse3, Pack555Avx2, Pack555Avx512>()},
    {"5-6-5", &k565, ConversionsOf<2, BgrOf16<MasksOf(k565)>, Convert565Ssse3, Convert565Avx2, Convert565Avx512>(),
     Packings16<MasksOf(k565), Pack565Ssse3, Pack565Avx2, Pack565Avx512>()},
    {"4-4-4", &k444, {}, Packings16<MasksOf(k444), Pack444Ssse3, Pack444Avx2, Pack444Avx512>()},
    {"8-8-8", &k888, ConversionsOf<4, Load32, ConvertPlain32Ssse3, ConvertPlain32Avx2, ConvertPlain32Avx512>(),
     Expansions32<Expand32Ssse3, Expand32Avx2, Expand32Avx512>()},
};

// Every row of the host interface's table has its row here, in the same place: a layout added
// there does not build until it has its conversions and packings.
constexpr bool RowsFollowTheInterface()
{
    if (std::size(kPixelLayouts) != std::size(BmpPixelLayouts))
        return false;
    for (size_t i = 0; i < std::size(kPixelLayouts); ++i)
        if (kPixelLayouts[i].file != &BmpPixelLayouts[i])
            return false;
    return true;
}
static_assert(RowsFollowTheInterface());

} // namespace

std::span<const PixelLayout> PixelLayouts()
{
    return kPixelLayouts;
}

const PixelLayout *PixelLayoutOfFile(int32_t depth, int32_t compression, const ChannelMasks &stored)
{
    for (const PixelLayout &layout : kPixelLayouts) {
        const BmpPixelLayout &file = *layout.file;
        if (file.depth == depth && (compression == BI_BITFIELDS ? MasksOf(file) == stored : file.compression == BI_RGB))
            return &layout;
    }
    return nullptr;
}
