// How the host serves the plug-in's Reads of the pixel data while rows are read.
#pragma once

#include <cstdint>

#include "plugin/file_stream.h"
#include "system/input_file.h"

// Uncompressed rows, whole `stride`-byte rows, served last row first when `reversed`, so that
// a bottom-up file's rows arrive top row first. Bytes the file lacks are delivered as zeros,
// and the rows they belong to counted. With an alpha mask, the alpha of each whole row served
// is looked at.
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
    };
    StoredRows(InputFile &input, const Layout &layout) : input_(input), layout_(layout) {}

    int32_t Read(uint8_t *buffer, int32_t count) override;
    // Rows, of the image's, with bytes the file lacked.
    uint32_t ShortRows() const { return shortRows_; }
    // Some pixel's alpha was below the mask's full value.
    bool Translucent() const { return translucent_; }

private:
    size_t ServePiece(uint8_t *out, size_t count);
    void LookAtAlpha(const uint8_t *row);

    InputFile &input_;
    Layout layout_;
    uint64_t served_ = 0; // bytes served so far, as the plug-in counts them
    uint32_t shortRows_ = 0;
    int64_t lastShortRow_ = -1;
    bool translucent_ = false;
};

// Run-length data, served as stored; a Read that finds nothing is noted.
class RunLengthData : public PixelDataSource {
public:
    explicit RunLengthData(InputFile &input) : input_(input) {}
    int32_t Read(uint8_t *buffer, int32_t count) override;
    bool RanDry() const { return ranDry_; }

private:
    InputFile &input_;
    bool ranDry_ = false;
};
