// How the host serves the plug-in's Reads of the pixel data while rows are read.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "plugin/file_stream.h"
#include "system/input_file.h"

// The alpha values, scaled to 8 bits, of the pixels a file holds.
struct AlphaRange {
    uint8_t lowest = 255;
    uint8_t highest = 0; // below lowest while no pixel was seen
    // Alpha to keep: not every value 0 (which writers that leave alpha unset store, and which is
    // read as opaque), and not every value 255.
    bool Varies() const { return lowest < highest || (lowest == highest && lowest != 0 && lowest != 255); }
    bool AllZero() const { return lowest == 0 && highest == 0; }
};

// The plug-in hands on an n-bit channel value c as c * 2^(8 - n); this maps it to
// c * 255 / (2^n - 1), rounded, so that the largest code is 255. A channel of 8 bits or more
// (or of none) keeps its values.
std::array<uint8_t, 256> FullRangeTable(int bits);

// The alpha channel of 16- and 32-bit pixels, taken from its mask and scaled to 8 bits as the
// plug-in takes the other channels (the top 8 bits of a wider mask), then to the full range
// (c x 255 / (2^n - 1) for n bits).
class AlphaChannel {
public:
    AlphaChannel(uint32_t mask, uint32_t bytesPerPixel);
    // The 8-bit alpha of each of `width` pixels at `pixels`, of which the first `present` bytes
    // are the file's: pixels beyond them are opaque, as they come out black. Widens `range` by
    // the pixels present.
    void Take(const uint8_t *pixels, size_t present, uint32_t width, uint8_t *alpha, AlphaRange &range) const;

private:
    uint32_t mask_;
    uint32_t bytesPerPixel_;
    int low_;
    int bits_;
    std::array<uint8_t, 256> fullRange_;
};

// Uncompressed rows, whole `stride`-byte rows, served last row first when `reversed`, so that
// a bottom-up file's rows arrive top row first. Bytes the file lacks are delivered as zeros;
// a Read whose bytes from the file the header's BmpTruncatedRead rule finds short is a missing
// row. With an alpha mask, the alpha of each row served is surveyed, and kept for the last
// `alphaRows` rows when asked.
class StoredRows : public PixelDataSource {
public:
    struct Layout {
        int64_t start = 0;   // file offset of the pixel data
        uint64_t stride = 0; // bytes per stored row
        uint32_t rows = 0;   // rows the image has
        bool reversed = false;
        uint32_t width = 0; // pixels a row
        uint32_t bytesPerPixel = 0;
        uint32_t alphaMask = 0; // 0: no alpha to look at
        uint32_t alphaRows = 0; // rows whose alpha is kept, the latest served
    };
    StoredRows(InputFile &input, const ImageInfo &info, const Layout &layout);

    int32_t Read(uint8_t *buffer, int32_t count) override;
    // Rows of the image the file does not hold whole.
    uint32_t MissingRows() const { return missingRows_; }
    // Bytes served from the file itself.
    uint64_t BytesFromFile() const { return fromFile_; }
    // The alpha of the pixels served so far.
    const AlphaRange &Alpha() const { return alphaRange_; }
    // The 8-bit alpha of served row `row` (counted as served), while it is among the latest
    // alphaRows.
    const uint8_t *AlphaRow(uint32_t row) const
    {
        return keptAlpha_.data() + static_cast<size_t>(row % layout_.alphaRows) * layout_.width;
    }

private:
    size_t ServePiece(uint8_t *out, size_t count, size_t &fromFile);
    void SurveyAlpha(const uint8_t *out, size_t piece, size_t got, uint64_t within, uint64_t row);

    InputFile &input_;
    const ImageInfo &info_;
    Layout layout_;
    uint64_t served_ = 0; // bytes served so far, as the plug-in counts them
    uint32_t missingRows_ = 0;
    uint64_t fromFile_ = 0;
    AlphaChannel alpha_;
    AlphaRange alphaRange_;
    std::vector<uint8_t> keptAlpha_;
    std::vector<uint8_t> scratchAlpha_;
    // A row the plug-in reads in pieces, gathered for its alpha, and the bytes the file held
    // of it (from its start).
    std::vector<uint8_t> pieces_;
    uint64_t piecesPresent_ = 0;
};

// Run-length data, served as stored; a Read the header's BmpTruncatedRead rule flags (one that finds
// nothing) shows that the data ends before the image does.
class RunLengthData : public PixelDataSource {
public:
    RunLengthData(InputFile &input, const ImageInfo &info) : input_(input), info_(info) {}
    int32_t Read(uint8_t *buffer, int32_t count) override;
    bool Truncated() const { return truncated_; }
    uint64_t BytesFromFile() const { return fromFile_; }

private:
    InputFile &input_;
    const ImageInfo &info_;
    bool truncated_ = false;
    uint64_t fromFile_ = 0;
};
