// ReadRows on uncompressed files: the direct path (8 and 24 bits), bit and nibble unpacking
// (1 and 4 bits) and masked conversion (16 and 32 bits); pitch, row spacing, short streams.
#include <cstring>

#include "bmp/bitmap_file.h"
#include "read_session.h"

namespace {

using readtest::kGuardBytes;
using readtest::kUnwritten;
using readtest::Reader;

class RowReaderTest : public PluginTest {};

// Rows of `stride` bytes, byte i of row r being seed + 16 r + i (so no two bytes repeat soon).
std::vector<uint8_t> NumberedRows(int32_t stride, int32_t height, uint8_t seed)
{
    std::vector<uint8_t> pixels;
    for (int32_t r = 0; r < height; ++r)
        for (int32_t i = 0; i < stride; ++i)
            pixels.push_back(static_cast<uint8_t>(seed + 16 * r + i));
    return pixels;
}

TEST_F(RowReaderTest, DirectRowsArriveAsStoredWithTheirTrailingBytes)
{
    for (uint16_t depth : {8, 24}) {
        const int32_t width = 3, height = 3;
        const int32_t stride = StrideOf(depth, width);
        const std::vector<uint8_t> pixels = NumberedRows(stride, height, 0x41);
        for (uint32_t pitch : {static_cast<uint32_t>(stride - 1), static_cast<uint32_t>(stride),
                               static_cast<uint32_t>(stride + 3), static_cast<uint32_t>(width * depth / 8)}) {
            Reader reader(BuildBmp(Uncompressed(depth, width, height, pixels)));
            ASSERT_TRUE(reader.Ready());
            const std::vector<uint8_t> area = reader.Rows(height, pitch);
            // Each row receives its whole file row; a later row overwrites what overlaps.
            std::vector<uint8_t> expected(area.size(), kUnwritten);
            for (int32_t r = 0; r < height; ++r)
                std::memcpy(expected.data() + r * pitch, pixels.data() + r * stride, static_cast<size_t>(stride));
            EXPECT_EQ(area, expected) << depth << "-bit, pitch " << pitch;
            EXPECT_EQ(reader.Reads(), std::vector<StreamCall>(height, ReadCall(stride, stride)));
        }
    }
}

TEST_F(RowReaderTest, TopDownFileRowsComeInFileOrder)
{
    const std::vector<uint8_t> pixels = NumberedRows(12, 2, 1);
    Reader reader(BuildBmp(Uncompressed(24, 3, -2, pixels)));
    ASSERT_EQ(reader.ReadHeader(), 1);
    const std::vector<uint8_t> area = reader.Rows(2, 12);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), area.begin()));
}

// 1 bit: output byte i is bit 7 - i mod 8 of file byte i div 8; 4 bits: the high nibble for
// even i, the low one for odd i. Each row takes exactly pitch bytes; positions past the width
// are 0, whatever padding bits the file row holds.
TEST_F(RowReaderTest, PackedRowsUnpackToPitchBytes)
{
    // Width 10 at 1 bit, pitch 12: the 10 pixels, then 0 where the trailing bits are set.
    {
        Reader reader(BuildBmp(Uncompressed(1, 10, 1, {0xB1, 0x7F, 0xA5, 0x5A})));
        ASSERT_EQ(reader.ReadHeader(), 1);
        const std::vector<uint8_t> area = reader.Rows(1, 12);
        const std::vector<uint8_t> expected = {1, 0, 1, 1, 0, 0, 0, 1, 0, 1, 0, 0};
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), area.begin()));
    }
    // 4 bits: 0xAB gives 10 and 11.
    {
        Reader reader(BuildBmp(Uncompressed(4, 2, 1, {0xAB, 0, 0, 0})));
        ASSERT_EQ(reader.ReadHeader(), 1);
        const std::vector<uint8_t> area = reader.Rows(1, 2);
        EXPECT_EQ(area[0], 10);
        EXPECT_EQ(area[1], 11);
    }
    struct Case {
        uint16_t depth;
        int32_t width;
        uint32_t pitch;
    };
    for (const Case c : {Case{1, 10, 12}, Case{1, 10, 5}, Case{1, 10, 32}, Case{1, 10, 40}, Case{1, 1, 1},
                         Case{4, 3, 2}, Case{4, 3, 3}, Case{4, 3, 8}, Case{4, 3, 11}, Case{4, 9, 13}}) {
        const int32_t height = 3;
        const int32_t stride = StrideOf(c.depth, c.width);
        const std::vector<uint8_t> pixels = NumberedRows(stride, height, 0x9B);
        Reader reader(BuildBmp(Uncompressed(c.depth, c.width, height, pixels)));
        ASSERT_TRUE(reader.Ready());
        const std::vector<uint8_t> area = reader.Rows(height, c.pitch);
        std::vector<uint8_t> expected(area.size(), kUnwritten);
        const uint32_t perByte = 8 / c.depth;
        for (int32_t r = 0; r < height; ++r) {
            for (uint32_t i = 0; i < c.pitch; ++i) {
                uint8_t value = 0;
                if (i < static_cast<uint32_t>(c.width)) {
                    const uint8_t source = pixels[r * stride + i / perByte];
                    const uint32_t shift = 8 - c.depth * (i % perByte + 1);
                    value = static_cast<uint8_t>((source >> shift) & ((1 << c.depth) - 1));
                }
                expected[r * c.pitch + i] = value;
            }
        }
        EXPECT_EQ(area, expected) << c.depth << "-bit, width " << c.width << ", pitch " << c.pitch;
        EXPECT_EQ(reader.Reads(), std::vector<StreamCall>(height, ReadCall(stride, stride)));
    }
}

