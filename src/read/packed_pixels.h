// Unpacking 1- and 4-bit file rows into one palette index per byte.
#pragma once

#include <cstdint>

// Output byte i is bit 7 - (i mod 8) of source byte i div 8, for i below count.
void UnpackBits(uint8_t *out, const uint8_t *source, uint32_t count);

// Output byte i is the high nibble of source byte i div 2 when i is even, its low nibble when i
// is odd, for i below count.
void UnpackNibbles(uint8_t *out, const uint8_t *source, uint32_t count);

// The same bytes, stored past the cache wherever out is 16-byte aligned, and fenced: for host
// rows so wide that storing them through the cache would push the work row out of it.
void UnpackNibblesStreamed(uint8_t *out, const uint8_t *source, uint32_t count);
