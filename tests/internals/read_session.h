// Helpers of the reading tests: files of each layout, a reading instance that releases itself,
// and a host that reads rows into memory prefilled with a marker byte, so bytes the module did
// not write show.
#pragma once

#include <cstdint>
#include <vector>

#include "bmp_builder.h"
#include "plugin_test.h"
#include "read_area.h"

namespace readtest {

constexpr uint8_t kUnwritten = 0xCC;
// Bytes after the host's area that must stay untouched.
constexpr size_t kGuardBytes = 16;

// An RLE file (compression 1 or 2) whose pixel data is the given records; 16 palette entries
// for RLE4, 256 otherwise.
BmpRecipe Rle(uint32_t compression, int32_t width, int32_t height, std::vector<uint8_t> records, uint16_t bitCount = 0);

// Where the rows of one ReadRows call land in the host's memory, for an instance whose header
// was read.
ReadArea ReadAreaOf(const PlugStruct &instance, uint32_t pitch);

// A reading instance over its own stream, released when it goes out of scope.
class Reader {
public:
    explicit Reader(std::vector<uint8_t> file);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // ReadHeader into `info`; afterwards the stream's log holds only the calls ReadHeader made.
    int32_t ReadHeader();
    // ReadHeader, expected to succeed; afterwards the stream's log is empty, ready for rows.
    bool Ready();
    // One ReadRows call into a fresh area of the rows' bytes plus the guard, prefilled with `fill`.
    std::vector<uint8_t> Rows(uint32_t rowCount, uint32_t pitch, uint8_t fill = kUnwritten);
    // Every row of the image, `rowsPerCall` rows per call, into one area.
    std::vector<uint8_t> AllRows(uint32_t pitch, uint32_t rowsPerCall = 1, uint8_t fill = kUnwritten);
    std::vector<StreamCall> Reads() const { return stream.CallsOf(StreamOp::Read); }

    MemoryStream stream;
    PlugStruct *instance = nullptr;
    ImageInfo info{};
};

// Reads the file as a host would, twice, with different prefills, at a pitch of the exchanged
// row's bytes plus pitchDelta, up to maxRows rows and two more than the image holds. Every byte
// the module promised to write must come out the same both times, every other byte must keep
// its prefill; a refused header must leave ReadRows writing nothing.
::testing::AssertionResult WritesExactlyThePromisedBytes(const std::vector<uint8_t> &file, int32_t pitchDelta,
                                                         uint32_t maxRows);

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts);

} // namespace readtest
