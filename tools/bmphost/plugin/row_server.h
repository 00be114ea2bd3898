// How the host serves the plug-in's Reads of the pixel data while rows are read.
#pragma once

#include <cstdint>

#include "plugin/file_stream.h"
#include "system/input_file.h"

// Uncompressed rows, whole `stride`-byte rows, served last row first when `reversed`, so that
// a bottom-up file's rows arrive top row first. Bytes the file lacks are delivered as zeros;
// a Read whose bytes from the file the header's TruncatedRead rule finds short is a missing
// row. With an alpha mask, the alpha of each whole row served is looked at.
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
    StoredRows(InputFile &input, const ImageInfo &info, const Layout &layout)
        : input_(input), info_(info), layout_(layout)
    {
    }

    int32_t Read(uint8_t *buffer, int32_t count) override;
    // Rows of the image the file does not hold whole.
    uint32_t MissingRows() const { return missingRows_; }
    // Some pixel's alpha was below the mask's full value.
    bool Translucent() const { return translucent_; }

private:
    size_t ServePiece(uint8_t *out, size_t count, size_t &fromFile);
    void LookAtAlpha(const uint8_t *row);

    InputFile &input_;
    const ImageInfo &info_;
    Layout layout_;
    uint64_t served_ = 0; // bytes served so far, as the plug-in counts them
    uint32_t missingRows_ = 0;
    bool translucent_ = false;
};

// Run-length data, served as stored; a Read the header's TruncatedRead rule flags (one that finds
// nothing) shows that the data ends before the image does.
class RunLengthData : public PixelDataSource {
public:
    RunLengthData(InputFile &input, const ImageInfo &info) : input_(input), info_(info) {}
    int32_t Read(uint8_t *buffer, int32_t count) override;
    bool Truncated() const { return truncated_; }

private:
    InputFile &input_;
    const ImageInfo &info_;
    bool truncated_ = false;
};
