// WriteRows and the finish step of Release: how each file layout packs, expands or encodes the
// host's rows, the one Write per row, what a short Write leaves, and the size patches.
#include <algorithm>
#include <climits>
#include <optional>
#include <random>

#include "byte_rows.h"
#include "write_session.h"

namespace {

class RowWriterTest : public PluginTest {};

using fakeheap::FreeCall;
using fakeheap::HeapCall;
using fakeheap::UnlockCall;

// The host's rows laid out at the given pitch; the bytes between rows are 0x77.
Row Lay(const std::vector<Row> &rows, size_t pitch)
{
    Row area(rows.size() * pitch, 0x77);
    for (size_t r = 0; r < rows.size(); ++r)
        std::copy(rows[r].begin(), rows[r].end(), area.begin() + static_cast<std::ptrdiff_t>(r * pitch));
    return area;
}

Row Tail(const Row &data, size_t from)
{
    return from <= data.size() ? Row(data.begin() + static_cast<std::ptrdiff_t>(from), data.end()) : Row{};
}

// A file layout by the description and options that lead to it.
struct Layout {
    const char *name;
    int32_t bpp, hasPalette, paletteCount;
    std::optional<WriteOptions> options;
};

WriteDesc DescOf(const Layout &layout, int32_t width, int32_t height)
{
    return MakeDesc(layout.bpp, width, height, layout.hasPalette, layout.paletteCount,
                    layout.options ? &*layout.options : nullptr);
}

const Layout kGrey8 = {"8-bit", 8, 0, 0, std::nullopt};
const Layout kRgb24 = {"24-bit", 24, 0, 0, std::nullopt};
const Layout kBits1 = {"1-bit", 8, 1, 2, Tagged(1)};
const Layout kNibbles4 = {"4-bit", 8, 1, 16, Tagged(4)};
const Layout k565 = {"16-bit 5-6-5", 24, 0, 0, Tagged(16, 0, 0, 1)};
const Layout k555 = {"16-bit 5-5-5", 24, 0, 0, Tagged(16)};
const Layout k444 = {"16-bit 4-4-4", 24, 0, 0, Tagged(16, 0, 0, 2)};
const Layout kRgb32 = {"32-bit", 24, 0, 0, Tagged(32)};
const Layout kRle8 = {"RLE8", 8, 1, 256, Tagged(8, 1)};
const Layout kRle4 = {"RLE4", 8, 1, 16, Tagged(4, 1)};

const Layout kAllLayouts[] = {kGrey8, kRgb24, kBits1, kNibbles4, k565, k555, k444, kRgb32, kRle8, kRle4};
// Every layout at width 10: the direct rows have padding there, so they too are made in the buffer.
const Layout kBufferedLayouts[] = {kGrey8, kRgb24, kBits1, kNibbles4, k565, k555, k444, kRgb32, kRle8, kRle4};

struct PathCase {
    const char *name;
    Layout layout;
    int32_t width;
    Row in;  // every byte the path reads from one host row
    Row out; // the file row
};

const PathCase kPaths[] = {
    {"8-bit", kGrey8, 4, Bytes({1, 2, 3, 4}), Bytes({1, 2, 3, 4})},
    {"8-bit, padding 0", kGrey8, 10, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
     Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0})},
    {"24-bit, padding 0", kRgb24, 3, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}), Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0})},
    {"1-bit", kBits1, 8, Join({Bytes({1, 0, 1, 1, 0, 0, 0, 1}), Row(24, 0)}), Bytes({0xB1, 0, 0, 0})},
    {"1-bit takes low bits only", kBits1, 8,
     Join({Bytes({0xFF, 0xFE, 0x03, 0x11, 0x10, 0x20, 0x40, 0x81}), Row(24, 0xFE)}), Bytes({0xB1, 0, 0, 0})},
    {"1-bit, padding bits 0", kBits1, 10, Join({Row(9, 1), Bytes({0}), Row(6, 1)}), Bytes({0xFF, 0x80, 0, 0})},
    {"4-bit", kNibbles4, 2, Bytes({0x0A, 0x0B}), Bytes({0xAB, 0, 0, 0})},
    {"4-bit takes low nibbles only, padding bits 0", kNibbles4, 3, Bytes({0xFA, 0x1B, 0xF1, 0xE2}),
     Bytes({0xAB, 0x10, 0, 0})},
    {"5-6-5, odd width", k565, 3, Bytes({0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF, 0, 0, 0}),
     Bytes({0xA2, 0x51, 0xFF, 0xFF, 0, 0, 0, 0})},
    {"5-5-5", k555, 2, Bytes({0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF}), Bytes({0xC2, 0x28, 0xFF, 0x7F})},
    {"5-5-5, odd width", k555, 1, Bytes({0xFF, 0xFF, 0xFF}), Bytes({0xFF, 0x7F, 0, 0})},
    {"4-4-4", k444, 2, Bytes({0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF}), Bytes({0x31, 0x05, 0xFF, 0x0F})},
    {"32-bit", kRgb32, 2, Bytes({0x12, 0x34, 0x56, 0xFF, 0xFE, 0xFD}),
     Bytes({0x12, 0x34, 0x56, 0, 0xFF, 0xFE, 0xFD, 0})},
    {"RLE8", kRle8, 5, Bytes({0x10, 0x20, 0x20, 0x20, 0x30}), Bytes({1, 0x10, 3, 0x20, 1, 0x30, 0, 0})},
    {"RLE4, odd width: the records end at the row's last pixel", kRle4, 5, Bytes({1, 2, 3, 4, 5, 0x37}),
     Bytes({0, 5, 0x12, 0x34, 0x50, 0, 0, 0})},
    {"RLE4 takes low nibbles only", kRle4, 4, Bytes({0xF1, 0xE2, 0x13, 0x24}), Bytes({0, 4, 0x12, 0x34, 0, 0})},
};

