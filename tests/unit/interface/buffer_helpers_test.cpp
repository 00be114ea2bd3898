// The header's buffer helpers against the module: a host area of exactly the size they give,
// followed by guard bytes, must hold every row ReadRows writes and every byte WriteRows reads,
// on every layout (under AddressSanitizer an area allocated at that size shows any overrun).
#include <memory>

#include "bmp/bitmap_file.h"
#include "le_bytes.h"
#include "read_session.h"
#include "write_session.h"

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr int32_t kWidths[] = {1, 2, 3, 5, 7, 8, 9, 13, 33};

// A heap area of exactly `bytes`, then the guard, separately allocated so that a sanitizer
// sees the area's own end.
struct GuardedArea {
    explicit GuardedArea(uint64_t size, uint8_t fill)
        : bytes(static_cast<size_t>(size)), area(new uint8_t[bytes]), guard(new uint8_t[readtest::kGuardBytes])
    {
        std::fill_n(area.get(), bytes, fill);
        std::fill_n(guard.get(), readtest::kGuardBytes, kGuard);
    }
    bool GuardIntact() const
    {
        return std::all_of(guard.get(), guard.get() + readtest::kGuardBytes, [](uint8_t b) { return b == kGuard; });
    }
    size_t bytes;
    std::unique_ptr<uint8_t[]> area;
    std::unique_ptr<uint8_t[]> guard;
};

struct ReadLayout {
    const char *name;
    uint16_t bitCount;
    uint32_t compression;
};

constexpr ReadLayout kReadLayouts[] = {
    {"1-bit", 1, BI_RGB},   {"4-bit", 4, BI_RGB},   {"8-bit", 8, BI_RGB},
    {"16-bit", 16, BI_RGB}, {"24-bit", 24, BI_RGB}, {"32-bit", 32, BI_RGB},
    {"RLE8", 8, BI_RLE8},   {"RLE4", 4, BI_RLE4},   {"RLE8 at 24 bits", 24, BI_RLE8},
};

class BufferHelpersTest : public PluginTest {};

// The helper's pitch keeps every path's rows exactly pitch apart, and the strip size covers
// what the module writes at that pitch and at pitches that suit no path in particular.
TEST_F(BufferHelpersTest, ReadStripHoldsEveryRowOfEveryLayout)
{
    constexpr uint32_t kRows = 3;
    for (const ReadLayout &layout : kReadLayouts) {
        for (int32_t width : kWidths) {
            SCOPED_TRACE(std::string(layout.name) + ", width " + std::to_string(width));
            BmpRecipe recipe = layout.compression == BI_RGB
                                   ? Uncompressed(layout.bitCount, width, kRows)
                                   : readtest::Rle(layout.compression, width, kRows, {}, layout.bitCount);
            readtest::Reader reader(BuildBmp(recipe));
            ASSERT_TRUE(reader.Ready());
            const uint32_t pitch = BmpReadRowPitch(&reader.info);
            EXPECT_EQ(readtest::ReadAreaOf(*reader.instance, pitch).Spacing(), pitch);
            EXPECT_EQ(BmpReadStripBytes(&reader.info, pitch, kRows), uint64_t{kRows} * pitch);
            for (uint32_t tryPitch : {pitch, pitch + 1, pitch + 2, pitch + 5, 1u}) {
                const ReadArea rows = readtest::ReadAreaOf(*reader.instance, tryPitch);
                EXPECT_GE(BmpReadStripBytes(&reader.info, tryPitch, kRows), static_cast<uint64_t>(rows.Area(kRows)))
                    << "pitch " << tryPitch;
            }
            GuardedArea strip(BmpReadStripBytes(&reader.info, pitch, kRows), readtest::kUnwritten);
            uint8_t *first = strip.area.get();
            EXPECT_EQ(Table(reader.instance).ReadRows(reader.instance, kRows, &first, pitch), kRows);
            EXPECT_TRUE(strip.GuardIntact());
        }
    }
}

struct WriteLayout {
    const char *name;
    int32_t rowBits;      // of the host's rows
    int32_t paletteCount; // 0 for 24-bit rows
    WriteOptions options;
    uint16_t fileBits; // what the file must come out as
    uint32_t compression;
};

