// The header's write-layout helper against the file BeginWrite and WriteHeader make: the header
// written, as the stored-file helper reads it back, is the layout the helper gave, the request
// being the host's WriteDesc and WriteOptions alone.
#include <optional>
#include <string>

#include "write_decisions.h"
#include "write_session.h"

namespace {

std::vector<uint32_t> Fields(const BmpWriteLayout &layout)
{
    return {static_cast<uint32_t>(layout.depth),
            static_cast<uint32_t>(layout.compression),
            static_cast<uint32_t>(layout.layout16),
            static_cast<uint32_t>(layout.topDown),
            layout.masks[0],
            layout.masks[1],
            layout.masks[2]};
}

// The layout value of the pixel layout whose masks a BI_BITFIELDS file stores; 0 for any other
// file.
int32_t LayoutValueOf(const BmpStoredFile &stored)
{
    for (const BmpPixelLayout &row : BmpPixelLayouts)
        if (stored.compression == BI_BITFIELDS && row.compression == BI_BITFIELDS && row.depth == stored.bitCount &&
            row.masks[0] == stored.masks[0] && row.masks[1] == stored.masks[1] && row.masks[2] == stored.masks[2])
            return row.layout;
    return 0;
}

// What the header written says of the layout, in the helper's terms.
std::vector<uint32_t> WrittenLayout(const std::vector<uint8_t> &file)
{
    BmpStoredFile stored;
    EXPECT_EQ(BmpDescribeStoredFile(file.data(), file.size(), &stored), BmpStoredWhole);
    return {stored.bitCount,
            stored.compression,
            static_cast<uint32_t>(LayoutValueOf(stored)),
            stored.rowOrder == RowOrderTopDown ? 1u : 0u,
            stored.masks[0],
            stored.masks[1],
            stored.masks[2]};
}

class WriteLayoutTest : public PluginTest {};

TEST_F(WriteLayoutTest, IsTheLayoutOfTheFileWritten)
{
    for (const writedecisions::Decision &c : writedecisions::kDecisions) {
        SCOPED_TRACE(c.name);
        const std::optional<WriteOptions> options = writedecisions::OptionsOf(c.request);
        const WriteDesc desc = writedecisions::DescOf(c.request, 2, options);
        BmpWriteLayout layout;
        ASSERT_EQ(BmpWriteLayoutOf(&desc, 0, &layout), 1);
        EXPECT_EQ(Fields(layout), Fields(c.layout));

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
