// The RLE8 and RLE4 row encoders: one pass, each unit compared only with the one before it.
#pragma once

#include <cstdint>

// Encodes count units of in (palette indices for RLE8; packed pixel pairs, left pixel in the
// high nibble, for RLE4) into out, closed by an end of line, and returns the bytes written:
// at most (8 x count + 16) / 5. A count of 0 or less gives the end of line alone.
int32_t EncodeRle8Row(uint8_t *out, const uint8_t *in, int32_t count);
int32_t EncodeRle4Row(uint8_t *out, const uint8_t *in, int32_t count);