// One pixel through the masks, read at pitch 3: blue, green, red.
TEST_F(RowReaderTest, MaskedPixelValues)
{
    struct Case {
        const char *name;
        uint16_t depth;
        std::vector<uint32_t> masks; // none: BI_RGB with the default masks
        uint32_t value;
        uint8_t blue, green, red;
    };
    const std::vector<uint32_t> rgb565 = {0xF800, 0x07E0, 0x001F};
    const std::vector<uint32_t> tenBits = {0x3FF00000, 0x000FFC00, 0x000003FF};
    const std::vector<uint32_t> odd = {0, 0x80000000, 0xFFFFFFFF};
    const Case cases[] = {
        {"5-5-5 all set", 16, {}, 0x7FFF, 248, 248, 248},
        {"5-5-5 value 1", 16, {}, 0x0001, 8, 0, 0},
        {"5-5-5 top bit", 16, {}, 0x8000, 0, 0, 0},
        {"5-5-5 red", 16, {}, 0x7C00, 0, 0, 248},
        {"5-5-5 green 1", 16, {}, 0x0020, 0, 8, 0},
        {"5-6-5 all set", 16, rgb565, 0xFFFF, 248, 252, 248},
        {"5-6-5 green", 16, rgb565, 0x07E0, 0, 252, 0},
        {"5-6-5 green 1", 16, rgb565, 0x0020, 0, 4, 0},
        {"4-4-4", 16, {0x0F00, 0x00F0, 0x000F}, 0x0F8F, 240, 128, 240},
        {"zero masks", 16, {0, 0, 0}, 0xFFFF, 0, 0, 0},
        {"8-8-8 bytes 10 20 30 40", 32, {}, 0x40302010, 0x10, 0x20, 0x30},
        {"10-bit channels", 32, tenBits, 0x3FF80001, 0, 128, 255},
        {"10-bit channels, low bits dropped", 32, tenBits, 0x00300003, 0, 0, 0},
        {"32-bit blue, 1-bit green", 32, odd, 0x80000000, 0x80, 128, 0},
        {"32-bit blue keeps the top byte", 32, odd, 0x12FFFFFF, 0x12, 0, 0},
        {"top byte", 32, {0xFF000000, 0, 0}, 0xAB000000, 0, 0, 0xAB},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> pixels(4, 0);
        PutLe32(pixels, 0, c.value);
        BmpRecipe recipe = Uncompressed(c.depth, 1, 1, pixels);
        if (!c.masks.empty()) {
            recipe.compression = BI_BITFIELDS;
            recipe.masks = c.masks;
        }
        Reader reader(BuildBmp(recipe));
        ASSERT_EQ(reader.ReadHeader(), 1) << c.name;
        const std::vector<uint8_t> area = reader.Rows(1, 3);
        EXPECT_EQ(area[0], c.blue) << c.name;
        EXPECT_EQ(area[1], c.green) << c.name;
        EXPECT_EQ(area[2], c.red) << c.name;
    }
}

