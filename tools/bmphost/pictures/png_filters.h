// PNG's row filters. Each byte of a scanline is stored less a prediction from three bytes of
// the unfiltered image: the byte of the pixel to its left (a), the byte above (b) and the byte
// above and to the left (c), all 0 beyond the row's start and above a pass's first row. A
// scanline begins with its filter type. Compiled for SSE2, which bmphost checks for before it
// reads or writes any PNG file (png_context.h).
#pragma once

#include <cstddef>
#include <cstdint>

enum PngFilterType : uint8_t {
    kPngFilterNone = 0,
    kPngFilterSub = 1,     // a
    kPngFilterUp = 2,      // b
    kPngFilterAverage = 3, // (a + b) / 2, rounded down
    kPngFilterPaeth = 4,   // whichever of a, b and c is nearest a + b - c
};

// Filters `row` (`bytes` bytes, pixels of `pixelBytes` bytes, 1 to 4) into `filtered`, with
// whichever of Sub, Average and Paeth gives the smallest sum of magnitudes of its bytes taken
// as signed (photos almost never gain from None or Up); `previous` is the row above as stored,
// or zeros. Returns the filter type. `filtered` may not overlap the rows.
PngFilterType FilterRow(const uint8_t *row, const uint8_t *previous, size_t bytes, size_t pixelBytes,
                        uint8_t *filtered);

// Undoes the filter `type` (0 to 4) of `filtered` into `row` (`bytes` bytes, pixels of
// `pixelBytes` bytes: 1, 2, 3, 4, 6 or 8, or 1 for samples packed into bytes), given the row
// above as unfiltered, or zeros. `row` may not overlap the others.
void UnfilterRow(PngFilterType type, const uint8_t *filtered, const uint8_t *previous, size_t bytes, size_t pixelBytes,
                 uint8_t *row);