// Two equal rows at a pitch that is not the stride: one Write per row of the file row's bytes.
TEST_F(RowWriterTest, EveryPathWritesItsFileRow)
{
    for (const PathCase &c : kPaths) {
        SCOPED_TRACE(c.name);
        WriteSession s;
        ASSERT_EQ(s.Begin(DescOf(c.layout, c.width, 2)), 1);
        ASSERT_EQ(s.Header(), 1);
        const size_t headerBytes = s.stream.data.size();
        const size_t headerCalls = s.stream.calls.size();
        const size_t pitch = c.in.size() + 3;
        const Row area = Lay({c.in, c.in}, pitch);
        ASSERT_EQ(s.Rows(area.data(), 2, static_cast<int32_t>(pitch)), 2);
        const int32_t length = static_cast<int32_t>(c.out.size());
        EXPECT_EQ(s.CallsSince(headerCalls),
                  (std::vector<StreamCall>{WriteCall(length, length), WriteCall(length, length)}));
        EXPECT_EQ(Tail(s.stream.data, headerBytes), Join({c.out, c.out}));
    }
}

std::vector<Row> RandomRows(int32_t height, size_t bytes, std::mt19937 &random)
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<Row> rows(static_cast<size_t>(height), Row(bytes));
    for (Row &row : rows)
        for (uint8_t &b : row)
            b = static_cast<uint8_t>(byte(random));
    return rows;
}

// The whole file, written rowsPerCall rows at a time; a negative pitch walks the host's area
// from its last row back to its first.
Row WriteFile(const Layout &layout, int32_t width, const std::vector<Row> &rows, int32_t pitch, int32_t rowsPerCall)
{
    const int32_t height = static_cast<int32_t>(rows.size());
    std::vector<Row> stored = rows;
    if (pitch < 0)
        std::reverse(stored.begin(), stored.end());
    const Row area = Lay(stored, static_cast<size_t>(pitch < 0 ? -pitch : pitch));
    WriteSession s;
    EXPECT_EQ(s.Begin(DescOf(layout, width, height)), 1);
    EXPECT_EQ(s.Header(), 1);
    const int writesBefore = s.stream.CountOf(StreamOp::Write);
    const uint8_t *first = pitch < 0 ? area.data() + area.size() + pitch : area.data();
    for (int32_t y = 0; y < height; y += rowsPerCall) {
        const int32_t n = std::min(rowsPerCall, height - y);
        EXPECT_EQ(s.Rows(first + static_cast<std::ptrdiff_t>(y) * pitch, n, pitch), n);
    }
    EXPECT_EQ(s.stream.CountOf(StreamOp::Write) - writesBefore, height) << "one Write per row";
    s.Release();
    return s.stream.data;
}

