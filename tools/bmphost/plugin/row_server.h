// How the host serves the plug-in's Reads of the pixel data while rows are read.
#pragma once

#include <cstdint>
#include <cstdio>

#include "plugin/file_stream.h"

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
    StoredRows(FILE *file, const Layout &layout) : file_(file), layout_(layout) {}

    int32_t Read(uint8_t *buffer, int32_t count) override;
    // Rows, of the image's, with bytes the file lacked.
    uint32_t ShortRows() const { return shortRows_; }
    // Some pixel's alpha was below the mask's full value.
    bool Translucent() const { return translucent_; }

private:
    size_t ServePiece(uint8_t *out, size_t count);
    void LookAtAlpha(const uint8_t *row);

    FILE *file_;
    Layout layout_;
    uint64_t served_ = 0;     // bytes served so far, as the plug-in counts them
    int64_t nextOffset_ = -1; // file position after the last Read, -1 when unknown
    uint32_t shortRows_ = 0;
    int64_t lastShortRow_ = -1;
    bool translucent_ = false;
};

// Run-length data, served as stored; a Read that finds nothing is noted.
class RunLengthData : public PixelDataSource {
public:
    explicit RunLengthData(FILE *file) : file_(file) {}
    int32_t Read(uint8_t *buffer, int32_t count) override;
    bool RanDry() const { return ranDry_; }

private:
    FILE *file_;
    bool ranDry_ = false;
};
