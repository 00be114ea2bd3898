// Bit fields of 16- and 32-bit pixels: the masks a file stores or implies, and what the reader
// and the writer derive from them.
#pragma once

#include <bit>
#include <cstdint>

#include "bmpplug.h"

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

// Red, green, blue masks of the layouts the module knows. 5-5-5 and 8-8-8 are what 16- and
// 32-bit BI_RGB files imply; 5-6-5 and 4-4-4 are written as BI_BITFIELDS.
constexpr uint32_t kRgb555Masks[3] = {0x7C00, 0x03E0, 0x001F};
constexpr uint32_t kRgb565Masks[3] = {0xF800, 0x07E0, 0x001F};
constexpr uint32_t kRgb444Masks[3] = {0x0F00, 0x00F0, 0x000F};
constexpr uint32_t kRgb888Masks[3] = {0xFF0000, 0xFF00, 0xFF};

// The reader's shifts and scales of the red, green and blue masks.
constexpr MaskFields ReadingFieldsOf(const uint32_t *masks)
{
    const uint32_t red = masks[0], green = masks[1], blue = masks[2];
    return {red,
            green,
            blue,
            std::countr_zero(red), // 32 for an empty mask
            std::countr_zero(green),
            std::countr_zero(blue),
            8 - std::popcount(red),
            8 - std::popcount(green),
            8 - std::popcount(blue)};
}

// The writer's packing of 8-bit channels into the masks.
constexpr MaskFields PackingOf(const uint32_t *masks)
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
    *out = ReadingFieldsOf(masks);
    return 1;
}
