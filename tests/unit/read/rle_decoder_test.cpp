// The RLE8 and RLE4 decoders, their 8192-byte read-ahead, and the fill of skipped pixels that
// ReadRows keeps around them.
#include <cstring>

#include "bmp/bitmap_file.h"
#include "bmp/rle_syntax.h"
#include "read/rle_decoder.h"
#include "read_session.h"
#include "rle_on_instance.h"
#include "rle_placement.h"

namespace {

using readtest::Concat;
using readtest::kUnwritten;
using readtest::Reader;
using readtest::Rle;

using Bytes = std::vector<uint8_t>;

class RleDecoderTest : public PluginTest {
protected:
    // Pixel data larger than one read-ahead: `rows` rows of width 100, each one absolute run of
    // 100 indices and an end of line (104 bytes), then the end of bitmap.
    static Bytes LongRecords(int rows)
    {
        Bytes records;
        for (int r = 0; r < rows; ++r) {
            records.push_back(0);
            records.push_back(100);
            for (int i = 0; i < 100; ++i)
                records.push_back(static_cast<uint8_t>(r * 7 + i));
            records.push_back(0);
            records.push_back(0);
        }
        records.push_back(0);
        records.push_back(1);
        return records;
    }

    static Bytes LongRows(int rows)
    {
        Bytes pixels;
        for (int r = 0; r < rows; ++r)
            for (int i = 0; i < 100; ++i)
                pixels.push_back(static_cast<uint8_t>(r * 7 + i));
        return pixels;
    }