// (pitch + 2) div 3 pixels per row, rows 3 N bytes apart; pixels past the width are 0, the
// row padding of a 16-bit row of odd width included.
TEST_F(RowReaderTest, MaskedRowsHoldNPixelsAndLieThreeNApart)
{
    // 16 bits of width 3 (stride 8, four pixels' room) and 32 bits of width 2 (stride 8).
    for (uint16_t depth : {16, 32}) {
        const int32_t width = depth == 16 ? 3 : 2;
        const int32_t height = 2;
        const int32_t stride = StrideOf(depth, width);
        const std::vector<uint8_t> pixels = NumberedRows(stride, height, 0x23);
        for (uint32_t pitch = 0; pitch <= 16; ++pitch) {
            Reader reader(BuildBmp(Uncompressed(depth, width, height, pixels)));
            ASSERT_TRUE(reader.Ready());
            const std::vector<uint8_t> area = reader.Rows(height, pitch);
            const uint32_t n = (pitch + 2) / 3;
            ASSERT_EQ(area.size(), 2 * 3 * n + kGuardBytes);
            std::vector<uint8_t> expected(area.size(), kUnwritten);
            for (int32_t r = 0; r < height; ++r) {
                for (uint32_t k = 0; k < n; ++k) {
                    uint8_t *out = expected.data() + (r * n + k) * 3;
                    out[0] = out[1] = out[2] = 0;
                    if (k >= static_cast<uint32_t>(width))
                        continue;
                    const uint8_t *p = pixels.data() + r * stride + k * (depth / 8);
                    if (depth == 32) {
                        std::memcpy(out, p, 3);
                    } else {
                        const uint32_t v = p[0] | p[1] << 8;
                        out[0] = static_cast<uint8_t>((v & 0x1F) << 3);
                        out[1] = static_cast<uint8_t>(((v >> 5) & 0x1F) << 3);
                        out[2] = static_cast<uint8_t>(((v >> 10) & 0x1F) << 3);
                    }
                }
            }
            EXPECT_EQ(area, expected) << depth << "-bit, pitch " << pitch;
            EXPECT_EQ(reader.Reads(), std::vector<StreamCall>(height, ReadCall(stride, stride)));
        }
    }
}

// Pixels past the width are 0 on the 1-, 4-, 16- and 32-bit paths, whatever the file's row
// padding holds; the 8- and 24-bit paths hand over the file row as stored, padding included.
// Every padding bit of these rows is set, and the pitch reaches the end of the stride.
TEST_F(RowReaderTest, PixelsPastTheWidthAreZero)
{
    struct Example {
        uint16_t depth;
        int32_t width;
        std::vector<uint8_t> row;
        std::vector<uint8_t> delivered;
    };
    const Example examples[] = {
        {1, 1, {0xFF, 0, 0, 0}, {1, 0, 0, 0}},
        {4, 5, {0x12, 0x34, 0x5F, 0xEE}, {1, 2, 3, 4, 5, 0, 0, 0}},
        {16, 1, {0x00, 0x7C, 0xFF, 0x7F}, {0, 0, 0xF8, 0, 0, 0}},
    };
    for (const Example &e : examples) {
        Reader reader(BuildBmp(Uncompressed(e.depth, e.width, 1, e.row)));
        ASSERT_TRUE(reader.Ready());
        const std::vector<uint8_t> area = reader.Rows(1, static_cast<uint32_t>(e.delivered.size()));
        EXPECT_EQ(std::vector<uint8_t>(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(e.delivered.size())),
                  e.delivered)
            << e.depth << "-bit, width " << e.width;
    }
    for (uint16_t depth : {1, 4, 8, 16, 24, 32}) {
        for (int32_t width : {1, 3, 5, 7, 9, 31, 33}) {
            const int32_t stride = StrideOf(depth, width), height = 2;
            Reader reader(BuildBmp(Uncompressed(depth, width, height, std::vector<uint8_t>(stride * height, 0xFF))));
            ASSERT_TRUE(reader.Ready());
            const uint32_t slots = depth >= 16 ? static_cast<uint32_t>(stride / (depth / 8)) : 8u * stride / depth;
            const uint32_t pitch =
                depth == 8 || depth == 24 ? static_cast<uint32_t>(stride) : (depth >= 16 ? 3 : 1) * slots;
            const std::vector<uint8_t> area = reader.Rows(height, pitch);
            std::vector<uint8_t> expected(area.size(), kUnwritten);
            for (uint32_t i = 0; i < height * pitch; ++i) {
                const uint32_t pixel = (i % pitch) / (depth >= 16 ? 3 : 1);
                const bool inImage = pixel < static_cast<uint32_t>(width);
                switch (depth) {
                case 8:
                case 24:
                    expected[i] = 0xFF;
                    break;
                case 1:
                case 4:
                    expected[i] = inImage ? static_cast<uint8_t>((1 << depth) - 1) : 0;
                    break;
                default:
                    expected[i] = inImage ? (depth == 16 ? 0xF8 : 0xFF) : 0;
                    break;
                }
            }
            EXPECT_EQ(area, expected) << depth << "-bit, width " << width << ", pitch " << pitch;
        }
    }
}

