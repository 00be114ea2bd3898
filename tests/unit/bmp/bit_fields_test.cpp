// What the reader and the writer derive from bit fields: the shifts and scales of any masks,
// and the arrangement a file's depth, compression and masks come to, which both directions
// classify by.
#include <cstring>

#include <gtest/gtest.h>

#include "bmp/bit_fields.h"
#include "bmp/bitmap_file.h"
#include "mask_fields_check.h"

namespace {

TEST(BitFieldsTest, AnalyzeMasksGivesShiftsAndScales)
{
    struct Case {
        int32_t depth;
        uint32_t masks[3];
        MaskFields expected;
    };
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

// Only exact masks at their own depth are a known arrangement; BI_RGB files have the implied
// one whatever masks are at hand, and depths without bit fields none.
TEST(BitFieldsTest, FilesClassifyByDepthCompressionAndMasks)
{
    struct Case {
        const char *name;
        int32_t depth;
        int32_t compression;
        ChannelMasks stored;
        BitFields expected;
    };
    const ChannelMasks rgb565 = {0xF800, 0x07E0, 0x001F};
    const ChannelMasks rgb888 = {0xFF0000, 0xFF00, 0xFF};
    const Case cases[] = {
        {"16-bit BI_RGB", 16, BI_RGB, rgb565, BitFields::Rgb555},
        {"32-bit BI_RGB", 32, BI_RGB, {}, BitFields::Rgb888},
        {"5-5-5 stored", 16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}, BitFields::Rgb555},
        {"5-6-5 stored", 16, BI_BITFIELDS, rgb565, BitFields::Rgb565},
        {"4-4-4 stored", 16, BI_BITFIELDS, {0x0F00, 0x00F0, 0x000F}, BitFields::Rgb444},
        {"8-8-8 stored", 32, BI_BITFIELDS, rgb888, BitFields::Rgb888},
        {"5-6-5 masks at 32 bits", 32, BI_BITFIELDS, rgb565, BitFields::Other},
        {"8-8-8 masks at 16 bits", 16, BI_BITFIELDS, rgb888, BitFields::Other},
        {"red and blue swapped", 16, BI_BITFIELDS, {0x001F, 0x07E0, 0xF800}, BitFields::Other},
        {"24 bits", 24, BI_BITFIELDS, rgb888, BitFields::Other},
        {"8 bits", 8, BI_RGB, {}, BitFields::Other},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BitFieldsOfFile(c.depth, c.compression, c.stored), c.expected) << c.name;
}

} // namespace
