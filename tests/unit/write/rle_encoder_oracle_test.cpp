// The encoders against a literal rendering of the one-pass rule: every unit compared only with
// the one before it, an absolute run opened with a reserved count byte and rewritten as runs of
// one unit when it closes too short. The module finds runs faster; its output must not differ,
// but for the last record of an RLE4 row of odd width, which describes one pixel less.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "write/rle_encoder.h"

namespace {

std::vector<uint8_t> OnePassEncode(const std::vector<uint8_t> &in, int pixelsPerUnit, int longestRun,
                                   int longestAbsolute)
{
    std::vector<uint8_t> out;
    const int P = pixelsPerUnit;
    int literalCount = 0;
    size_t literalAt = 0;
    auto putRun = [&](int units, uint8_t value) {
        out.push_back(static_cast<uint8_t>(units * P));
        out.push_back(value);
    };
    auto closeLiteral = [&] {
        const int k = literalCount;
        literalCount = 0;
        if (k * P >= 3) {
            out[literalAt + 1] = static_cast<uint8_t>(k * P);
            if (k % 2 != 0)
                out.push_back(0);
            return;
        }
        std::vector<uint8_t> units(out.begin() + static_cast<long>(literalAt) + 2, out.end());
        out.resize(literalAt);
        for (uint8_t unit : units)
            putRun(1, unit);
    };
    auto putLiteral = [&](uint8_t unit) {
        if (literalCount == 0) {
            literalAt = out.size();
            out.push_back(0);
            out.push_back(0);
        }
        out.push_back(unit);
        if (++literalCount == longestAbsolute) {
            out[literalAt + 1] = static_cast<uint8_t>(longestAbsolute * P);
            literalCount = 0;
        }
    };
    if (!in.empty()) {
        uint8_t current = in[0];
        int runLength = 1;
        for (size_t i = 1; i < in.size(); ++i) {
            const uint8_t unit = in[i];
            if (unit == current) {
                if (literalCount > 0)
                    closeLiteral();
                if (runLength < longestRun) {
                    ++runLength;
                } else {
                    putRun(longestRun, current);
                    runLength = 1;
                }
            } else if (runLength > 1) {
                putRun(runLength, current);
                runLength = 1;
                current = unit;
            } else {
                putLiteral(current);
                current = unit;
            }
        }
        if (runLength > 1) {
            putRun(runLength, current);
        } else if (literalCount == 0) {
            putRun(1, current);
        } else {
            putLiteral(current);
            if (literalCount > 0)
                closeLiteral();
        }
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// An RLE4 row of odd width: the same records, the last of them (just before the end of line)
// describing one pixel less. Only encoded and absolute runs precede it.
std::vector<uint8_t> WithLastPixelDropped(std::vector<uint8_t> out)
{
    size_t last = 0;
    for (size_t at = 0; out[at] != 0 || out[at + 1] != 0;) {
        last = at;
        if (out[at] != 0) {
            at += 2;
        } else {
            const size_t bytes = (out[at + 1] + 1u) / 2;
            at += 2 + bytes + (bytes & 1);
        }
    }
    --out[out[last] != 0 ? last : last + 1];
    return out;
}

// Rows made of runs whose lengths follow the given distribution, values from a small or a
// full alphabet, so that long runs, lone units, runs of exactly the longest lengths and long
// stretches of differing units all occur.
std::vector<uint8_t> RandomRow(std::mt19937 &rng, int length, int maxRun, int alphabet)
{
    std::vector<uint8_t> row;
    std::uniform_int_distribution<int> runLength(1, maxRun);
    std::uniform_int_distribution<int> value(0, alphabet - 1);
    while (static_cast<int>(row.size()) < length) {
        const int n = runLength(rng);
        const uint8_t v = static_cast<uint8_t>(value(rng));
        row.insert(row.end(), static_cast<size_t>(n), v);
    }
    row.resize(static_cast<size_t>(length));
    return row;
}

// RLE4 rows of `oddWidth` carry one pixel less than their units hold.
std::vector<uint8_t> ModuleEncode(bool rle4, const std::vector<uint8_t> &in, bool oddWidth = false)
{
    std::vector<uint8_t> out(in.size() * 2 + 16, 0xCC);
    const int32_t count = static_cast<int32_t>(in.size());
    const int32_t length = rle4 ? EncodeRle4Row(out.data(), in.data(), 2 * count - (oddWidth ? 1 : 0))
                                : EncodeRle8Row(out.data(), in.data(), count);
    out.resize(static_cast<size_t>(length));
    return out;
}

TEST(RleEncoderOracleTest, MatchesTheOnePassRuleOnRandomRows)
{
    std::mt19937 rng(20261223);
    struct Shape {
        int maxRun;
        int alphabet;
    };
    const Shape shapes[] = {{1, 256}, {2, 2}, {3, 3}, {16, 8}, {40, 4}, {300, 2}, {600, 3}, {1, 2}, {4, 256}};
    for (const bool rle4 : {false, true}) {
        for (const Shape shape : shapes) {
            for (int trial = 0; trial < 60; ++trial) {
                const int length = std::uniform_int_distribution<int>(1, 1400)(rng);
                const std::vector<uint8_t> row = RandomRow(rng, length, shape.maxRun, shape.alphabet);
                const std::vector<uint8_t> expected =
                    rle4 ? OnePassEncode(row, 2, 127, 126) : OnePassEncode(row, 1, 255, 254);
                ASSERT_EQ(ModuleEncode(rle4, row), expected)
                    << (rle4 ? "RLE4" : "RLE8") << " row of " << length << " units, runs up to " << shape.maxRun;
                if (rle4)
                    ASSERT_EQ(ModuleEncode(rle4, row, true), WithLastPixelDropped(expected))
                        << "RLE4 row of " << length << " units, the last holding one pixel, runs up to "
                        << shape.maxRun;
            }
        }
    }
}

// Rows that the encoders work on in many pieces, whose records fill far more than a row of a
// thousand units: random rows of wide lengths around the pieces' sizes, rows of lone units
// with one run across the end of a piece, and runs over many whole pieces. The area beyond
// the result must stay untouched.
TEST(RleEncoderOracleTest, MatchesTheOnePassRuleOnWideRows)
{
    std::mt19937 rng(20261225);
    std::vector<std::vector<uint8_t>> rows;
    struct Shape {
        int maxRun;
        int alphabet;
    };
    for (const Shape shape : {Shape{1, 256}, Shape{3, 3}, Shape{40, 4}, Shape{600, 3}}) {
        for (const int length : {1023, 1024, 1025, 1053, 1054, 1055, 1086, 2100, 9000, 40000})
            rows.push_back(RandomRow(rng, length, shape.maxRun, shape.alphabet));
    }
    for (const int runStart : {1021, 1022, 1023, 1024, 2046, 2047}) {
        std::vector<uint8_t> row(3000);
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<uint8_t>(i % 7);
        row[static_cast<size_t>(runStart) + 1] = row[static_cast<size_t>(runStart)];
        rows.push_back(row);
    }
    for (const int runLength : {1100, 5000, 40000, 100000}) {
        std::vector<uint8_t> row = RandomRow(rng, 700, 2, 5);
        row.insert(row.end(), static_cast<size_t>(runLength), 9);
        const std::vector<uint8_t> after = RandomRow(rng, 900, 3, 4);
        row.insert(row.end(), after.begin(), after.end());
        rows.push_back(row);
        rows.push_back(std::vector<uint8_t>(static_cast<size_t>(runLength), 9));
    }
    constexpr uint8_t kUnwritten = 0xCC;
    for (const int codec : {8, 4, 3}) { // RLE8, RLE4, RLE4 of odd width
        const bool rle4 = codec != 8;
        for (const std::vector<uint8_t> &made : rows) {
            const std::vector<uint8_t> row(made.begin(), made.end()); // no room beyond, for the sanitizers
            std::vector<uint8_t> expected = rle4 ? OnePassEncode(row, 2, 127, 126) : OnePassEncode(row, 1, 255, 254);
            if (codec == 3)
                expected = WithLastPixelDropped(expected);
            std::vector<uint8_t> out(expected.size() + 64, kUnwritten);
            const int32_t count = static_cast<int32_t>(row.size());
            const int32_t length = rle4 ? EncodeRle4Row(out.data(), row.data(), 2 * count - (codec == 3 ? 1 : 0))
                                        : EncodeRle8Row(out.data(), row.data(), count);
            ASSERT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + length), expected)
                << (codec == 8   ? "RLE8"
                    : codec == 4 ? "RLE4"
                                 : "RLE4 of odd width")
                << " row of " << count << " units";
            ASSERT_EQ(std::vector<uint8_t>(out.begin() + length, out.end()),
                      std::vector<uint8_t>(out.size() - length, kUnwritten));
        }
    }
}

} // namespace