TEST_F(RowWriterTest, CallSplitAndPitchSignDoNotChangeTheFile)
{
    std::mt19937 random(7);
    const int32_t width = 13, height = 6, pitch = 48; // 48 covers what every path reads at width 13
    for (const Layout &layout : kAllLayouts) {
        SCOPED_TRACE(layout.name);
        const std::vector<Row> rows = RandomRows(height, pitch, random);
        const Row oneCall = WriteFile(layout, width, rows, pitch, height);
        EXPECT_EQ(WriteFile(layout, width, rows, pitch, 1), oneCall);
        EXPECT_EQ(WriteFile(layout, width, rows, pitch, 4), oneCall);
        EXPECT_EQ(WriteFile(layout, width, rows, -pitch, height), oneCall);
    }
}

// Random rows of valid pixel values: 1- and 4-bit rows hold small indices.
std::vector<Row> RandomPixelRows(const Layout &layout, int32_t height, size_t bytes, std::mt19937 &random)
{
    const int32_t depth = layout.options ? layout.options->depth : 8;
    const uint8_t valueMask = depth == 1 ? 0x01 : depth == 4 ? 0x0F : 0xFF;
    std::vector<Row> rows = RandomRows(height, bytes, random);
    for (Row &row : rows)
        for (uint8_t &b : row)
            b &= valueMask;
    return rows;
}

// A host's bytes beyond its rows' pixels (often uninitialised heap) never reach the file, nor
// does what the platform's new blocks held: the same pixels with 0x00 and with 0xFF after them,
// and fresh blocks of two patterns, give the same file, at widths whose rows end with padding
// bytes, padding bits or the unused nibble of an odd RLE4 row.
TEST_F(RowWriterTest, BytesBeyondThePixelsDoNotReachTheFile)
{
    std::mt19937 random(5);
    const int32_t height = 2, pitch = 128; // 128 covers what every path reads at width 33
    for (const Layout &layout : kAllLayouts) {
        const int32_t pixelBytes = layout.bpp / 8;
        for (int32_t width = 1; width <= 33; ++width) {
            SCOPED_TRACE(testing::Message() << layout.name << ", width " << width);
            std::vector<Row> zeros = RandomPixelRows(layout, height, static_cast<size_t>(width * pixelBytes), random);
            std::vector<Row> ones = zeros;
            for (Row &row : zeros)
                row.resize(pitch, 0x00);
            for (Row &row : ones)
                row.resize(pitch, 0xFF);
            fakeheap::FillFreshBlocksWith(0xA5);
            const Row fromZeros = WriteFile(layout, width, zeros, pitch, height);
            fakeheap::FillFreshBlocksWith(0x5A);
            EXPECT_EQ(fromZeros, WriteFile(layout, width, ones, pitch, height));
        }
    }
}

// What the module's reader gives back for one written pixel row: indices as they were, 24-bit
// pixels as they were, 16-bit channels with the bits the layout keeps.
Row ReadBackOf(const Layout &layout, const Row &in, int32_t width)
{
    if (layout.bpp == 8)
        return Row(in.begin(), in.begin() + width);
    Row pixels(in.begin(), in.begin() + 3 * width);
    if (layout.options && layout.options->depth == 16) {
        const bool is565 = layout.options->layout == Layout565, is444 = layout.options->layout == Layout444;
        for (size_t i = 0; i < pixels.size(); ++i) {
            const int keep = is444 ? 4 : (is565 && i % 3 == 1) ? 6 : 5;
            pixels[i] = static_cast<uint8_t>(pixels[i] >> (8 - keep) << (8 - keep));
        }
    }
    return pixels;
}