// Every path: one Read of stride bytes per row, and reading in calls of any size continues
// where the previous call stopped.
TEST_F(RowReaderTest, CallsContinueWhereThePreviousStopped)
{
    for (uint16_t depth : {1, 4, 8, 16, 24, 32}) {
        const int32_t width = 5, height = 7;
        const int32_t stride = StrideOf(depth, width);
        const std::vector<uint8_t> file = BuildBmp(Uncompressed(depth, width, height, NumberedRows(stride, height, 3)));
        const uint32_t pitch = static_cast<uint32_t>(width * (depth <= 8 ? 1 : 3));
        std::vector<uint8_t> oneCall;
        for (uint32_t perCall : {7u, 1u, 2u, 3u}) {
            Reader reader(file);
            ASSERT_TRUE(reader.Ready());
            const std::vector<uint8_t> area = reader.AllRows(pitch, perCall);
            if (perCall == 7)
                oneCall = area;
            EXPECT_EQ(area, oneCall) << depth << "-bit, " << perCall << " rows per call";
            EXPECT_EQ(reader.stream.calls, std::vector<StreamCall>(height, ReadCall(stride, stride)))
                << depth << "-bit, " << perCall << " rows per call";
        }
    }
}

// Rows past the end of the stream are still delivered, as zeros, and still cost one Read each.
TEST_F(RowReaderTest, RowsBeyondTheFileAreZero)
{
    for (uint16_t depth : {1, 4, 8, 16, 24, 32}) {
        const int32_t width = 4, height = 2;
        const int32_t stride = StrideOf(depth, width);
        Reader reader(BuildBmp(Uncompressed(depth, width, height, std::vector<uint8_t>(stride * height, 0xFF))));
        ASSERT_TRUE(reader.Ready());
        const uint32_t pitch = static_cast<uint32_t>(width * (depth <= 8 ? 1 : 3));
        const std::vector<uint8_t> area = reader.Rows(5, pitch);
        const size_t rowBytes = static_cast<size_t>(readtest::ReadAreaOf(*reader.instance, pitch).Spacing());
        const std::vector<uint8_t> beyond(area.begin() + 2 * rowBytes, area.end() - kGuardBytes);
        EXPECT_EQ(beyond, std::vector<uint8_t>(beyond.size(), 0)) << depth;
        EXPECT_EQ(reader.Reads(),
                  (std::vector<StreamCall>{ReadCall(stride, stride), ReadCall(stride, stride), ReadCall(stride, 0),
                                           ReadCall(stride, 0), ReadCall(stride, 0)}))
            << depth;
    }
}

