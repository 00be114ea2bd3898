// Packing the host's palette indices into 1- and 4-bit file rows.
#pragma once

#include <cstdint>

// Output byte j takes the low bits of input bytes 8j to 8j + 7, input byte 8j as bit 7.
void PackBits(uint8_t *out, const uint8_t *in, int32_t count);

// Output byte j takes the low nibbles of input bytes 2j (high nibble) and 2j + 1.
void PackNibbles(uint8_t *out, const uint8_t *in, int32_t count);

// The same bytes, stored past the cache wherever out is 16-byte aligned, and fenced: for file
// rows so wide that the host row read beside them would push them out of the cache anyway.
void PackNibblesStreamed(uint8_t *out, const uint8_t *in, int32_t count);

// Clears every bit of out[0 .. length) from bit pixelBits on, counted from the most significant
// bit of out[0]: what follows a row's last packed pixel.
void ClearBitsFrom(uint8_t *out, int64_t pixelBits, int32_t length);