TEST_F(RowWriterTest, WrittenFilesReadBackThroughTheModule)
{
    std::mt19937 random(11);
    const int32_t width = 37, height = 4;
    for (const Layout &layout : kAllLayouts) {
        SCOPED_TRACE(layout.name);
        const std::vector<Row> rows = RandomPixelRows(layout, height, 160, random);
        const Row file = WriteFile(layout, width, rows, 160, height);
        const DecodedImage image = ReadWholeFile(file);
        ASSERT_EQ(image.headerResult, 1);
        ASSERT_EQ(image.info.width, width);
        ASSERT_EQ(image.info.height, height);
        Row expected;
        for (const Row &row : rows)
            expected = Join({expected, ReadBackOf(layout, row, width)});
        EXPECT_EQ(image.rows, expected);
    }
}

struct FinishCase {
    const char *name;
    Layout layout;
    int32_t width;
    std::vector<Row> rows;
    std::vector<Row> encoded; // the file rows; empty: the rows as they come
};

const FinishCase kFinishes[] = {
    {"24-bit 10 x 5", kRgb24, 10, std::vector<Row>(5, Join({Row(30, 0x42), Row(2, 0)})), {}},
    {"RLE8",
     kRle8,
     10,
     {Row(10, 7), Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), Bytes({1, 1, 2, 2, 3, 3, 4, 4, 5, 5})},
     {Bytes({10, 7, 0, 0}), Bytes({0, 10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0}),
      Bytes({2, 1, 2, 2, 2, 3, 2, 4, 2, 5, 0, 0})}},
    {"RLE4",
     kRle4,
     5,
     {Row(6, 1), Bytes({1, 2, 3, 4, 5, 0}), Row(6, 7)},
     {Bytes({4, 0x11, 1, 0x10, 0, 0}), Bytes({0, 5, 0x12, 0x34, 0x50, 0, 0, 0}), Bytes({4, 0x77, 1, 0x70, 0, 0})}},
};

// Release appends the end of bitmap of an RLE file, then patches bfSize with the stream's
// length and biSizeImage with the pixel-data bytes, and frees the row buffer.
TEST_F(RowWriterTest, FinishAppendsTheEndAndPatchesTheSizes)
{
    for (const FinishCase &c : kFinishes) {
        SCOPED_TRACE(c.name);
        fakeheap::Reset();
        const bool rle = c.layout.options && c.layout.options->compress != 0;
        const std::vector<Row> &fileRows = c.encoded.empty() ? c.rows : c.encoded;
        WriteSession s;
        const int32_t height = static_cast<int32_t>(c.rows.size());
        ASSERT_EQ(s.Begin(DescOf(c.layout, c.width, height)), 1);
        ASSERT_EQ(s.Header(), 1);
        const size_t headerCalls = s.stream.calls.size();
        const int32_t offBits = static_cast<int32_t>(s.stream.data.size());
        const int32_t pitch = static_cast<int32_t>(c.rows[0].size());
        const Row area = Lay(c.rows, static_cast<size_t>(pitch));
        ASSERT_EQ(s.Rows(area.data(), height, pitch), height);

        Row pixelData;
        std::vector<StreamCall> expected;
        for (const Row &row : fileRows) {
            pixelData = Join({pixelData, row});
            expected.push_back(WriteCall(static_cast<int32_t>(row.size()), static_cast<int32_t>(row.size())));
        }
        if (rle) {
            pixelData = Join({pixelData, Bytes({0, 1})});
            expected.push_back(WriteCall(2, 2));
        }
        const int32_t length = offBits + static_cast<int32_t>(pixelData.size());
        expected.insert(expected.end(), {SeekCall(0, 1, length), SeekCall(2, 0, 2), WriteCall(4, 4),
                                         SeekCall(28, 1, 34), WriteCall(4, 4)});
        s.Release();
        EXPECT_EQ(s.CallsSince(headerCalls), expected) << Describe(s.CallsSince(headerCalls));
        EXPECT_EQ(Tail(s.stream.data, static_cast<size_t>(offBits)), pixelData);
        EXPECT_EQ(GetLe32(s.stream.data, kBfSize), static_cast<uint32_t>(length));
        EXPECT_EQ(GetLe32(s.stream.data, kBiSizeImage), pixelData.size());
        EXPECT_EQ(s.stream.position, 38);
        std::vector<HeapCall> heap = fakeheap::Calls();
        heap.erase(heap.begin(), heap.begin() + 4);
        EXPECT_EQ(heap, (std::vector<HeapCall>{UnlockCall(2, 0), FreeCall(2), UnlockCall(1, 0), FreeCall(1)}))
            << fakeheap::Describe(heap);
    }
}

