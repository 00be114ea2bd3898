// Where the records of RLE8 or RLE4 pixel data put each pixel, worked out from the record syntax
// and the rule docs/reading.md gives for them, not from the decoders: a position that never passes
// the row's end (pixels beyond it are dropped), an end of line that moves to column 0 of the
// next row, a delta (dx, dy) that moves exactly dy rows on to column min(x + dx, width), and an
// end of bitmap after which nothing more is given. Every pixel nothing gives is index 0. Data
// that ends inside a record gives the pixels of an absolute run it delivered whole bytes of,
// and nothing of any other record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct RlePlacement {
    std::vector<uint8_t> pixels; // rows x width indices, in the order the file stores its rows
    uint32_t dryRow;             // the row the data ran out in, or the row count when it did not
};

// The first `rows` rows of `width` pixels that `size` bytes of records give, the first row
// decoded from column `start` (the pixels before it 0). The records of a row are read only while
// the row is one of those asked for, as ReadRows reads them.
RlePlacement PlaceRlePixels(const uint8_t *data, size_t size, bool rle4, uint32_t width, uint32_t rows,
                            uint32_t start = 0);

inline RlePlacement PlaceRlePixels(const std::vector<uint8_t> &data, bool rle4, uint32_t width, uint32_t rows,
                                   uint32_t start = 0)
{
    return PlaceRlePixels(data.data(), data.size(), rle4, width, rows, start);
}
