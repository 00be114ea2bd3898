// The pixel layouts' table: the layout a file's depth, compression and masks come to, which
// both directions classify by.
#include <string>

#include <gtest/gtest.h>

#include "bmp/bitmap_file.h"
#include "pixels/pixel_layouts.h"

namespace {

std::string NameOf(const char *name)
{
    return name != nullptr ? name : "none";
}

std::string NameOf(const PixelLayout *layout)
{
    return NameOf(layout != nullptr ? layout->name : nullptr);
}

// Only exact masks at their own depth are a known layout; BI_RGB files have the implied one
// whatever masks are at hand, and depths without bit fields none.
TEST(PixelLayoutsTest, FilesClassifyByDepthCompressionAndMasks)
{
    struct Case {
        const char *name;
        int32_t depth;
        int32_t compression;
        ChannelMasks stored;
        const char *expected; // the layout's name, or nullptr for none
    };
    const ChannelMasks rgb565 = {0xF800, 0x07E0, 0x001F};
    const ChannelMasks rgb888 = {0xFF0000, 0xFF00, 0xFF};
    const Case cases[] = {
        {"16-bit BI_RGB", 16, BI_RGB, rgb565, "5-5-5"},
        {"32-bit BI_RGB", 32, BI_RGB, {}, "8-8-8"},
        {"5-5-5 stored", 16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}, "5-5-5"},
        {"5-6-5 stored", 16, BI_BITFIELDS, rgb565, "5-6-5"},
        {"4-4-4 stored", 16, BI_BITFIELDS, {0x0F00, 0x00F0, 0x000F}, "4-4-4"},
        {"8-8-8 stored", 32, BI_BITFIELDS, rgb888, "8-8-8"},
        {"5-6-5 masks at 32 bits", 32, BI_BITFIELDS, rgb565, nullptr},
        {"8-8-8 masks at 16 bits", 16, BI_BITFIELDS, rgb888, nullptr},
        {"red and blue swapped", 16, BI_BITFIELDS, {0x001F, 0x07E0, 0xF800}, nullptr},
        {"24 bits", 24, BI_BITFIELDS, rgb888, nullptr},
        {"8 bits", 8, BI_RGB, {}, nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NameOf(PixelLayoutOfFile(c.depth, c.compression, c.stored)), NameOf(c.expected)) << c.name;
}

} // namespace
