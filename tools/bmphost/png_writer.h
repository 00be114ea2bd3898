// A PNG encoder that takes the image one row at a time, top row first, so that only two rows
// are held at once: 8-bit red, green, blue, each row filtered the way that suits it best, the
// filtered rows compressed by zlib's deflate. A resolution goes into the physical-size chunk.
#ifndef BMPHOST_PNG_WRITER_H
#define BMPHOST_PNG_WRITER_H

#include "resolution.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <zlib.h>

class PngWriter {
public:
    // Writes the signature and the header chunks. Throws Failure naming `path`.
    PngWriter(FILE *file, const std::string &path, int32_t width, int32_t height, const Resolution &resolution);
    ~PngWriter();
    PngWriter(const PngWriter &) = delete;
    PngWriter &operator=(const PngWriter &) = delete;

    // The next row: width x 3 bytes red, green, blue.
    void writeRow(const uint8_t *rgb);
    // After the last row: the rest of the image data and the end chunk.
    void finish();

private:
    void filterRow(const uint8_t *rgb);
    void deflateInto(int flush);
    void writeChunk(const char *type, const uint8_t *data, size_t length);

    FILE *file_;
    std::string path_;
    size_t rowBytes_;
    z_stream zlib_ = {};
    bool zlibReady_ = false;
    std::vector<uint8_t> previous_;  // the last row as given, zero before the first
    std::vector<uint8_t> filtered_;  // one filter-type byte and the row, for each filter type
    std::vector<uint8_t> output_;    // compressed bytes waiting for their chunk
};

#endif
