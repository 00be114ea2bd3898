// EncodeRle8Row and EncodeRle4Row: the records chosen for each row, the size bound the row
// writer's buffer relies on, and rows that the module's own decoders give back unchanged.
#include <climits>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "byte_rows.h"
#include "memory_stream.h"
#include "plugin/instance.h"
#include "read/rle_decoder.h"
#include "rle_on_instance.h"
#include "write/rle_encoder.h"

namespace {

Row Repeat(size_t n, uint8_t value)
{
    return Row(n, value);
}

Row Ramp(int first, int last)
{
    Row out;
    for (int v = first; v <= last; ++v)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

enum class Codec { Rle8, Rle4 };

const char *Name(Codec codec)
{
    return codec == Codec::Rle8 ? "RLE8" : "RLE4";
}

constexpr uint8_t kUnwritten = 0xEE;
constexpr size_t kSlack = 16;

// The pixels a row of these units holds: one a unit for RLE8; two for RLE4, or one less when
// the last unit's low nibble carries none.
int32_t PixelsIn(Codec codec, const Row &units, bool lastUnitHalf = false)
{
    const int32_t count = static_cast<int32_t>(units.size());
    return codec == Codec::Rle8 ? count : 2 * count - (lastUnitHalf ? 1 : 0);
}

// Encodes into an area filled with a marker, and checks that nothing beyond the result moved.
Row Encode(Codec codec, const Row &units, bool lastUnitHalf = false)
{
    const int32_t count = static_cast<int32_t>(units.size());
    Row out(static_cast<size_t>((8 * count + 16) / 5) + kSlack, kUnwritten);
    const int32_t pixels = PixelsIn(codec, units, lastUnitHalf);
    const int32_t length = codec == Codec::Rle8 ? EncodeRle8Row(out.data(), units.data(), pixels)
                                                : EncodeRle4Row(out.data(), units.data(), pixels);
    EXPECT_GE(length, 2);
    EXPECT_LE(static_cast<size_t>(length), out.size());
    for (size_t i = static_cast<size_t>(length); i < out.size(); ++i)
        EXPECT_EQ(out[i], kUnwritten) << "byte " << i << " beyond the result";
    out.resize(static_cast<size_t>(length));
    return out;
}

struct Example {
    const char *name;
    Codec codec;
    Row in;
    Row out;
    bool lastUnitHalf = false; // an odd-width RLE4 row: the last unit's low nibble is no pixel
};

const Example kExamples[] = {
    {"run between singles", Codec::Rle8, Bytes({0x10, 0x20, 0x20, 0x20, 0x30}),
     Bytes({0x01, 0x10, 0x03, 0x20, 0x01, 0x30, 0, 0})},
    {"pair, run, absolute", Codec::Rle8, Bytes({1, 2, 3, 3, 4, 5, 6}),
     Bytes({1, 1, 1, 2, 2, 3, 0, 3, 4, 5, 6, 0, 0, 0})},
    {"run, absolute, run", Codec::Rle8, Bytes({4, 4, 4, 1, 2, 3, 4, 4}), Bytes({3, 4, 0, 3, 1, 2, 3, 0, 2, 4, 0, 0})},
    {"two units", Codec::Rle8, Bytes({1, 2}), Bytes({1, 1, 1, 2, 0, 0})},
    {"300 equal", Codec::Rle8, Repeat(300, 7), Bytes({0xFF, 7, 0x2D, 7, 0, 0})},
    {"256 equal", Codec::Rle8, Repeat(256, 7), Bytes({0xFF, 7, 1, 7, 0, 0})},
    {"255 equal", Codec::Rle8, Repeat(255, 9), Bytes({0xFF, 9, 0, 0})},
    {"one unit", Codec::Rle8, Bytes({5}), Bytes({1, 5, 0, 0})},
    {"three units", Codec::Rle8, Bytes({0xA, 0xB, 0xC}), Bytes({0, 3, 0xA, 0xB, 0xC, 0, 0, 0})},
    {"ramp 0..255", Codec::Rle8, Ramp(0, 255),
     Join({Bytes({0, 0xFE}), Ramp(0, 0xFD), Bytes({1, 0xFE, 1, 0xFF, 0, 0})})},
    {"254 differing", Codec::Rle8, Ramp(1, 254), Join({Bytes({0, 0xFE}), Ramp(1, 254), Bytes({0, 0})})},
    {"255 differing", Codec::Rle8, Ramp(1, 255), Join({Bytes({0, 0xFE}), Ramp(1, 254), Bytes({1, 0xFF, 0, 0})})},
    {"longest run, then absolute", Codec::Rle8, Join({Repeat(256, 7), Bytes({8, 9, 0xA})}),
     Bytes({0xFF, 7, 0, 4, 7, 8, 9, 0xA, 0, 0})},
    {"longest run, then 3 differing", Codec::Rle8, Join({Repeat(255, 7), Bytes({8, 9, 0xA})}),
     Bytes({0xFF, 7, 0, 3, 8, 9, 0xA, 0, 0, 0})},
    {"equal pairs split a stretch", Codec::Rle8, Bytes({9, 9, 1, 2, 9, 9}), Bytes({2, 9, 1, 1, 1, 2, 2, 9, 0, 0})},
    {"widest 2 x stride at width 3", Codec::Rle8, Bytes({0, 1, 2}), Bytes({0, 3, 0, 1, 2, 0, 0, 0})},
    {"RLE4 run of a pair between singles", Codec::Rle4, Bytes({0x12, 0x34, 0x34, 0x56}),
     Bytes({2, 0x12, 4, 0x34, 2, 0x56, 0, 0})},
    {"RLE4 absolute then run", Codec::Rle4, Bytes({0x12, 0x34, 0x56, 0x56}), Bytes({0, 4, 0x12, 0x34, 4, 0x56, 0, 0})},
    {"RLE4 three units", Codec::Rle4, Bytes({0x11, 0x22, 0x33}), Bytes({0, 6, 0x11, 0x22, 0x33, 0, 0, 0})},
    {"RLE4 128 equal", Codec::Rle4, Repeat(128, 0x77), Bytes({0xFE, 0x77, 2, 0x77, 0, 0})},
    {"RLE4 127 equal", Codec::Rle4, Repeat(127, 0x31), Bytes({0xFE, 0x31, 0, 0})},
    {"RLE4 one unit", Codec::Rle4, Bytes({0x50}), Bytes({2, 0x50, 0, 0})},
    {"RLE4 two units", Codec::Rle4, Bytes({0xAB, 0xCD}), Bytes({0, 4, 0xAB, 0xCD, 0, 0})},
    {"RLE4 two equal units", Codec::Rle4, Bytes({0x34, 0x34}), Bytes({4, 0x34, 0, 0})},
    {"RLE4 130 differing", Codec::Rle4, Ramp(0, 0x81),
     Join({Bytes({0, 0xFC}), Ramp(0, 0x7D), Bytes({0, 8, 0x7E, 0x7F, 0x80, 0x81, 0, 0})})},
    {"RLE4 126 differing", Codec::Rle4, Ramp(1, 126), Join({Bytes({0, 0xFC}), Ramp(1, 126), Bytes({0, 0})})},
    {"RLE4 127 differing", Codec::Rle4, Ramp(1, 127), Join({Bytes({0, 0xFC}), Ramp(1, 126), Bytes({2, 127, 0, 0})})},
    // Odd widths: the records are those of the whole units, the last one a pixel shorter.
    {"RLE4 width 5, a lone unit after a run", Codec::Rle4, Bytes({0x11, 0x11, 0x10}), Bytes({4, 0x11, 1, 0x10, 0, 0}),
     true},
    {"RLE4 width 1", Codec::Rle4, Bytes({0x50}), Bytes({1, 0x50, 0, 0}), true},
    {"RLE4 width 3, a run of 2 units", Codec::Rle4, Bytes({0x50, 0x50}), Bytes({3, 0x50, 0, 0}), true},
    {"RLE4 width 3, an absolute run", Codec::Rle4, Bytes({0x01, 0x20}), Bytes({0, 3, 0x01, 0x20, 0, 0}), true},
    {"RLE4 width 5, an absolute run keeps its padding", Codec::Rle4, Bytes({0x01, 0x23, 0x40}),
     Bytes({0, 5, 0x01, 0x23, 0x40, 0, 0, 0}), true},
    {"RLE4 width 7, a run after an absolute run", Codec::Rle4, Bytes({0x12, 0x34, 0x50, 0x50}),
     Bytes({0, 4, 0x12, 0x34, 3, 0x50, 0, 0}), true},
    {"RLE4 width 253, the longest run", Codec::Rle4, Repeat(127, 0x30), Bytes({0xFD, 0x30, 0, 0}), true},
    {"RLE4 width 255, a lone unit after the longest run", Codec::Rle4, Repeat(128, 0x70),
     Bytes({0xFE, 0x70, 1, 0x70, 0, 0}), true},
    {"RLE4 width 257, a run after the longest run", Codec::Rle4, Repeat(129, 0x70), Bytes({0xFE, 0x70, 3, 0x70, 0, 0}),
     true},
    {"RLE4 width 251, the longest absolute run", Codec::Rle4, Ramp(1, 126),
     Join({Bytes({0, 0xFB}), Ramp(1, 126), Bytes({0, 0})}), true},
    {"RLE4 width 253, a lone unit after the longest absolute run", Codec::Rle4, Ramp(1, 127),
     Join({Bytes({0, 0xFC}), Ramp(1, 126), Bytes({1, 127, 0, 0})}), true},
    {"RLE4 width 255, an absolute run after the longest", Codec::Rle4, Ramp(1, 128),
     Join({Bytes({0, 0xFC}), Ramp(1, 126), Bytes({0, 3, 127, 128, 0, 0})}), true},
};

TEST(RleEncoderTest, Examples)
{
    for (const Example &e : kExamples) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(Encode(e.codec, e.in, e.lastUnitHalf), e.out);
    }
    EXPECT_EQ(Encode(Codec::Rle8, Ramp(0, 255)).size(), 262u);
    EXPECT_EQ(Encode(Codec::Rle4, Ramp(0, 0x81)).size(), 136u);
}

// A row without pixels is the end of line alone, and nothing is read.
TEST(RleEncoderTest, NoUnitsGiveTheEndOfLineOnly)
{
    for (int32_t count : {0, -1, INT32_MIN}) {
        for (Codec codec : {Codec::Rle8, Codec::Rle4}) {
            uint8_t out[6] = {kUnwritten, kUnwritten, kUnwritten, kUnwritten, kUnwritten, kUnwritten};
            const int32_t length =
                codec == Codec::Rle8 ? EncodeRle8Row(out, nullptr, count) : EncodeRle4Row(out, nullptr, count);
            EXPECT_EQ(length, 2) << Name(codec) << " count " << count;
            EXPECT_EQ(Row(out, out + 6), Bytes({0, 0, kUnwritten, kUnwritten, kUnwritten, kUnwritten}));
        }
    }
}

// Decodes one row with the module's reader; the encoded row must end exactly at its end of
// line, with no end of bitmap or delta among its records.
Row Decode(Codec codec, const Row &encoded, uint32_t pixels)
{
    MemoryStream stream(encoded);
    auto reader = std::make_unique<PlugStruct>();
    reader->stream = stream.Stream();
    ResetRleReadAheadOf(reader.get(), reader->stream);
    Row row(pixels, 0xCC);
    if (codec == Codec::Rle8)
        DecodeRowOf(reader.get(), DecodeRle8Row, row.data(), pixels, 0);
    else
        DecodeRowOf(reader.get(), DecodeRle4Row, row.data(), pixels, 0);
    EXPECT_EQ(reader->rlePos, static_cast<int32_t>(encoded.size())) << "bytes taken";
    EXPECT_EQ(reader->pendingFill, 0u);
    return row;
}

Row PixelsOf(Codec codec, const Row &units)
{
    if (codec == Codec::Rle8)
        return units;
    Row pixels;
    for (uint8_t unit : units)
        pixels.insert(pixels.end(), {static_cast<uint8_t>(unit >> 4), static_cast<uint8_t>(unit & 0x0F)});
    return pixels;
}

int32_t StrideOfBits(int32_t bits, int32_t width)
{
    return (bits * width + 31) / 32 * 4;
}

// The pixels the records of one encoded row describe, up to its end of line.
int32_t PixelsDescribed(Codec codec, const Row &encoded)
{
    int32_t pixels = 0;
    for (size_t at = 0; at + 1 < encoded.size();) {
        const uint8_t a = encoded[at], b = encoded[at + 1];
        at += 2;
        if (a != 0) {
            pixels += a;
        } else if (b == 0) {
            return pixels;
        } else {
            const size_t bytes = codec == Codec::Rle8 ? b : (b + 1u) / 2;
            at += bytes + (bytes & 1);
            pixels += b;
        }
    }
    return -1; // no end of line
}

// The size bound and the 2 x stride room of the row writer, then the records: exactly the
// row's pixels, which the module's decoder gives back.
void CheckRow(Codec codec, const Row &units, int32_t width)
{
    const bool lastUnitHalf = codec == Codec::Rle4 && width % 2 != 0;
    const Row encoded = Encode(codec, units, lastUnitHalf);
    const int32_t count = static_cast<int32_t>(units.size());
    ASSERT_LE(static_cast<int32_t>(encoded.size()), (8 * count + 16) / 5);
    ASSERT_LE(static_cast<int32_t>(encoded.size()), 2 * StrideOfBits(codec == Codec::Rle8 ? 8 : 4, width));
    ASSERT_EQ(PixelsDescribed(codec, encoded), width);
    Row pixels = PixelsOf(codec, units);
    pixels.resize(static_cast<size_t>(width));
    ASSERT_EQ(Decode(codec, encoded, static_cast<uint32_t>(width)), pixels);
}

// Only whether a unit equals the one before matters to the encoders, so two values realise
// every row shape; all shapes up to 15 units are tried.
TEST(RleEncoderTest, EveryShortRowShapeFitsAndDecodes)
{
    for (Codec codec : {Codec::Rle8, Codec::Rle4}) {
        SCOPED_TRACE(Name(codec));
        for (int32_t count = 1; count <= 15; ++count) {
            for (uint32_t shape = 0; shape < (1u << (count - 1)); ++shape) {
                Row units(static_cast<size_t>(count));
                units[0] = 0x5A;
                for (int32_t i = 1; i < count; ++i)
                    units[i] = (shape >> (i - 1) & 1) != 0 ? units[i - 1] : static_cast<uint8_t>(units[i - 1] ^ 0x0F);
                for (const int32_t width : {PixelsIn(codec, units), PixelsIn(codec, units, true)})
                    ASSERT_NO_FATAL_FAILURE(CheckRow(codec, units, width))
                        << "count " << count << " shape " << shape << " width " << width;
            }
        }
    }
}

// Rows of every width a file may have, random and built to be hard: many short runs, runs
// around the longest lengths, cycles of differing units.
std::vector<Row> RowsOfWidth(int32_t count, std::mt19937 &random)
{
    std::vector<Row> rows;
    std::uniform_int_distribution<int> byte(0, 255), coin(0, 1), runLength(250, 260);
    Row anyBytes(static_cast<size_t>(count)), twoValues(static_cast<size_t>(count)), longRuns;
    for (int32_t i = 0; i < count; ++i) {
        anyBytes[i] = static_cast<uint8_t>(byte(random));
        twoValues[i] = static_cast<uint8_t>(coin(random));
    }
    while (static_cast<int32_t>(longRuns.size()) < count) {
        const Row run = Repeat(static_cast<size_t>(runLength(random)), static_cast<uint8_t>(byte(random)));
        longRuns.insert(longRuns.end(), run.begin(), run.end());
        for (int k = coin(random) + 2; k > 0; --k)
            longRuns.push_back(static_cast<uint8_t>(byte(random)));
    }
    longRuns.resize(static_cast<size_t>(count));
    rows = {anyBytes, twoValues, longRuns};
    for (const Row cycle :
         {Bytes({1, 2, 3}), Bytes({1, 1, 2}), Bytes({1, 2, 2, 3, 3}), Bytes({1, 2, 3, 3, 4}), Bytes({1, 2, 1, 1, 2})}) {
        Row row(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            row[i] = cycle[static_cast<size_t>(i) % cycle.size()];
        rows.push_back(row);
    }
    return rows;
}

TEST(RleEncoderTest, EveryWidthFitsTheRowBufferAndDecodes)
{
    std::mt19937 random(20240611);
    for (int32_t width = 1; width <= 600; ++width) {
        for (const Row &row : RowsOfWidth(width, random)) {
            ASSERT_NO_FATAL_FAILURE(CheckRow(Codec::Rle8, row, width)) << "width " << width;
            const Row pairs(row.begin(), row.begin() + (width + 1) / 2);
            ASSERT_NO_FATAL_FAILURE(CheckRow(Codec::Rle4, pairs, width)) << "width " << width;
        }
    }
}

} // namespace
