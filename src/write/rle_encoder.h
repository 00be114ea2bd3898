// The RLE8 and RLE4 row encoders: one pass, each unit compared only with the one before it.
#pragma once

#include <cstdint>

// Encodes a row into out, closed by an end of line, and returns the bytes written: at most
// (8 x units + 16) / 5 for the row's units. A row of no pixels gives the end of line alone.

// count palette indices, one unit each.
int32_t EncodeRle8Row(uint8_t *out, const uint8_t *in, int32_t count);

// pixels palette indices packed two a unit, the left pixel in the high nibble: (pixels + 1)
// div 2 units. The records describe exactly `pixels` pixels; for an odd count the last
// record's count is odd and the low nibble of the last unit carries no pixel.
int32_t EncodeRle4Row(uint8_t *out, const uint8_t *in, int32_t pixels);
