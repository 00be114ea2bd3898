/*
 * Builds RLE test files and plays the host for the reading tests, handing ReadRows memory filled
 * with a known byte. A Reader ties one instance to its own stream; the header must be read before
 * rows are requested, since the area's size and row spacing come from fields of the instance. The
 * promise check reads the same file through two fresh Readers with different fills and compares
 * the two areas byte by byte.
 */
#include "read_session.h"

#include <algorithm>
#include <string>

#include "bmp/bitmap_file.h"

namespace readtest {

BmpRecipe Rle(uint32_t compression, int32_t width, int32_t height, std::vector<uint8_t> records, uint16_t bitCount)
{
    BmpRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.compression = compression;
    // A bitCount of 0 derives the depth from the compression; a nonzero one is kept as given, so a
    // header can pair a compression with any depth.
    recipe.bitCount = bitCount != 0 ? bitCount : (compression == BI_RLE4 ? 4 : 8);
    // Depth 4 gives 1 << 4 = 16 entries; above 8 bits no palette is set here.
    if (recipe.bitCount <= 8)
        recipe.palette = TestPalette(1 << recipe.bitCount);
    recipe.pixels = std::move(records);
    return recipe;
}

ReadArea ReadAreaOf(const PlugStruct &instance, uint32_t pitch)
{
    const ReadPath path = ReadPathOf(instance.fileBpp, instance.compression);
    return {path, instance.stride, instance.info.width, pitch};
}

namespace {

size_t AreaSize(const ReadArea &rows, uint32_t rowCount)
{
    return static_cast<size_t>(rows.Area(rowCount));
}

} // namespace

Reader::Reader(std::vector<uint8_t> file) : stream(std::move(file))
{
    instance = GetPlugStruct(stream.Stream(), 0, 0);
    EXPECT_NE(instance, nullptr);
    info.size = sizeof info;
}

Reader::~Reader()
{
    // The constructor's EXPECT_NE records a failure without stopping, so the instance can be null
    // here. This body runs before the members are destroyed, so the stream still exists during
    // Release.
    if (instance != nullptr)
        BmpPlugTableOf(instance)->Release(instance);
}

int32_t Reader::ReadHeader()
{
    stream.calls.clear();
    return BmpPlugTableOf(instance)->ReadHeader(instance, &info);
}

bool Reader::Ready()
{
    const int32_t result = ReadHeader();
    EXPECT_EQ(result, 1);
    stream.calls.clear();
    return result == 1;
}

std::vector<uint8_t> Reader::Rows(uint32_t rowCount, uint32_t pitch, uint8_t fill)
{
    // The last row counts only its promised bytes, not a full spacing: 3 direct rows of stride 12
    // at pitch 16 take 2 * 16 + 12 = 44 bytes, then 16 guard bytes.
    std::vector<uint8_t> area(AreaSize(ReadAreaOf(*instance, pitch), rowCount) + kGuardBytes, fill);
    uint8_t *first = area.data();
    EXPECT_EQ(BmpPlugTableOf(instance)->ReadRows(instance, rowCount, &first, pitch), rowCount);
    return area;
}

std::vector<uint8_t> Reader::AllRows(uint32_t pitch, uint32_t rowsPerCall, uint8_t fill)
{
    const ReadArea rows = ReadAreaOf(*instance, pitch);
    const uint32_t height = static_cast<uint32_t>(info.height);
    std::vector<uint8_t> area(AreaSize(rows, height) + kGuardBytes, fill);
    // rowsPerCall must be at least 1, or y would not advance. Height 7 with 3 rows per call asks
    // for 3, 3 and 1.
    for (uint32_t y = 0; y < height; y += rowsPerCall) {
        const uint32_t n = std::min(rowsPerCall, height - y);
        uint8_t *first = area.data() + static_cast<size_t>(y) * rows.Spacing();
        EXPECT_EQ(BmpPlugTableOf(instance)->ReadRows(instance, n, &first, pitch), n);
    }
    return area;
}

namespace {

// Reads rowCount rows (the first alone, the rest in a second call) into an area prefilled
// with `fill`, or, when the header is refused, checks that ReadRows writes nothing.
struct HostRead {
    int32_t headerResult = 0;
    ReadArea rows{};
    uint32_t rowCount = 0;
    std::vector<uint8_t> area;
    // Empty while the read went as expected; the caller turns any text into its assertion failure.
    std::string problem;
};

HostRead ReadAsHost(const std::vector<uint8_t> &file, int32_t pitchDelta, uint32_t maxRows, uint8_t fill)
{
    HostRead read;
    Reader reader(file);
    if (reader.instance == nullptr) {
        read.problem = "no instance";
        return read;
    }
    read.headerResult = reader.ReadHeader();
    const PlugTable &table = *BmpPlugTableOf(reader.instance);
    if (read.headerResult != 1) {
        std::vector<uint8_t> area(64, fill);
        uint8_t *first = area.data();
        if (table.ReadRows(reader.instance, 3, &first, 8) != 0 ||
            std::any_of(area.begin(), area.end(), [fill](uint8_t b) { return b != fill; }))
            read.problem = "ReadRows after a refused header wrote or reported rows";
        return read;
    }
    const int64_t rowBytes = static_cast<int64_t>(reader.info.width) * reader.info.bitsPerPixel / 8;
    // A negative pitchDelta makes rows narrower than the image, clamped at 0: width 10 at 24 bits
    // is 30 bytes, so a delta of -4 gives 26 and -40 gives 0.
    const uint32_t pitch = static_cast<uint32_t>(std::max<int64_t>(0, rowBytes + pitchDelta));
    read.rows = ReadAreaOf(*reader.instance, pitch);
    // Two rows more than the image holds: reading past the end is not refused.
    read.rowCount = std::min<uint32_t>(static_cast<uint32_t>(reader.info.height), maxRows) + 2;
    read.area.assign(AreaSize(read.rows, read.rowCount) + kGuardBytes, fill);
    uint8_t *first = read.area.data();
    // The second call starts where the first call's next row would, so both together fill one
    // continuous area.
    uint8_t *second = first + read.rows.Spacing();
    if (table.ReadRows(reader.instance, 1, &first, pitch) != 1 ||
        table.ReadRows(reader.instance, read.rowCount - 1, &second, pitch) != read.rowCount - 1)
        read.problem = "ReadRows did not report every row";
    return read;
}

bool Promised(const HostRead &read, size_t at)
{
    const size_t spacing = static_cast<size_t>(read.rows.Spacing());
    const size_t length = static_cast<size_t>(read.rows.Promised());
    // At pitch 0 every row can start at the same place, and the division below would have a zero
    // divisor.
    if (spacing == 0)
        return at < length;
    // Offsets beyond the last row's start belong to that row, even when its promised length
    // exceeds the spacing.
    const size_t row = std::min<size_t>(at / spacing, read.rowCount - 1);
    for (size_t r = 0; r <= row; ++r) {
        const size_t start = r * spacing;
        if (at >= start && at < start + length)
            return true;
    }
    return false;
}

} // namespace

::testing::AssertionResult WritesExactlyThePromisedBytes(const std::vector<uint8_t> &file, int32_t pitchDelta,
                                                         uint32_t maxRows)
{
    // Must differ from kUnwritten: a promised byte that was never written then shows as 0xCC in
    // one read and 0x33 in the other.
    constexpr uint8_t kOtherFill = 0x33;
    const HostRead a = ReadAsHost(file, pitchDelta, maxRows, kUnwritten);
    const HostRead b = ReadAsHost(file, pitchDelta, maxRows, kOtherFill);
    if (!a.problem.empty() || !b.problem.empty())
        return ::testing::AssertionFailure() << a.problem << b.problem;
    if (a.headerResult != b.headerResult || a.area.size() != b.area.size())
        return ::testing::AssertionFailure() << "two reads of one file differ";
    // After a refused header both areas are empty, so the loop is skipped and the check succeeds.
    for (size_t i = 0; i < a.area.size(); ++i) {
        const bool promised = i < a.area.size() - kGuardBytes && Promised(a, i);
        if (promised ? a.area[i] != b.area[i] : a.area[i] != kUnwritten || b.area[i] != kOtherFill)
            return ::testing::AssertionFailure()
                   << (promised ? "promised byte left unwritten" : "byte outside the rows written") << " at " << i
                   << " (row advance " << a.rows.Spacing() << ", row length " << a.rows.Promised() << ", " << a.rowCount
                   << " rows)";
    }
    return ::testing::AssertionSuccess();
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace readtest