TEST_F(RowWriterTest, ReleasedAfterThreeOfFiveRows)
{
    WriteSession s;
    ASSERT_EQ(s.Begin(MakeDesc(24, 10, 5)), 1);
    ASSERT_EQ(s.Header(), 1);
    const Row area(3 * 32, 0x33);
    ASSERT_EQ(s.Rows(area.data(), 3, 32), 3);
    s.Release();
    ASSERT_EQ(s.stream.data.size(), 150u);
    EXPECT_EQ(GetLe32(s.stream.data, kBfSize), 150u);
    EXPECT_EQ(GetLe32(s.stream.data, kBiSizeImage), 96u);
    EXPECT_EQ(GetLe32(s.stream.data, kBiHeight), 5u);
}

// Each Write after the header cut short in turn. In WriteRows the call stops at once with
// StatusWriteFailed and counts only the rows before; the finish step patches whatever the
// stream then holds, as long as its Seeks land where they should.
TEST_F(RowWriterTest, ShortWriteAtEachPosition)
{
    struct Case {
        Layout layout;
        int32_t width;
        std::vector<Row> rows;
    };
    std::mt19937 random(3);
    const Case cases[] = {{kRgb24, 10, RandomRows(4, 32, random)},
                          {k565, 3, RandomRows(4, 9, random)},
                          {kRle8, 10, {Row(10, 7), Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), Row(10, 1)}}};
    for (const Case &c : cases) {
        const int32_t height = static_cast<int32_t>(c.rows.size());
        const int32_t pitch = static_cast<int32_t>(c.rows[0].size());
        const Row area = Lay(c.rows, static_cast<size_t>(pitch));
        const bool rle = c.layout.options && c.layout.options->compress != 0;
        // The file and calls without a cut.
        WriteSession reference;
        ASSERT_EQ(reference.Begin(DescOf(c.layout, c.width, height)), 1);
        ASSERT_EQ(reference.Header(), 1);
        const int headerWrites = reference.stream.writes;
        std::vector<int32_t> rowEnds; // pixel-data bytes after each row
        for (int32_t y = 0; y < height; ++y) {
            ASSERT_EQ(reference.Rows(area.data() + y * pitch, 1, pitch), 1);
            rowEnds.push_back(static_cast<int32_t>(reference.stream.data.size()) - reference.instance->dataOffset);
        }
        const Row beforeFinish = reference.stream.data;
        reference.Release();
        const int allWrites = reference.stream.writes;

        for (int nth = headerWrites + 1; nth <= allWrites; ++nth) {
            SCOPED_TRACE(testing::Message() << c.layout.name << ", write " << nth << " of " << allWrites);
            WriteSession s;
            ASSERT_EQ(s.Begin(DescOf(c.layout, c.width, height)), 1);
            ASSERT_EQ(s.Header(), 1);
            s.stream.CutWrite(nth, 1);
            const int failingRow = nth - headerWrites - 1;
            if (failingRow < height) {
                EXPECT_EQ(s.Rows(area.data(), height, pitch), 0);
                EXPECT_EQ(s.instance->status, StatusWriteFailed);
                EXPECT_EQ(s.stream.writes, nth) << "no row after the failing one";
                const int32_t counted = failingRow == 0 ? 0 : rowEnds[failingRow - 1];
                EXPECT_EQ(s.instance->rowsWritten, failingRow);
                // The header and the rows before are intact; one byte of the failing row came out.
                const size_t intact = static_cast<size_t>(s.instance->dataOffset + counted);
                ASSERT_EQ(s.stream.data.size(), intact + 1);
                EXPECT_EQ(Row(s.stream.data.begin(), s.stream.data.begin() + static_cast<std::ptrdiff_t>(intact + 1)),
                          Row(beforeFinish.begin(), beforeFinish.begin() + static_cast<std::ptrdiff_t>(intact + 1)));
                // The sizes are those of what the file holds, that byte included.
                const int32_t length = static_cast<int32_t>(intact) + 1 + (rle ? 2 : 0);
                const int32_t dataOffset = s.instance->dataOffset;
                s.Release();
                EXPECT_EQ(GetLe32(s.stream.data, kBfSize), static_cast<uint32_t>(length));
                EXPECT_EQ(GetLe32(s.stream.data, kBiSizeImage), static_cast<uint32_t>(length - dataOffset));
            } else {
                EXPECT_EQ(s.Rows(area.data(), height, pitch), height);
                s.Release();
                if (rle && failingRow == height) {
                    // The end of bitmap the stream took one byte of.
                    EXPECT_EQ(GetLe32(s.stream.data, kBfSize), reference.stream.data.size() - 1);
                    EXPECT_EQ(GetLe32(s.stream.data, kBiSizeImage), GetLe32(reference.stream.data, kBiSizeImage) - 1);
                }
                // A short bfSize leaves the Seek to biSizeImage at offset 31: nothing more is written.
                const bool fileSizeCut = nth == allWrites - 1;
                ASSERT_EQ(s.stream.calls.size(), reference.stream.calls.size() - (fileSizeCut ? 1 : 0));
                if (fileSizeCut)
                    EXPECT_EQ(s.stream.calls.back(), SeekCall(28, 1, 31));
                for (size_t i = 0; i < s.stream.calls.size(); ++i) {
                    EXPECT_EQ(s.stream.calls[i].op, reference.stream.calls[i].op) << i;
                    EXPECT_EQ(s.stream.calls[i].arg, reference.stream.calls[i].arg) << i;
                    EXPECT_EQ(s.stream.calls[i].origin, reference.stream.calls[i].origin) << i;
                }
            }
        }
    }
}

