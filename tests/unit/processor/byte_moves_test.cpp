// The DLL's memcpy and memset: lengths around every block size and some long ones, at every
// alignment, the destination 0, 1 or 8 bytes off the source's alignment, just above the source
// within a 4 KiB page (the copy that runs from the end down) and elsewhere; bytes outside the
// range stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "processor/byte_moves.h"

namespace {

constexpr uint8_t kUntouched = 0xA5;
constexpr size_t kLengths[] = {0,  1,  2,  3,  4,  5,  7,  8,  9,  15,  16,   17,   31,   32,   33,
                               47, 48, 49, 63, 64, 65, 95, 96, 97, 255, 1023, 1024, 2047, 2048, 4097};

// Where the destination lies from the source's page offset: above it by a little (copied from
// the end down), below it, and far from it.
constexpr size_t kDistances[] = {8192 + 1, 8192 + 40, 8192 - 24, 8192 + 2048};

std::vector<uint8_t> Pattern(size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251 + 1);
    return bytes;
}

} // namespace

TEST(ByteMovesTest, CopyBytesCopiesExactlyTheRange)
{
    const std::vector<uint8_t> source = Pattern(4097 + 16);
    for (size_t distance : kDistances) {
        for (size_t count : kLengths) {
            for (size_t offset = 0; offset < 16; ++offset) {
                std::vector<uint8_t> memory(distance + 4097 + 64, kUntouched);
                std::copy(source.begin(), source.end(), memory.begin());
                uint8_t *out = memory.data() + distance + offset;
                CopyBytes(out, memory.data() + offset, count);
                std::vector<uint8_t> expected(distance + 4097 + 64, kUntouched);
                std::copy(source.begin(), source.end(), expected.begin());
                std::copy(source.begin() + offset, source.begin() + offset + count,
                          expected.begin() + distance + offset);
                ASSERT_EQ(memory, expected) << count << " bytes at offset " << offset << ", " << distance << " apart";
            }
        }
    }
}

TEST(ByteMovesTest, FillBytesFillsExactlyTheRange)
{
    for (size_t count : kLengths) {
        for (size_t offset = 0; offset < 16; ++offset) {
            std::vector<uint8_t> memory(4097 + 64, kUntouched);
            FillBytes(memory.data() + offset, 0x3C, count);
            std::vector<uint8_t> expected(4097 + 64, kUntouched);
            std::fill_n(expected.begin() + offset, count, 0x3C);
            ASSERT_EQ(memory, expected) << count << " bytes at offset " << offset;
        }
    }
}
