// Bit fields of 16- and 32-bit pixels: the masks a file stores or implies, the arrangements of
// them the module converts with shifts, and what the reader and the writer derive from masks.
#pragma once

#include <bit>
#include <cstdint>

#include "bmp/bitmap_file.h"
#include "bmpplug.h"

// A pixel's red, green and blue masks.
struct ChannelMasks {
    uint32_t red;
    uint32_t green;
    uint32_t blue;

    constexpr bool operator==(const ChannelMasks &) const = default;
};

// The arrangements of bit fields that are read or written with shifts (and byte shuffles where
// the processor has them). Reading converts any other masks through tables; writing makes only
// these.
enum class BitFields { Rgb555, Rgb565, Rgb444, Rgb888, Other };

struct KnownBitFields {
    BitFields fields;
    int32_t bytesPerPixel;
    ChannelMasks masks;
};

// 5-5-5 and 8-8-8 are what 16- and 32-bit BI_RGB files imply; 5-6-5 and 4-4-4 are written as
// BI_BITFIELDS, for the WriteOptions layouts BmpWriteLayoutOf (bmpplug.h) maps onto their masks.
// A new arrangement is a row here, the kernels that convert it, and a layout in bmpplug.h.
constexpr KnownBitFields kKnownBitFields[] = {
    {BitFields::Rgb555, 2, {Mask555Red, Mask555Green, Mask555Blue}},
    {BitFields::Rgb565, 2, {Mask565Red, Mask565Green, Mask565Blue}},
    {BitFields::Rgb444, 2, {Mask444Red, Mask444Green, Mask444Blue}},
    {BitFields::Rgb888, 4, {0xFF0000, 0x00FF00, 0x0000FF}},
};

constexpr ChannelMasks MasksOf(BitFields fields)
{
    for (const KnownBitFields &known : kKnownBitFields)
        if (known.fields == fields)
            return known.masks;
    return {0, 0, 0};
}

constexpr BitFields BitFieldsOf(const ChannelMasks &masks, int32_t bytesPerPixel)
{
    for (const KnownBitFields &known : kKnownBitFields)
        if (known.bytesPerPixel == bytesPerPixel && known.masks == masks)
            return known.fields;
    return BitFields::Other;
}

// What a file of this depth stores without BI_BITFIELDS.
constexpr BitFields ImpliedBitFields(int32_t depth)
{
    return depth == 16 ? BitFields::Rgb555 : depth == 32 ? BitFields::Rgb888 : BitFields::Other;
}

// The arrangement of a file's pixels, from the masks it stores (BI_BITFIELDS) or implies; Other
// at depths without bit fields. Reading and writing tell the arrangements apart by this alone.
constexpr BitFields BitFieldsOfFile(int32_t depth, int32_t compression, const ChannelMasks &stored)
{
    if (depth != 16 && depth != 32)
        return BitFields::Other;
    return compression == BI_BITFIELDS ? BitFieldsOf(stored, depth / 8) : ImpliedBitFields(depth);
}

// The field of `mask` as the bits it covers: `low` is its lowest bit, `bits` their number.
struct FieldBits {
    int low;
    int bits;
};

constexpr FieldBits FieldOf(uint32_t mask)
{
    return {std::countr_zero(mask), std::popcount(mask)};
}

// Red, green and blue masks with a shift and a scale per channel. Reading, the shift is the
// right shift that brings a masked channel down and the scale the left shift that widens it to
// 8 bits (negative for masks wider than 8 bits). Writing, the two are swapped: the 8-bit
// channel is shifted right by `shift`, then left by `scale` into its place.
struct MaskFields {
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;
    int32_t redShift;
    int32_t greenShift;
    int32_t blueShift;
    int32_t redScale;
    int32_t greenScale;
    int32_t blueScale;
};

BMP_CHECK_SIZE(MaskFields, 36);

constexpr ChannelMasks MasksIn(const MaskFields &m)
{
    return {m.redMask, m.greenMask, m.blueMask};
}

// The reader's shifts and scales of the red, green and blue masks.
constexpr MaskFields ReadingFieldsOf(const ChannelMasks &masks)
{
    const FieldBits red = FieldOf(masks.red), green = FieldOf(masks.green), blue = FieldOf(masks.blue);
    // An empty mask has a shift of 32 and a scale of 8.
    return {masks.red, masks.green,    masks.blue,    red.low,       green.low,
            blue.low,  8 - red.bits, 8 - green.bits, 8 - blue.bits};
}

// The writer's packing of 8-bit channels into the masks.
constexpr MaskFields PackingOf(const ChannelMasks &masks)
{
    const MaskFields r = ReadingFieldsOf(masks);
    return {r.redMask,  r.greenMask,  r.blueMask,  r.redScale, r.greenScale,
            r.blueScale, r.redShift, r.greenShift, r.blueShift};
}

// Turns the red, green and blue masks into the reader's shifts and scales. Returns 0, changing
// nothing, when masks is null or depth is neither 16 nor 32.
inline int32_t AnalyzeMasks(int32_t depth, const uint32_t *masks, MaskFields *out)
{
    if (masks == nullptr || (depth != 16 && depth != 32))
        return 0;
    *out = ReadingFieldsOf({masks[0], masks[1], masks[2]});
    return 1;
}

// Per byte of the pixel value, what each of its 256 values contributes to the reader's output.
// A channel's mask, right shift and 8-bit scaling act on each bit on its own, so a pixel's output
// is the OR of its bytes' contributions: blue | green << 8 | red << 16. Built once per file for
// the masks no shifts convert.
struct MaskTables {
    uint32_t bytes[4][256];
};