// A failed call does not stop the next one, which begins with the row that failed: the rows
// that went out are those whose Write took them whole. The stream holds what the short Write
// took of its row; a host that rewinds over it gets the file as written without the failure,
// one that does not gets those bytes in the file. Either way the sizes the finish stores are
// those of what the file holds.
TEST_F(RowWriterTest, WriteRowsAfterAFailureGoesOnFromTheFailingRow)
{
    // 5 rows of 12 bytes (8 bits, width 10), the 3rd Write takes 6 of them.
    Row area;
    for (uint8_t y = 0; y < 5; ++y)
        area.insert(area.end(), 12, static_cast<uint8_t>(0x21 + y));
    WriteSession whole;
    ASSERT_EQ(whole.Begin(MakeDesc(8, 10, 5, 1, 256)), 1);
    ASSERT_EQ(whole.Header(), 1);
    ASSERT_EQ(whole.Rows(area.data(), 5, 12), 5);
    whole.Release();
    const int32_t offBits = 54 + 1024;
    for (const bool rewind : {false, true}) {
        SCOPED_TRACE(rewind ? "rewound" : "not rewound");
        WriteSession s;
        ASSERT_EQ(s.Begin(MakeDesc(8, 10, 5, 1, 256)), 1);
        ASSERT_EQ(s.Header(), 1);
        const int headerWrites = s.stream.writes;
        s.stream.CutWrite(headerWrites + 3, 6);
        EXPECT_EQ(s.Rows(area.data(), 5, 12), 0);
        EXPECT_EQ(s.instance->status, StatusWriteFailed);
        const int wholeRows = s.stream.writes - headerWrites - 1;
        ASSERT_EQ(wholeRows, 2);
        if (rewind)
            ASSERT_EQ(s.stream.host.Seek(&s.stream.host, offBits + 12 * wholeRows, SeekFromStart), offBits + 24);
        EXPECT_EQ(s.Rows(area.data() + 12 * wholeRows, 5, 12), 3) << "the rows left of the height";
        s.Release();
        const int32_t pixelBytes = rewind ? 60 : 66;
        ASSERT_EQ(s.stream.data.size(), static_cast<size_t>(offBits + pixelBytes));
        EXPECT_EQ(GetLe32(s.stream.data, kBfSize), static_cast<uint32_t>(offBits + pixelBytes));
        EXPECT_EQ(GetLe32(s.stream.data, kBiSizeImage), static_cast<uint32_t>(pixelBytes));
        if (rewind)
            EXPECT_EQ(s.stream.data, whole.stream.data);
    }
}

