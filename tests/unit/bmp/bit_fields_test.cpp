// What the reader and the writer derive from bit fields: the shifts and scales of any masks.
#include <cstring>

#include <gtest/gtest.h>

#include "bmp/bit_fields.h"
#include "mask_fields_check.h"

namespace {

// Each case pairs three masks with the fields expected: the masks themselves, then each one's
// lowest set bit as its shift and 8 minus its count of set bits as its scale.
TEST(BitFieldsTest, AnalyzeMasksGivesShiftsAndScales)
{
    struct Case {
        int32_t depth;
        uint32_t masks[3];
        MaskFields expected;
    };
    // 0x07E0 has six bits from bit 5 up: shift 5, scale 2. 0x00F0F000 has eight set bits with a
    // gap, so its scale is 0, not the -4 its 12-bit span would give. An empty mask gives 32 and 8.
    const Case cases[] = {
        {16, {0x7C00, 0x03E0, 0x001F}, {0x7C00, 0x03E0, 0x001F, 10, 5, 0, 3, 3, 3}},
        {32, {0xFF0000, 0xFF00, 0xFF}, {0xFF0000, 0xFF00, 0xFF, 16, 8, 0, 0, 0, 0}},
        {16, {0xF800, 0x07E0, 0x001F}, {0xF800, 0x07E0, 0x001F, 11, 5, 0, 3, 2, 3}},
        {16, {0x0F00, 0x00F0, 0x000F}, {0x0F00, 0x00F0, 0x000F, 8, 4, 0, 4, 4, 4}},
        {32, {0, 0x80000000, 0xFFFFFFFF}, {0, 0x80000000, 0xFFFFFFFF, 32, 31, 0, 8, 7, -24}},
        {32, {0x00F0F000, 0x1, 0x0000FFF0}, {0x00F0F000, 0x1, 0x0000FFF0, 12, 0, 4, 0, 7, -4}},
    };
    for (const Case &c : cases) {
        MaskFields out{};
        ASSERT_EQ(AnalyzeMasks(c.depth, c.masks, &out), 1);
        EXPECT_TRUE(SameMasks(out, c.expected)) << Show(out);
    }
    MaskFields untouched;
    // A non-zero fill, so that a refused call that merely cleared the output would show too.
    std::memset(&untouched, 0x5A, sizeof untouched);
    for (int32_t depth : {8, 24, 15, 0}) {
        MaskFields out = untouched;
        EXPECT_EQ(AnalyzeMasks(depth, cases[0].masks, &out), 0) << depth;
        EXPECT_TRUE(SameMasks(out, untouched)) << depth;
    }
    MaskFields out = untouched;
    EXPECT_EQ(AnalyzeMasks(16, nullptr, &out), 0);
    EXPECT_TRUE(SameMasks(out, untouched));
}

} // namespace
