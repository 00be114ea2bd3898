// The header's write-layout helper against the file BeginWrite and WriteHeader make: the header
// written, as the stored-file helper reads it back, is the layout the helper gave, the request
// being the host's WriteDesc and WriteOptions alone.
#include <string>

#include "write_session.h"

namespace {

struct LayoutCase {
    const char *name;
    int32_t rowBits;
    int32_t hasPalette;
    int32_t paletteCount;
    bool withOptions;
    WriteOptions options;
    BmpWriteLayout expected;
};

const LayoutCase kCases[] = {
    {"24-bit rows, no options", 24, 0, 0, false, {}, {24, 0, 0, 0, {0, 0, 0}}},
    {"8-bit rows, no options", 8, 1, 2, false, {}, {8, 0, 0, 0, {0, 0, 0}}},
    {"5-6-5", 24, 0, 0, true, Tagged(16, 1, 0, Layout565), {16, 3, Layout565, 0, {0xF800, 0x07E0, 0x001F}}},
    {"4-4-4, top-down", 24, 0, 0, true, Tagged(16, 0, 1, Layout444), {16, 3, Layout444, 1, {0x0F00, 0x00F0, 0x000F}}},
    {"5-5-5 for a layout the tag does not carry", 24, 0, 0, true, Untagged(16, 0, 1, Layout565),
     {16, 0, 0, 0, {0x7C00, 0x03E0, 0x001F}}},
    {"32-bit", 24, 0, 0, true, Tagged(32), {32, 0, 0, 0, {0xFF0000, 0xFF00, 0xFF}}},
    {"24-bit for depth 8", 24, 0, 0, true, Tagged(8, 1), {24, 0, 0, 0, {0, 0, 0}}},
    {"1-bit", 8, 1, 2, true, Tagged(1, 1), {1, 0, 0, 0, {0, 0, 0}}},
    {"RLE4 for 2 entries at depth 4", 8, 1, 2, true, Tagged(4, 1), {4, 2, 0, 0, {0, 0, 0}}},
    {"4-bit for 16 entries at depth 24", 8, 1, 16, true, Tagged(24), {4, 0, 0, 0, {0, 0, 0}}},
    {"RLE8 for grey levels at depth 1", 8, 0, 0, true, Tagged(1, 1), {8, 1, 0, 0, {0, 0, 0}}},
    {"8-bit, top-down, not compressed", 8, 1, 256, true, Tagged(8, 1, 1), {8, 0, 0, 1, {0, 0, 0}}},
};

std::vector<uint32_t> Fields(const BmpWriteLayout &layout)
{
    return {static_cast<uint32_t>(layout.depth), static_cast<uint32_t>(layout.compression),
            static_cast<uint32_t>(layout.layout16), static_cast<uint32_t>(layout.topDown),
            layout.masks[0], layout.masks[1], layout.masks[2]};
}

// What the header written says of the layout, in the helper's terms.
std::vector<uint32_t> WrittenLayout(const std::vector<uint8_t> &file)
{
    BmpStoredFile stored;
    EXPECT_EQ(BmpDescribeStoredFile(file.data(), file.size(), &stored), BmpStoredWhole);
    const bool bitFields = stored.compression == static_cast<uint32_t>(BI_BITFIELDS);
    const int32_t layout16 = !bitFields ? 0 : stored.masks[0] == Mask565Red ? Layout565 : Layout444;
    return {stored.bitCount, stored.compression, static_cast<uint32_t>(layout16),
            stored.rowOrder == RowOrderTopDown ? 1u : 0u, stored.masks[0], stored.masks[1], stored.masks[2]};
}

class WriteLayoutTest : public PluginTest {};

TEST_F(WriteLayoutTest, IsTheLayoutOfTheFileWritten)
{
    for (const LayoutCase &c : kCases) {
        SCOPED_TRACE(c.name);
        const WriteDesc desc =
            MakeDesc(c.rowBits, 5, 2, c.hasPalette, c.paletteCount, c.withOptions ? &c.options : nullptr);
        BmpWriteLayout layout;
        ASSERT_EQ(BmpWriteLayoutOf(&desc, 0, &layout), 1);
        EXPECT_EQ(Fields(layout), Fields(c.expected));

        WriteSession session;
        WriteParams params{};
        ASSERT_EQ(session.Begin(desc, &params), 1);
        ASSERT_EQ(session.Header(), 1);
        EXPECT_EQ(WrittenLayout(session.stream.data), Fields(layout));
        EXPECT_EQ(static_cast<uint64_t>(params.stride), BmpFileStride(layout.depth, desc.width));
    }
}

// The row order is each request's own: the file after a top-down one is bottom-up and may be
// compressed, and the helper gives that whatever its ignored argument says. Rows BeginWrite
// refuses have no layout.
TEST_F(WriteLayoutTest, IgnoresAnEarlierTopDownRequest)
{
    const WriteOptions topDown = Tagged(8, 0, 1), compressed = Tagged(8, 1);
    const WriteDesc first = MakeDesc(8, 5, 2, 1, 256, &topDown), second = MakeDesc(8, 5, 2, 1, 256, &compressed);
    WriteSession session;
    ASSERT_EQ(session.Begin(first), 1);
    ASSERT_EQ(session.Begin(second), 1);
    ASSERT_EQ(session.Header(), 1);
    for (const int32_t topDownBefore : {0, 1}) {
        BmpWriteLayout layout;
        ASSERT_EQ(BmpWriteLayoutOf(&second, topDownBefore, &layout), 1);
        EXPECT_EQ(WrittenLayout(session.stream.data), Fields(layout));
        EXPECT_EQ(Fields(layout), Fields({8, 1, 0, 0, {0, 0, 0}}));
    }

    const WriteDesc deep = MakeDesc(16, 5, 2);
    BmpWriteLayout layout;
    EXPECT_EQ(BmpWriteLayoutOf(&deep, 0, &layout), 0);
    EXPECT_EQ(Fields(layout), Fields({0, 0, 0, 0, {0, 0, 0}}));
}

} // namespace
