// Bit fields of 16- and 32-bit pixels: a pixel's masks, and what the reader and the writer derive
// from them.
#pragma once

#include <bit>
#include <cstdint>

#include "bmpplug.h"

// A pixel's red, green and blue masks.
struct ChannelMasks {
    uint32_t red;
    uint32_t green;
    uint32_t blue;

    constexpr bool operator==(const ChannelMasks &) const = default;
};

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
    return {masks.red, masks.green,  masks.blue,     red.low,      green.low,
            blue.low,  8 - red.bits, 8 - green.bits, 8 - blue.bits};
}

// The writer's packing of 8-bit channels into the masks.
constexpr MaskFields PackingOf(const ChannelMasks &masks)
{
    const MaskFields r = ReadingFieldsOf(masks);
    return {r.redMask,   r.greenMask, r.blueMask,   r.redScale, r.greenScale,
            r.blueScale, r.redShift,  r.greenShift, r.blueShift};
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
