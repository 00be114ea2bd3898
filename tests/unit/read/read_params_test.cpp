// GetReadParams: the fixed record with the image size, the host's row size and the row order.
#include <cstring>

#include "bmp/bitmap_file.h"
#include "read_session.h"

namespace {

using readtest::Reader;

class ReadParamsTest : public PluginTest {
protected:
    static ReadParams ParamsOf(PlugStruct *instance)
    {
        // The size has to be set before the call, because it limits how much of the record is
        // copied.
        ReadParams params{};
        params.size = sizeof params;
        EXPECT_EQ(Table(instance).GetReadParams(instance, &params), 1);
        return params;
    }

    static ReadParams Expected(int32_t width, int32_t height, int32_t rowSize, int32_t rowOrder)
    {
        // Cleared with memset so that any padding is zero as well: the tests compare whole records
        // with memcmp, and fields not set below are expected to be 0.
        ReadParams params;
        std::memset(&params, 0, sizeof params);
        // A literal instead of sizeof, so a change to the struct's layout makes the comparison
        // fail.
        params.size = 1604;
        params.host4 = 1;
        params.host8 = 1;
        params.width = width;
        params.height = height;
        params.rowSize = rowSize;
        params.rowOrder = rowOrder;
        params.host1076 = 1;
        params.host1080 = 255;
        return params;
    }
};

// Every byte of the record, and GetReadParams neither reads the stream nor changes the instance.
TEST_F(ReadParamsTest, RecordHoldsTheImageAndItsRows)
{
    Reader reader(BuildBmp(Uncompressed(24, 100, -7, std::vector<uint8_t>(2100, 1))));
    ASSERT_EQ(reader.ReadHeader(), 1);
    // Drops the calls ReadHeader made, so the check for an empty list covers GetReadParams alone.
    reader.stream.calls.clear();
    std::vector<uint8_t> before(sizeof(PlugStruct));
    std::memcpy(before.data(), reader.instance, before.size());
    // The second call shows that the first left nothing behind that alters the answer.
    for (int call = 0; call < 2; ++call) {
        const ReadParams params = ParamsOf(reader.instance);
        // The stored height of -7 is reported as 7 with the top-down order; 100 pixels of 3 bytes
        // plus 32 make 332.
        const ReadParams expected = Expected(100, 7, 332, RowOrderTopDown);
        EXPECT_EQ(std::memcmp(&params, &expected, sizeof params), 0) << call;
    }
    EXPECT_TRUE(reader.stream.calls.empty());
    EXPECT_EQ(std::memcmp(before.data(), reader.instance, before.size()), 0);
}

// The exchanged row (1 byte per pixel up to 8 bits, 3 above) rounded up to 4 bytes, plus 32.
TEST_F(ReadParamsTest, RowSizeCountsExchangedBytes)
{
    struct Case {
        uint16_t bitCount;
        int32_t width;
        int32_t rowSize;
    };
    // A 1-bit row of 10 pixels counts 10 bytes, rounded to 12, plus 32 = 44, and two 32-bit pixels
    // count 6, not 8. The widest 24-bit case is 2147483610 bytes, rounded to 2147483612, plus 32 =
    // 2147483644, just below the int32_t limit.
    for (const Case c :
         {Case{24, 1, 36}, Case{24, 2, 40}, Case{24, 100, 332}, Case{8, 10, 44}, Case{8, 100, 132}, Case{1, 10, 44},
          Case{4, 100, 132}, Case{16, 1, 36}, Case{32, 2, 40}, Case{8, 1, 36}, Case{24, 200000000, 600000032},
          Case{8, 300000000, 300000032}, Case{24, 715827870, 2147483644}, Case{8, 2147483612, 2147483644}}) {
        Reader reader(BuildBmp(Uncompressed(c.bitCount, c.width, 1, std::vector<uint8_t>(16, 0))));
        ASSERT_EQ(reader.ReadHeader(), 1) << c.bitCount << "/" << c.width;
        EXPECT_EQ(ParamsOf(reader.instance).rowSize, c.rowSize) << c.bitCount << "/" << c.width;
    }
}

TEST_F(ReadParamsTest, RowOrderFollowsTheStoredHeight)
{
    struct Case {
        uint32_t headerSize;
        int32_t height;
        int32_t rowOrder;
    };
    // A 12-byte header holds the height as an unsigned 16-bit number, so 0xFFFF means 65535 rows
    // and not -1, and the order stays bottom-up.
    for (const Case c : {Case{40, -3, RowOrderTopDown}, Case{40, 3, RowOrderBottomUp}, Case{12, 3, RowOrderBottomUp},
                         Case{12, 0xFFFF, RowOrderBottomUp}}) {
        BmpRecipe recipe = Uncompressed(24, 1, c.height, std::vector<uint8_t>(16, 0));
        recipe.headerSize = c.headerSize;
        Reader reader(BuildBmp(recipe));
        ASSERT_EQ(reader.ReadHeader(), 1);
        EXPECT_EQ(ParamsOf(reader.instance).rowOrder, c.rowOrder) << c.headerSize << "/" << c.height;
    }
}

TEST_F(ReadParamsTest, BeforeReadHeader)
{
    Reader reader(BuildBmp(Uncompressed(24, 5, -5, std::vector<uint8_t>(16, 0))));
    const ReadParams params = ParamsOf(reader.instance);
    // The file's width of 5 and height of -5 must not show yet: an empty row still gets the 32
    // extra bytes, and the order is the bottom-up default.
    const ReadParams expected = Expected(0, 0, 32, RowOrderBottomUp);
    EXPECT_EQ(std::memcmp(&params, &expected, sizeof params), 0);
}

// The copy covers the smaller of the host's size field and 1604, compared as signed.
TEST_F(ReadParamsTest, CopyFollowsTheHostSize)
{
    Reader reader(BuildBmp(Uncompressed(8, 10, 2, std::vector<uint8_t>(32, 0))));
    ASSERT_EQ(reader.ReadHeader(), 1);
    const ReadParams full = Expected(10, 2, 44, RowOrderBottomUp);
    const auto *reference = reinterpret_cast<const uint8_t *>(&full);
    struct Case {
        int32_t hostSize;
        int32_t copied;
    };
    for (const Case c :
         {Case{1064, 1064}, Case{1000, 1000}, Case{1604, 1604}, Case{3000, 1604}, Case{0, 0}, Case{-1, 0}}) {
        // Larger than the biggest host size tried, and filled with a marker so that a byte written
        // past the copied part is noticed.
        std::vector<uint8_t> host(3200, 0x77);
        PutLe32(host, 0, static_cast<uint32_t>(c.hostSize));
        auto *params = reinterpret_cast<ReadParams *>(host.data());
        ASSERT_EQ(Table(reader.instance).GetReadParams(reader.instance, params), 1);
        // The size field is part of the copy, so a host size of 1000 comes back as 1604. With 0 or
        // -1 nothing is copied and the host's value stays.
        EXPECT_EQ(GetLe32(host, 0), static_cast<uint32_t>(c.copied > 0 ? 1604 : c.hostSize)) << c.hostSize;
        for (int32_t i = 4; i < 3200; ++i) {
            // For a host size of 1064, byte 1063 comes from the record and byte 1064 is still the
            // marker.
            const uint8_t expected = i < c.copied ? reference[i] : 0x77;
            ASSERT_EQ(host[static_cast<size_t>(i)], expected) << "host size " << c.hostSize << ", byte " << i;
        }
    }
    ReadParams params{};
    params.size = sizeof params;
    EXPECT_EQ(Table(reader.instance).GetReadParams(reader.instance, nullptr), 0);
    EXPECT_EQ(Table(reader.instance).GetReadParams(nullptr, &params), 0);
    // The image is 10 wide, so a record written despite the null instance would show here.
    EXPECT_EQ(params.width, 0);
}

} // namespace