    // The host rows of a whole read, width bytes each, without the gaps a larger pitch leaves.
    static Bytes PixelsOf(const Bytes &area, uint32_t width, uint32_t pitch, uint32_t rows)
    {
        Bytes pixels;
        for (uint32_t r = 0; r < rows; ++r)
            pixels.insert(pixels.end(), area.begin() + r * pitch, area.begin() + r * pitch + width);
        return pixels;
    }
};

// One decoder call on a row of rowLength pixels, from `start`, on a fresh read-ahead.
TEST_F(RleDecoderTest, OneRowDecodes)
{
    constexpr uint8_t U = kUnwritten;
    auto alternating = [](int n, uint8_t high, uint8_t low) {
        Bytes pixels;
        for (int i = 0; i < n; ++i)
            pixels.push_back(i % 2 == 0 ? high : low);
        return pixels;
    };
    Bytes absolute255 = {0, 255};
    Bytes pixels255;
    for (int i = 0; i < 255; ++i) {
        absolute255.push_back(static_cast<uint8_t>(i ^ 0x5A));
        pixels255.push_back(static_cast<uint8_t>(i ^ 0x5A));
    }
    absolute255.push_back(0xEE); // padding: 255 pixel bytes are odd
    Bytes rle4Absolute255 = {0, 255};
    Bytes rle4Pixels255;
    for (int i = 0; i < 128; ++i) {
        rle4Absolute255.push_back(static_cast<uint8_t>(i * 37));
        rle4Pixels255.push_back(static_cast<uint8_t>((i * 37) >> 4 & 0xF));
        if (i < 127)
            rle4Pixels255.push_back(static_cast<uint8_t>((i * 37) & 0xF));
    }
    struct Case {
        const char *name;
        uint32_t compression;
        Bytes records;
        uint32_t rowLength;
        uint32_t start;
        Bytes row;
        uint32_t pendingFill; // pixels at the start of the row decoding resumes in
        int32_t taken;
        int32_t fillIndex = 5;    // 0 where the decoder leaves pixels pending
        uint32_t pendingRows = 0; // whole rows skipped before that row, kRleEveryLaterRow at the end
    };
    const Case cases[] = {
        {"RLE4 run of 5", BI_RLE4, {0x05, 0x1F, 0, 0}, 8, 0, {1, 15, 1, 15, 1, 0, 0, 0}, 0, 4},
        {"RLE4 run of 255", BI_RLE4, {0xFF, 0x1F, 0, 0}, 255, 0, alternating(255, 1, 15), 0, 4},
        {"RLE8 run of 255", BI_RLE8, {0xFF, 0x07, 0, 0}, 255, 0, Bytes(255, 7), 0, 4},
        {"RLE8 absolute run with padding",
         BI_RLE8,
         {0, 3, 0x0A, 0x0B, 0x0C, 0xEE, 0x02, 0x05, 0, 0},
         5,
         0,
         {10, 11, 12, 5, 5},
         0,
         10},
        {"RLE8 absolute run of 255", BI_RLE8, Concat({absolute255, {1, 9, 0, 0}}), 256, 0, Concat({pixels255, {9}}), 0,
         262},
        {"RLE4 absolute run of 3", BI_RLE4, {0, 3, 0x12, 0x30, 0x02, 0x77, 0, 0}, 5, 0, {1, 2, 3, 7, 7}, 0, 8},
        {"RLE4 absolute run of 4", BI_RLE4, {0, 4, 0x12, 0x34, 0x02, 0x77, 0, 0}, 6, 0, {1, 2, 3, 4, 7, 7}, 0, 8},
        {"RLE4 absolute run of 5",
         BI_RLE4,
         {0, 5, 0x12, 0x34, 0x50, 0xEE, 0x02, 0x77, 0, 0},
         7,
         0,
         {1, 2, 3, 4, 5, 7, 7},
         0,
         10},
        {"RLE4 absolute run of 6",
         BI_RLE4,
         {0, 6, 0x12, 0x34, 0x56, 0xEE, 0x02, 0x77, 0, 0},
         8,
         0,
         {1, 2, 3, 4, 5, 6, 7, 7},
         0,
         10},
        {"RLE4 absolute run of 9",
         BI_RLE4,
         {0, 9, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xEE, 0, 0},
         9,
         0,
         {1, 2, 3, 4, 5, 6, 7, 8, 9},
         0,
         10},
        {"RLE4 absolute run of 255", BI_RLE4, Concat({rle4Absolute255, {0x02, 0x77, 0, 0}}), 257, 0,
         Concat({rle4Pixels255, {7, 7}}), 0, 134},
        {"same-row delta",
         BI_RLE8,
         {0x04, 0x09, 0, 2, 3, 0, 0x03, 0x08, 0, 0},
         10,
         0,
         {9, 9, 9, 9, 0, 0, 0, 8, 8, 8},
         0,
         10},
        {"empty delta", BI_RLE8, {0, 2, 0, 0, 0x02, 0x05, 0, 0}, 3, 0, {5, 5, 0}, 0, 8},
        {"delta two rows down", BI_RLE8, {0x04, 0x09, 0, 2, 3, 2}, 10, 0, {9, 9, 9, 9, 0, 0, 0, 0, 0, 0}, 7, 6, 0, 1},
        {"RLE4 delta two rows down",
         BI_RLE4,
         {0x04, 0x99, 0, 2, 3, 2},
         10,
         0,
         {9, 9, 9, 9, 0, 0, 0, 0, 0, 0},
         7,
         6,
         0,
         1},
        {"delta three rows down", BI_RLE8, {0x05, 0x01, 0, 2, 0, 3}, 10, 0, {1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, 5, 6, 0, 2},
        {"delta to the next row's start", BI_RLE8, {0, 2, 0, 1}, 6, 0, {0, 0, 0, 0, 0, 0}, 0, 4, 0},
        {"end of bitmap at x = 3",
         BI_RLE8,
         {0x03, 0x09, 0, 1},
         10,
         0,
         {9, 9, 9, 0, 0, 0, 0, 0, 0, 0},
         0,
         4,
         0,
         kRleEveryLaterRow},
        {"RLE4 end of bitmap", BI_RLE4, {0x03, 0x12, 0, 1}, 5, 0, {1, 2, 1, 0, 0}, 0, 4, 0, kRleEveryLaterRow},
        {"end of line at start = rowLength", BI_RLE8, {0, 0}, 4, 4, {U, U, U, U}, 0, 2},
        {"end of bitmap at start = rowLength", BI_RLE4, {0, 1}, 4, 4, {U, U, U, U}, 0, 2, 0, kRleEveryLaterRow},
        {"decoding from start 2", BI_RLE8, {0x02, 0x05, 0, 0}, 6, 2, {U, U, 5, 5, 0, 0}, 0, 4},
        {"RLE8 end of line clears the rest", BI_RLE8, {0x02, 0x05, 0, 0}, 5, 0, {5, 5, 0, 0, 0}, 0, 4},
        {"RLE4 end of line clears the rest", BI_RLE4, {0x02, 0x12, 0, 0}, 4, 0, {1, 2, 0, 0}, 0, 4},
        {"RLE8 run past the row", BI_RLE8, {0x06, 0x05, 0x02, 0x07, 0, 0}, 4, 0, {5, 5, 5, 5}, 0, 6},
        {"RLE4 run past the row", BI_RLE4, {0x04, 0x12, 0, 0}, 3, 0, {1, 2, 1}, 0, 4},
        {"RLE8 absolute run past the row", BI_RLE8, {0, 6, 1, 2, 3, 4, 5, 6, 0, 0}, 4, 0, {1, 2, 3, 4}, 0, 10},
        {"RLE4 absolute run past the row", BI_RLE4, {0, 5, 0x12, 0x34, 0x50, 0xEE, 0, 0}, 3, 0, {1, 2, 3}, 0, 8},
        {"same-row delta past the row", BI_RLE8, {0x02, 0x03, 0, 2, 9, 0, 0x02, 0x04, 0, 0}, 4, 0, {3, 3, 0, 0}, 0, 10},
        // A run past the row leaves the position at the row's end, where the delta starts from.
        {"delta down from past the row", BI_RLE8, {0x06, 0x05, 0, 2, 1, 1}, 4, 0, {5, 5, 5, 5}, 4, 6, 0},
        {"delta down past the row's end", BI_RLE8, {0x02, 0x05, 0, 2, 9, 3}, 4, 0, {5, 5, 0, 0}, 4, 6, 0, 2},
    };
    for (const Case &c : cases) {
        Reader reader(BuildBmp(Rle(c.compression, static_cast<int32_t>(c.rowLength), 1, c.records)));
        ASSERT_TRUE(reader.Ready()) << c.name;
        reader.instance->fillIndex = 5; // the decoder resets it whenever it leaves pixels pending
        Bytes row(c.rowLength + 8, kUnwritten);
        DecodeRowOf(reader.instance, c.compression == BI_RLE8 ? DecodeRle8Row : DecodeRle4Row, row.data(), c.rowLength,
                    c.start);
        EXPECT_EQ(row, Concat({c.row, Bytes(8, kUnwritten)})) << c.name;
        EXPECT_EQ(reader.instance->pendingRows, c.pendingRows) << c.name;
        EXPECT_EQ(reader.instance->pendingFill, c.pendingFill) << c.name;
        EXPECT_EQ(reader.instance->fillIndex, c.fillIndex) << c.name;
        EXPECT_EQ(reader.instance->rlePos, c.taken) << c.name;
        EXPECT_EQ(reader.Reads(), std::vector<StreamCall>{ReadCall(8192, static_cast<int32_t>(c.records.size()))})
            << c.name;
    }
}

// A record reaching past the row's end writes nothing beyond it but is taken whole, so the next
// row starts at the next record.
TEST_F(RleDecoderTest, RecordsPastTheRowLeaveTheNextRowIntact)
{
    struct Case {
        const char *name;
        uint32_t compression;
        Bytes firstRow;
        Bytes firstPixels;
    };
    const Case cases[] = {
        {"RLE8 run", BI_RLE8, {0x09, 0x05, 0, 0}, {5, 5, 5, 5}},
        {"RLE8 absolute run", BI_RLE8, {0, 7, 1, 2, 3, 4, 5, 6, 7, 0xEE, 0, 0}, {1, 2, 3, 4}},
        {"RLE4 absolute run", BI_RLE4, {0, 9, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xEE, 0, 0}, {1, 2, 3, 4}},
        {"RLE4 run", BI_RLE4, {0x07, 0x12, 0, 0}, {1, 2, 1, 2}},
        {"same-row delta", BI_RLE8, {0x03, 0x05, 0, 2, 200, 0, 0x04, 0x06, 0, 0}, {5, 5, 5, 0}},
    };
    for (const Case &c : cases) {
        const Bytes records = Concat({c.firstRow, {0x03, 0x66, 0, 0, 0, 1}});
        const uint8_t v = c.compression == BI_RLE8 ? 0x66 : 6;
        Reader reader(BuildBmp(Rle(c.compression, 4, 2, records)));
        ASSERT_TRUE(reader.Ready()) << c.name;
        const Bytes area = reader.Rows(2, 6);
        EXPECT_EQ(
            area,
            Concat({c.firstPixels, {kUnwritten, kUnwritten}, {v, v, v, 0}, Bytes(readtest::kGuardBytes, kUnwritten)}))
            << c.name;
    }
}

// Pixels a delta skips past the row's end arrive as pendingRows whole rows, which ReadRows
// fills without decoding, then pendingFill pixels of the row where decoding resumes, which the
// decoder goes on from: exactly dy rows on, at most at the landing row's end.
TEST_F(RleDecoderTest, SkippedPixelsAreDeliveredByReadRows)
{
    struct Pending {
        uint32_t rows, fill;
        bool operator==(const Pending &) const = default;
    };
    struct Case {
        const char *name;
        Bytes records;
        std::vector<Bytes> rows;
        std::vector<Pending> after; // each row
    };
    const Case cases[] = {
        {"three rows on to column 5",
         {0x05, 0x01, 0, 2, 0, 3, 0x05, 0x02, 0, 0, 0, 1},
         {{1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, Bytes(10, 0), Bytes(10, 0), {0, 0, 0, 0, 0, 2, 2, 2, 2, 2}},
         {{2, 5}, {1, 5}, {0, 5}, {0, 0}}},
        {"two rows on to column 7",
         {0x04, 0x09, 0, 2, 3, 2, 0x03, 0x08, 0, 0, 0, 1},
         {{9, 9, 9, 9, 0, 0, 0, 0, 0, 0}, Bytes(10, 0), {0, 0, 0, 0, 0, 0, 0, 8, 8, 8}},
         {{1, 7}, {0, 7}, {0, 0}}},
        // The decoder still runs on a row that the fill covers exactly, and takes its end of line.
        {"to the next row's end",
         {0x04, 0x01, 0, 2, 6, 1, 0, 0, 0x0A, 0x03, 0, 0, 0, 1},
         {{1, 1, 1, 1, 0, 0, 0, 0, 0, 0}, Bytes(10, 0), Bytes(10, 3)},
         {{0, 10}, {0, 0}, {0, 0}}},
        // Past the row's end is its end: the run after the delta lies beyond the next row and is
        // dropped, and the row after that is not moved down.
        {"past the next row's end",
         {0x04, 0x01, 0, 2, 9, 1, 0x03, 0x07, 0, 0, 0x0A, 0x03, 0, 0, 0, 1},
         {{1, 1, 1, 1, 0, 0, 0, 0, 0, 0}, Bytes(10, 0), Bytes(10, 3)},
         {{0, 10}, {0, 0}, {0, 0}}},
        {"delta 0, 1 at x = 0", {0, 2, 0, 1, 0x0A, 0x04, 0, 0, 0, 1}, {Bytes(10, 0), Bytes(10, 4)}, {{0, 0}, {0, 0}}},
    };
    for (const Case &c : cases) {
        Reader reader(BuildBmp(Rle(BI_RLE8, 10, static_cast<int32_t>(c.rows.size()), c.records)));
        ASSERT_TRUE(reader.Ready()) << c.name;
        for (size_t r = 0; r < c.rows.size(); ++r) {
            const Bytes area = reader.Rows(1, 10);
            EXPECT_EQ(Bytes(area.begin(), area.begin() + 10), c.rows[r]) << c.name << ", row " << r;
            EXPECT_EQ((Pending{reader.instance->pendingRows, reader.instance->pendingFill}), c.after[r])
                << c.name << ", row " << r;
        }
        EXPECT_EQ(reader.stream.CountOf(StreamOp::Read), 1) << c.name;
    }
}

// A delta that moves down lands where its record says, whether it lands at column 0, inside
// the row or at the row's end, one, two or three rows on; also as the first record, after
// another delta, and with the rows asked for one at a time or all in one call. A landing past
// the row's end, from a delta or a run beyond the row, is the row's end: the records after it
// are dropped up to the next end of line, and no later row moves down.
TEST_F(RleDecoderTest, DeltasLandWhereTheRecordsSay)
{
    struct Case {
        const char *name;
        Bytes records;
    };
    const Case cases[] = {
        {"end of line, then column 0 two rows on", {8, 5, 0, 0, 0, 2, 0, 2, 8, 9, 0, 0, 8, 12, 0, 0, 0, 1}},
        {"end of line, then column 0 three rows on", {8, 5, 0, 0, 0, 2, 0, 3, 8, 9, 0, 0, 0, 1}},
        {"end of line, then column 0 one row on", {8, 5, 0, 0, 0, 2, 0, 1, 8, 9, 0, 0, 0, 1}},
        {"mid-row one row on", {3, 5, 0, 2, 2, 1, 3, 9, 0, 0, 4, 7, 0, 0, 0, 1}},
        {"mid-row two rows on", {3, 5, 0, 2, 1, 2, 2, 9, 0, 0, 4, 7, 0, 0, 0, 1}},
        {"mid-row three rows on", {3, 5, 0, 2, 4, 3, 1, 9, 0, 0, 0, 1}},
        {"the row's end one row on", {3, 5, 0, 2, 5, 1, 2, 7, 0, 0, 4, 9, 0, 0, 0, 1}},
        {"the row's end two rows on", {3, 5, 0, 2, 5, 2, 2, 7, 0, 0, 4, 9, 0, 0, 0, 1}},
        {"a whole row on from column 0", {0, 2, 0, 1, 8, 6, 0, 0, 0, 1}},
        {"the first record, two rows on", {0, 2, 0, 2, 8, 9, 0, 0, 8, 12, 0, 0, 0, 1}},
        {"the first record, three rows on to mid-row", {0, 2, 3, 3, 2, 9, 0, 0, 0, 1}},
        {"two deltas to column 0", {8, 5, 0, 0, 0, 2, 0, 2, 0, 2, 0, 2, 8, 9, 0, 0, 0, 1}},
        {"two deltas, one and two rows on", {2, 5, 0, 2, 1, 1, 0, 2, 2, 2, 3, 9, 0, 0, 0, 1}},
        {"a delta within the row, then down to column 0", {0, 2, 3, 0, 1, 4, 0, 0, 0, 2, 0, 2, 5, 9, 0, 0, 0, 1}},
        {"a delta within the row, then to the row's end", {0, 2, 3, 0, 0, 2, 5, 1, 1, 4, 0, 0, 6, 9, 0, 0, 0, 1}},
        {"absolute runs around a delta", {0, 3, 1, 2, 3, 0, 0, 2, 0, 2, 0, 4, 4, 5, 6, 7, 0, 0, 0, 1}},
        {"past the row's end one row on", {3, 5, 0, 2, 7, 1, 2, 7, 0, 0, 4, 9, 0, 0, 0, 1}},
        {"far past the row's end two rows on", {0, 2, 200, 2, 2, 7, 0, 0, 4, 9, 0, 0, 0, 1}},
        {"a run past the row, then one row on", {11, 5, 0, 2, 0, 1, 2, 7, 0, 0, 4, 9, 0, 0, 0, 1}},
        {"an absolute run past the row, then two rows on",
         {0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 2, 0, 2, 2, 7, 0, 0, 4, 9, 0, 0, 0, 1}},
        {"a delta within the row past its end, then one row on", {2, 5, 0, 2, 9, 0, 0, 2, 1, 1, 2, 7, 0, 0, 0, 1}},
    };
    const uint32_t width = 8, height = 6;
    for (const Case &c : cases) {
        for (uint32_t compression : {BI_RLE8, BI_RLE4}) {
            const Bytes expected = PlaceRlePixels(c.records, compression == BI_RLE4, width, height).pixels;
            for (uint32_t rowsPerCall : {1u, height}) {
                const std::string name = std::string(c.name) + (compression == BI_RLE8 ? ", RLE8" : ", RLE4") + ", " +
                                         std::to_string(rowsPerCall) + " rows per call";
                Reader reader(BuildBmp(Rle(compression, width, height, c.records)));
                ASSERT_TRUE(reader.Ready()) << name;
                const Bytes area = reader.AllRows(width, rowsPerCall);
                EXPECT_EQ(Bytes(area.begin(), area.begin() + width * height), expected) << name;
                EXPECT_EQ(reader.stream.CallsOf(StreamOp::Read),
                          (std::vector<StreamCall>{ReadCall(8192, static_cast<int32_t>(c.records.size()))}))
                    << name;
            }
        }
    }
}

// Data that stops before a record ends the last row (an end of line, the end of bitmap, or a
// delta beyond it) makes decoding ask for more, and that Read comes back empty: the host's
// BmpTruncatedRead takes it for a file cut short. A delta past a row's end lands at the end of the
// next row, so data that stops there leaves that row and the rest undescribed.
TEST_F(RleDecoderTest, DataEndingBeforeTheLastRowEndsMakesAnEmptyRead)
{
    struct Case {
        const char *name;
        Bytes records;
        bool cut;
    };
    const Case cases[] = {
        {"a delta past the row's end, then nothing", {0, 2, 100, 1}, true},
        {"a run past the row, a delta down, then nothing", {9, 5, 0, 2, 0, 1}, true},
        {"a delta into the last row, then nothing", {0, 2, 2, 2}, true},
        {"the last row without an end", {6, 5, 0, 0, 6, 5, 0, 0, 6, 5}, true},
        {"a delta past the last row's end", {6, 5, 0, 0, 6, 5, 0, 0, 0, 2, 100, 1}, false},
        {"a delta beyond the last row", {0, 2, 0, 3}, false},
        {"every row ended", {6, 5, 0, 0, 6, 5, 0, 0, 6, 5, 0, 0}, false},
    };
    for (const Case &c : cases) {
        for (uint32_t compression : {BI_RLE8, BI_RLE4}) {
            Reader reader(BuildBmp(Rle(compression, 6, 3, c.records)));
            ASSERT_TRUE(reader.Ready()) << c.name;
            reader.AllRows(6);
            EXPECT_EQ(reader.stream.EmptyReadSince(0), c.cut) << c.name << ", compression " << compression;
            EXPECT_EQ(PlaceRlePixels(c.records, compression == BI_RLE4, 6, 3).dryRow < 3, c.cut) << c.name;
        }
    }
}

// Blank rows skipped the usual way, an end of line and then a delta two rows down, against
// hand-written rows: the row after the skipped one is decoded from its first pixel.
TEST_F(RleDecoderTest, EndOfLineThenDeltaTwoRowsDownKeepsEveryRow)
{
    Reader reader(BuildBmp(Rle(BI_RLE8, 8, 6, {8, 5, 0, 0, 0, 2, 0, 2, 8, 9, 0, 0, 8, 12, 0, 0, 0, 1})));
    ASSERT_TRUE(reader.Ready());
    const Bytes area = reader.AllRows(8);
    Bytes expected;
    for (uint8_t value : {5, 0, 0, 9, 12, 0})
        expected.insert(expected.end(), 8, value);
    EXPECT_EQ(Bytes(area.begin(), area.begin() + 48), expected);
}

// After the end of bitmap every row is index 0 and the stream is not read again; a rowCount of
// 0 changes nothing.
TEST_F(RleDecoderTest, RowsAfterTheEndOfBitmapAreZeroWithoutReading)
{
    Reader reader(BuildBmp(Rle(BI_RLE4, 6, 2, {0x06, 0x44, 0, 0, 0, 1})));
    ASSERT_TRUE(reader.Ready());
    const Bytes area = reader.Rows(6, 7);
    Bytes expected(area.size(), kUnwritten);
    std::memset(expected.data(), 4, 6);
    for (int r = 1; r < 6; ++r)
        std::memset(expected.data() + 7 * r, 0, 6);
    EXPECT_EQ(area, expected);
    EXPECT_EQ(reader.instance->pendingRows, kRleEveryLaterRow);
    EXPECT_EQ(reader.instance->pendingFill, 0u);

    Bytes untouched(16, kUnwritten);
    uint8_t *first = untouched.data();
    EXPECT_EQ(Table(reader.instance).ReadRows(reader.instance, 0, &first, 4), 0u);
    EXPECT_EQ(untouched, Bytes(16, kUnwritten));
    EXPECT_EQ(reader.instance->pendingRows, kRleEveryLaterRow);
    EXPECT_EQ(reader.stream.CountOf(StreamOp::Read), 1);
}

// RLE compression selects the decoder whatever the depth: 24-bit RLE8 rows are width indices
// at pitch spacing, 8-bit RLE4 rows nibbles, 4-bit RLE8 rows whole bytes.
TEST_F(RleDecoderTest, CompressionChoosesTheDecoderWhateverTheDepth)
{
    struct Case {
        const char *name;
        uint32_t compression;
        uint16_t bitCount;
        Bytes records;
        uint32_t pitch;
        Bytes area;
    };
    const uint8_t U = kUnwritten;
    const Case cases[] = {
        {"RLE8 at 24 bits",
         BI_RLE8,
         24,
         {0x04, 0x05, 0, 0, 0x02, 0x06, 0, 0, 0, 1},
         7,
         {5, 5, 5, 5, U, U, U, 6, 6, 0, 0}},
        {"RLE4 at 8 bits", BI_RLE4, 8, {0x04, 0xAB, 0, 0, 0, 1}, 4, {10, 11, 10, 11, 0, 0, 0, 0}},
        {"RLE8 at 4 bits", BI_RLE8, 4, {0x03, 0xC8, 0, 0, 0, 1}, 4, {200, 200, 200, 0, 0, 0, 0, 0}},
        {"RLE8 at 1 bit", BI_RLE8, 1, {0x02, 0x01, 0, 0, 0, 1}, 4, {1, 1, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        Reader reader(BuildBmp(Rle(c.compression, 4, 2, c.records, c.bitCount)));
        ASSERT_TRUE(reader.Ready()) << c.name;
        EXPECT_EQ(reader.info.isCompressed, 1) << c.name;
        EXPECT_EQ(reader.info.bitsPerPixel, c.bitCount <= 8 ? 8 : 24) << c.name;
        const Bytes area = reader.Rows(2, c.pitch);
        EXPECT_EQ(area, Concat({c.area, Bytes(readtest::kGuardBytes, kUnwritten)})) << c.name;
    }
}

// The read-ahead makes one Read of 8192 bytes when the first byte is needed, and the next only
// when a byte is needed and none is left; records run on across the boundary.
TEST_F(RleDecoderTest, ReadAheadTakes8192BytesPerRead)
{
    const int rows = 90; // 9362 bytes of records; byte 8192 lies in row 78
    Reader reader(BuildBmp(Rle(BI_RLE8, 100, rows, LongRecords(rows))));
    ASSERT_TRUE(reader.Ready());
    Bytes pixels;
    for (int r = 0; r < rows; ++r) {
        const Bytes area = reader.Rows(1, 100);
        pixels.insert(pixels.end(), area.begin(), area.begin() + 100);
        ASSERT_EQ(reader.stream.CountOf(StreamOp::Read), r < 78 ? 1 : 2) << "after row " << r;
    }
    EXPECT_EQ(pixels, LongRows(rows));
    EXPECT_EQ(reader.Reads(), (std::vector<StreamCall>{ReadCall(8192, 8192), ReadCall(8192, 9362 - 8192)}));
}

// A delta whose dx and dy lie in the next Read of 8192 bytes, followed by an absolute run.
TEST_F(RleDecoderTest, DeltaAcrossTheReadAheadBoundary)
{
    Bytes records;
    for (int r = 0; r < 2047; ++r) // 8188 bytes
        records.insert(records.end(), {0x08, 0x05, 0, 0});
    records.insert(records.end(), {0x02, 0x06, 0, 2, /* 8192: */ 3, 0, 0, 3, 0x0A, 0x0B, 0x0C, 0xEE, 0, 0, 0, 1});
    Reader reader(BuildBmp(Rle(BI_RLE8, 8, 2048, records)));
    ASSERT_TRUE(reader.Ready());
    const Bytes area = reader.Rows(2048, 8);
    EXPECT_EQ(Bytes(area.begin() + 2046 * 8, area.begin() + 2048 * 8),
              (Bytes{5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 0, 0, 0, 10, 11, 12}));
    EXPECT_EQ(reader.Reads(), (std::vector<StreamCall>{ReadCall(8192, 8192), ReadCall(8192, 12)}));
}

// Read-aheads cut short at every length, once or on every Read: the rows come out as from one
// whole Read, each byte needed beyond a Read's bytes makes exactly one more Read, and a record
// may begin in one Read and end in the next (second byte, padding, dx, dy, pixel bytes).
TEST_F(RleDecoderTest, ShortReadAheadsDecodeTheSame)
{
    struct Case {
        const char *name;
        uint32_t compression;
        int32_t height;
        Bytes records;
    };
    const Case cases[] = {
        {"RLE8", BI_RLE8, 5, {0x03, 0x07, 0, 3, 0x0A, 0x0B, 0x0C, 0xEE, 0, 2, 1, 0, 0x01, 0x09, 0, 0, // row 0
                              0x02, 0x01, 0, 2, 3,    1,                                  // row 1, delta down
                              0x03, 0x04, 0, 0,                                           // row 2 from pixel 5
                              0,    4,    1, 2, 3,    4,    0,    1}},                    // row 3, end of bitmap
        {"RLE4", BI_RLE4, 4, {0x03, 0x12, 0, 5, 0x34, 0x56, 0x70, 0xEE, 0,    0,          // row 0
                              0,    2,    2, 0, 0,    3,    0x89, 0xA0, 0x01, 0xB0, 0, 0, // row 1
                              0x02, 0xCD, 0, 1}},                                         // row 2, end of bitmap
    };
    for (const Case &c : cases) {
        const std::vector<uint8_t> file = BuildBmp(Rle(c.compression, 8, c.height, c.records));
        Bytes whole;
        {
            Reader reader(file);
            ASSERT_TRUE(reader.Ready());
            whole = reader.AllRows(8);
        }
        const int32_t length = static_cast<int32_t>(c.records.size());
        for (int32_t cut = 1; cut <= length; ++cut) {
            for (const bool everyRead : {false, true}) {
                Reader reader(file);
                ASSERT_TRUE(reader.Ready());
                reader.stream.CutRead(reader.stream.reads + 1, cut, everyRead);
                const Bytes area = reader.AllRows(8);
                EXPECT_EQ(area, whole) << c.name << ", Reads cut to " << cut << (everyRead ? " each" : " once");
                const int expectedReads = everyRead ? (length + cut - 1) / cut : (cut < length ? 2 : 1);
                EXPECT_EQ(reader.stream.CountOf(StreamOp::Read), expectedReads)
                    << c.name << ", Reads cut to " << cut << (everyRead ? " each" : " once");
            }
        }
    }
}

// A refill that delivers nothing (0 at the end of the stream, or -1) ends the bitmap: the rest
// of the row and every later row are 0, and no byte is taken that no Read delivered.
TEST_F(RleDecoderTest, EmptyRefillEndsTheBitmap)
{
    struct Case {
        const char *name;
        Bytes records;
        int cutRead; // 0: none, the records simply end
        int32_t result;
        Bytes firstRow;
        int reads;
    };
    const Case cases[] = {
        {"first Read 0", {0x08, 0x05, 0, 0}, 1, 0, Bytes(8, 0), 1},
        {"first Read -1", {0x08, 0x05, 0, 0}, 1, -1, Bytes(8, 0), 1},
        {"ends after a first byte", {0x05, 0x07, 0}, 0, 0, {7, 7, 7, 7, 7, 0, 0, 0}, 2},
        {"ends inside an absolute run", {0, 5, 1, 2}, 0, 0, {1, 2, 0, 0, 0, 0, 0, 0}, 2},
        {"ends before the padding", {0, 3, 1, 2, 3}, 0, 0, {1, 2, 3, 0, 0, 0, 0, 0}, 2},
        {"ends inside a delta", {0x02, 0x04, 0, 2, 5}, 0, 0, {4, 4, 0, 0, 0, 0, 0, 0}, 2},
        {"ends after an end of line", {0x02, 0x04, 0, 0}, 0, 0, {4, 4, 0, 0, 0, 0, 0, 0}, 2},
    };
    for (const Case &c : cases) {
        Reader reader(BuildBmp(Rle(BI_RLE8, 8, 3, c.records)));
        ASSERT_TRUE(reader.Ready());
        if (c.cutRead != 0)
            reader.stream.CutRead(reader.stream.reads + c.cutRead, c.result);
        reader.instance->fillIndex = 5; // must be reset to 0 when the bitmap ends
        const Bytes area = reader.Rows(3, 8);
        EXPECT_EQ(Bytes(area.begin(), area.begin() + 8), c.firstRow) << c.name;
        EXPECT_EQ(Bytes(area.begin() + 8, area.begin() + 24), Bytes(16, 0)) << c.name;
        EXPECT_EQ(reader.stream.CountOf(StreamOp::Read), c.reads) << c.name;
        EXPECT_EQ(reader.instance->pendingRows, kRleEveryLaterRow) << c.name;
    }

    // A full read-ahead ending inside a delta, then nothing: the bytes still in the buffer from
    // the first Read are not taken again.
    for (const int32_t result : {0, -1}) {
        Bytes records;
        for (int r = 0; r < 2047; ++r)
            records.insert(records.end(), {0x08, 0x05, 0, 0});
        records.insert(records.end(), {0x02, 0x06, 0, 2, 3, 0, 0x06, 0x01, 0, 0, 0, 1});
        Reader reader(BuildBmp(Rle(BI_RLE8, 8, 2049, records)));
        ASSERT_TRUE(reader.Ready());
        reader.stream.CutRead(reader.stream.reads + 2, result);
        const Bytes area = reader.Rows(2049, 8);
        EXPECT_EQ(Bytes(area.begin() + 2047 * 8, area.begin() + 2049 * 8),
                  (Bytes{6, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))
            << result;
        EXPECT_EQ(reader.stream.CountOf(StreamOp::Read), 2) << result;
    }
}

// A stream that claims more than the 8192 bytes asked for: only the buffer's bytes are used.
TEST_F(RleDecoderTest, ReadResultAboveTheBufferIsNotBelieved)
{
    struct Boasting {
        HostStream host;
        MemoryStream *inner;
        int32_t extra;
    };
    auto read = [](HostStream *stream, void *buffer, int32_t count) -> int32_t {
        Boasting *self = reinterpret_cast<Boasting *>(stream);
        const int32_t got = self->inner->host.Read(&self->inner->host, buffer, count);
        return count == 8192 && got == 8192 ? got + self->extra : got;
    };
    auto write = [](HostStream *stream, const void *buffer, int32_t count) -> int32_t {
        Boasting *self = reinterpret_cast<Boasting *>(stream);
        return self->inner->host.Write(&self->inner->host, buffer, count);
    };
    auto seek = [](HostStream *stream, int32_t offset, int32_t origin) -> int32_t {
        Boasting *self = reinterpret_cast<Boasting *>(stream);
        return self->inner->host.Seek(&self->inner->host, offset, origin);
    };
    const int rows = 90;
    for (const int32_t extra : {1, 1000, INT32_MAX - 8192}) {
        MemoryStream inner(BuildBmp(Rle(BI_RLE8, 100, rows, LongRecords(rows))));
        Boasting boasting{{+read, +write, +seek}, &inner, extra};
        PlugStruct *instance = GetPlugStruct(&boasting.host, 0, 0);
        ASSERT_NE(instance, nullptr);
        ImageInfo info = EmptyHostInfo();
        ASSERT_EQ(Table(instance).ReadHeader(instance, &info), 1);
        Bytes area(static_cast<size_t>(rows) * 100, kUnwritten);
        uint8_t *first = area.data();
        EXPECT_EQ(Table(instance).ReadRows(instance, rows, &first, 100), static_cast<uint32_t>(rows));
        EXPECT_EQ(area, LongRows(rows)) << extra;
        Table(instance).Release(instance);
    }
}

} // namespace