// A Read that delivers less than the stride, nothing, or an error leaves the missing bytes of
// that row 0 (never the previous row's bytes); the next row continues from wherever the stream
// stands. The expectation is the same file read whole with the bytes each Read delivered.
TEST_F(RowReaderTest, ShortReadsLeaveTheMissingBytesZero)
{
    struct Case {
        uint16_t depth;
        int cutRow;
        int32_t result;
        bool fromThenOn = false;
    };
    for (const Case c : {Case{8, 1, 0}, Case{8, 1, -1}, Case{8, 1, 3}, Case{24, 0, 5}, Case{24, 2, -1}, Case{1, 1, 1},
                         Case{1, 2, 0}, Case{4, 1, -1}, Case{4, 1, 2}, Case{16, 1, 3}, Case{32, 1, 0}, Case{32, 0, 7},
                         Case{16, 1, 0, true}, Case{24, 1, 4, true}}) {
        const int32_t width = 5, height = 4;
        const int32_t stride = StrideOf(c.depth, width);
        // Each row a different constant, so a leaked earlier row shows.
        std::vector<uint8_t> pixels;
        for (int32_t r = 0; r < height; ++r)
            pixels.insert(pixels.end(), static_cast<size_t>(stride), static_cast<uint8_t>(0xF0 + r));
        const BmpRecipe recipe = Uncompressed(c.depth, width, height, pixels);
        const uint32_t pitch = static_cast<uint32_t>(width * (c.depth <= 8 ? 1 : 3));

        Reader reader(BuildBmp(recipe));
        ASSERT_EQ(reader.ReadHeader(), 1);
        reader.stream.CutRead(reader.stream.reads + c.cutRow + 1, c.result, c.fromThenOn);
        const std::vector<uint8_t> area = reader.Rows(height, pitch);

        std::vector<uint8_t> delivered;
        size_t at = 0;
        for (int32_t r = 0; r < height; ++r) {
            size_t n = static_cast<size_t>(stride);
            if (r == c.cutRow || (c.fromThenOn && r > c.cutRow))
                n = std::min(n, static_cast<size_t>(std::max(c.result, 0)));
            n = std::min(n, pixels.size() - at);
            std::vector<uint8_t> row(pixels.begin() + static_cast<std::ptrdiff_t>(at),
                                     pixels.begin() + static_cast<std::ptrdiff_t>(at + n));
            row.resize(static_cast<size_t>(stride), 0);
            delivered.insert(delivered.end(), row.begin(), row.end());
            at += n;
        }
        BmpRecipe reference = recipe;
        reference.pixels = delivered;
        Reader whole(BuildBmp(reference));
        ASSERT_EQ(whole.ReadHeader(), 1);
        EXPECT_EQ(area, whole.Rows(height, pitch))
            << c.depth << "-bit, row " << c.cutRow << " cut to " << c.result << (c.fromThenOn ? " and after" : "");
    }
}

// A Read that delivers part of a row but claims more than it was asked for cannot be told from
// the truth; the bytes it left out may hold earlier bytes of the file or zeros, never memory
// nobody wrote: two reads with different fills of fresh platform blocks give the same rows. The
// rows before the lie come out as a truthful stream gives them.
TEST_F(RowReaderTest, OverstatedReadsHandOverNoFreshMemory)
{
    struct Case {
        uint16_t depth;
        uint32_t compression;
        int lyingRead; // 1-based, counting the Reads after the header
        bool fromThenOn;
    };
    const Case cases[] = {
        {1, BI_RGB, 1, false},  {1, BI_RGB, 2, true},   {4, BI_RGB, 1, false},  {4, BI_RGB, 3, true},
        {8, BI_RGB, 1, false},  {8, BI_RGB, 2, true},   {16, BI_RGB, 1, false}, {16, BI_RGB, 2, true},
        {24, BI_RGB, 1, false}, {24, BI_RGB, 3, true},  {32, BI_RGB, 1, false}, {32, BI_RGB, 2, true},
        {8, BI_RLE8, 1, false}, {4, BI_RLE4, 1, false},
    };
    const int32_t width = 9, height = 4;
    const std::vector<uint8_t> records = {5, 0x31, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 5, 0x23, 0, 0, 3, 4, 0, 0, 0, 1};
    for (const Case &c : cases) {
        const std::string name = std::to_string(c.depth) + "-bit, compression " + std::to_string(c.compression) +
                                 ", Read " + std::to_string(c.lyingRead) + (c.fromThenOn ? " and after" : "");
        const bool rle = c.compression != BI_RGB;
        const BmpRecipe recipe =
            rle ? readtest::Rle(c.compression, width, height, records)
                : Uncompressed(c.depth, width, height, NumberedRows(StrideOf(c.depth, width), height, 0x41));
        const int32_t count = rle ? 8192 : StrideOf(c.depth, width);
        const int32_t moved = rle ? static_cast<int32_t>(records.size() / 2) : count / 4;
        const uint32_t pitch = static_cast<uint32_t>(width * (c.depth <= 8 ? 1 : 3));
        std::vector<uint8_t> runs[2];
        for (int run = 0; run < 2; ++run) {
            fakeheap::FillFreshBlocksWith(run == 0 ? 0xA5 : 0x5A);
            Reader reader(BuildBmp(recipe));
            ASSERT_EQ(reader.ReadHeader(), 1) << name;
            reader.stream.OverstateRead(reader.stream.reads + c.lyingRead, moved, 1, c.fromThenOn);
            runs[run] = reader.Rows(height, pitch);
        }
        EXPECT_EQ(runs[0], runs[1]) << name;
        Reader truthful(BuildBmp(recipe));
        ASSERT_EQ(truthful.ReadHeader(), 1) << name;
        const std::vector<uint8_t> expected = truthful.Rows(height, pitch);
        const size_t before = rle ? 0 : static_cast<size_t>(c.lyingRead - 1) * pitch;
        EXPECT_TRUE(
            std::equal(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(before), runs[0].begin()))
            << name;
    }
}