constexpr WriteLayout kWriteLayouts[] = {
    {"1-bit", 8, 2, {WriteOptionsTag, 1, 0, 0, 0}, 1, BI_RGB},
    {"4-bit", 8, 16, {WriteOptionsTag, 4, 0, 0, 0}, 4, BI_RGB},
    {"8-bit", 8, 256, {WriteOptionsTag, 8, 0, 0, 0}, 8, BI_RGB},
    {"RLE8", 8, 256, {WriteOptionsTag, 8, 1, 0, 0}, 8, BI_RLE8},
    {"RLE4", 8, 16, {WriteOptionsTag, 4, 1, 0, 0}, 4, BI_RLE4},
    {"16-bit 5-5-5", 24, 0, {WriteOptionsTag, 16, 0, 0, 0}, 16, BI_RGB},
    {"16-bit 5-6-5", 24, 0, {WriteOptionsTag, 16, 0, 0, Layout565}, 16, BI_BITFIELDS},
    {"24-bit", 24, 0, {WriteOptionsTag, 24, 0, 0, 0}, 24, BI_RGB},
    {"32-bit", 24, 0, {WriteOptionsTag, 32, 0, 1, 0}, 32, BI_RGB},
};

// What each file layout reads of a host row (RLE4 and RLE8 no more than 4- and 8-bit rows).
uint32_t BytesReadPerRow(const WriteLayout &layout, int32_t width)
{
    const uint32_t stride = static_cast<uint32_t>(RowStride(layout.fileBits, width));
    if (layout.compression == BI_RLE4 || layout.fileBits == 4)
        return 2 * stride;
    if (layout.fileBits == 1)
        return 8 * stride;
    if (layout.fileBits == 16 || layout.fileBits == 32)
        return 3 * static_cast<uint32_t>(width);
    return stride;
}

// WriteRows stays inside a strip of exactly the helper's size, the pitch being the helper's
// row figure, and that figure is the file layout's own at every width, also where depths share
// a stride. With the pitch negated the rows go down in memory from the strip's last one, in the
// same strip.
TEST_F(BufferHelpersTest, WriteStripHoldsEveryByteWriteRowsReads)
{
    constexpr int32_t kRows = 3;
    for (const WriteLayout &layout : kWriteLayouts) {
        for (int32_t width : kWidths) {
            for (int32_t direction : {1, -1}) {
                SCOPED_TRACE(std::string(layout.name) + ", width " + std::to_string(width) + ", direction " +
                             std::to_string(direction));
                WriteSession session;
                const WriteDesc desc = MakeDesc(layout.rowBits, width, kRows, layout.paletteCount != 0 ? 1 : 0,
                                                layout.paletteCount, &layout.options);
                WriteParams params{};
                ASSERT_EQ(session.Begin(desc, &params), 1);
                ASSERT_EQ(session.Header(), 1);
                ASSERT_EQ(GetLe16(session.stream.data, kBiBitCount), layout.fileBits);
                ASSERT_EQ(GetLe32(session.stream.data, kBiCompression), layout.compression);
                const int32_t rowBytes = static_cast<int32_t>(BmpWriteRowBytes(&desc, &params));
                ASSERT_GT(rowBytes, 0);
                EXPECT_EQ(static_cast<uint32_t>(rowBytes), BytesReadPerRow(layout, width));
                GuardedArea strip(BmpWriteStripBytes(&desc, &params, direction * rowBytes, kRows), 0);
                EXPECT_EQ(strip.bytes, static_cast<size_t>(kRows) * static_cast<size_t>(rowBytes));
                const uint8_t *first = strip.area.get() + (direction < 0 ? (kRows - 1) * rowBytes : 0);
                EXPECT_EQ(session.Rows(first, kRows, direction * rowBytes), kRows);
            }
        }
    }
}

// Parameters no BeginWrite gives for the description leave nothing to size by.
TEST_F(BufferHelpersTest, WriteRowBytesIsZeroForAStrideOfNoDepth)
{
    const WriteDesc desc = MakeDesc(24, 100, 1);
    WriteParams params{};
    params.stride = 7;
    EXPECT_EQ(BmpWriteRowBytes(&desc, &params), 0u);
    params.stride = 0;
    EXPECT_EQ(BmpWriteRowBytes(&desc, &params), 0u);
}

} // namespace