TEST_F(RowWriterTest, RowCountOfZeroOrLessWritesNothing)
{
    for (int32_t rowCount : {0, -3, INT32_MIN}) {
        for (const Layout &layout : {kRgb24, kRle8}) {
            SCOPED_TRACE(testing::Message() << layout.name << " " << rowCount);
            WriteSession s;
            ASSERT_EQ(s.Begin(DescOf(layout, 10, 5)), 1);
            ASSERT_EQ(s.Header(), 1);
            const size_t calls = s.stream.calls.size();
            const Row area(64, 1);
            EXPECT_EQ(s.Rows(area.data(), rowCount, 32), rowCount);
            EXPECT_EQ(s.stream.calls.size(), calls);
        }
    }
}

// The packing and encoding paths work in the row buffer: without one, or with one made for a
// narrower image, they write nothing.
TEST_F(RowWriterTest, BufferedPathsNeedARowBufferOfTheirSize)
{
    const Row area(4 * 64, 1);
    for (const Layout &layout : kBufferedLayouts) {
        SCOPED_TRACE(layout.name);
        {
            WriteSession noHeader;
            ASSERT_EQ(noHeader.Begin(DescOf(layout, 10, 2)), 1);
            EXPECT_EQ(noHeader.Rows(area.data(), 2, 64), 0);
            EXPECT_TRUE(noHeader.stream.calls.empty());
        }
        {
            WriteSession widened;
            ASSERT_EQ(widened.Begin(DescOf(layout, 10, 2)), 1);
            ASSERT_EQ(widened.Header(), 1);
            ASSERT_EQ(widened.Begin(DescOf(layout, 41, 2)), 1);
            const size_t calls = widened.stream.calls.size();
            EXPECT_EQ(widened.Rows(area.data(), 2, 64), 0);
            EXPECT_EQ(widened.stream.calls.size(), calls);
        }
    }
    fakeheap::Reset();
    WriteSession failedBuffer;
    ASSERT_EQ(failedBuffer.Begin(DescOf(kBits1, 10, 2)), 1);
    fakeheap::FailAlloc(2);
    ASSERT_EQ(failedBuffer.Header(), 0);
    const size_t calls = failedBuffer.stream.calls.size();
    EXPECT_EQ(failedBuffer.Rows(area.data(), 2, 64), 0);
    EXPECT_EQ(failedBuffer.stream.calls.size(), calls);
}

// Without BeginWrite there is no file layout and no header: no row is written.
TEST_F(RowWriterTest, WriteRowsBeforeBeginWriteWritesNothing)
{
    WriteSession s;
    const Row area(64, 1);
    EXPECT_EQ(s.Rows(area.data(), 2, 32), 0);
    EXPECT_TRUE(s.stream.calls.empty());
}

} // namespace