TEST_F(RowReaderTest, RowCountZeroDoesNothing)
{
    Reader reader(BuildBmp(Uncompressed(24, 2, 2, std::vector<uint8_t>(16, 1))));
    ASSERT_TRUE(reader.Ready());
    std::vector<uint8_t> area(32, kUnwritten);
    uint8_t *first = area.data();
    EXPECT_EQ(Table(reader.instance).ReadRows(reader.instance, 0, &first, 8), 0u);
    EXPECT_EQ(area, std::vector<uint8_t>(32, kUnwritten));
    EXPECT_TRUE(reader.stream.calls.empty());
}

// Without a successfully read header there is nothing to deliver: before ReadHeader, and after
// a second ReadHeader that refuses what the stream now holds.
TEST_F(RowReaderTest, NoRowsWithoutAnAcceptedHeader)
{
    Reader reader(BuildBmp(Uncompressed(8, 4, 2, std::vector<uint8_t>(8, 1))));
    std::vector<uint8_t> area(64, kUnwritten);
    uint8_t *first = area.data();
    reader.stream.calls.clear();
    EXPECT_EQ(Table(reader.instance).ReadRows(reader.instance, 2, &first, 8), 0u);
    EXPECT_TRUE(reader.stream.calls.empty());

    ASSERT_EQ(reader.ReadHeader(), 1);
    PutLe16(reader.stream.data, 28, 2);
    ASSERT_EQ(reader.ReadHeader(), 0);
    reader.stream.calls.clear();
    EXPECT_EQ(Table(reader.instance).ReadRows(reader.instance, 2, &first, 8), 0u);
    EXPECT_TRUE(reader.stream.calls.empty());
    EXPECT_EQ(area, std::vector<uint8_t>(64, kUnwritten));
}

// The pixel data is found through bfOffBits alone, whatever lies between it and the palette.
TEST_F(RowReaderTest, PixelDataIsFoundThroughBfOffBits)
{
    for (uint16_t depth : {4, 8, 24}) {
        const int32_t stride = StrideOf(depth, 4);
        const std::vector<uint8_t> pixels = NumberedRows(stride, 2, 0x10);
        BmpRecipe gap = Uncompressed(depth, 4, 2, pixels);
        gap.gap = 37;
        BmpRecipe far = Uncompressed(depth, 4, 2, pixels);
        far.offBits = 3000;
        BmpRecipe plain = Uncompressed(depth, 4, 2, pixels);
        Reader expected(BuildBmp(plain));
        ASSERT_EQ(expected.ReadHeader(), 1);
        const std::vector<uint8_t> rows = expected.Rows(2, 4);
        for (const BmpRecipe &recipe : {gap, far}) {
            Reader reader(BuildBmp(recipe));
            ASSERT_EQ(reader.ReadHeader(), 1);
            const int32_t offset = reader.instance->dataOffset;
            EXPECT_EQ(reader.stream.calls.back(), SeekCall(offset, 0, offset));
            EXPECT_EQ(reader.Rows(2, 4), rows) << depth << "-bit, pixel data at " << reader.instance->dataOffset;
        }
    }
}

} // namespace
