// Packing the host's rows into 1-, 4-, 16- and 32-bit file rows.
#pragma once

#include <cstdint>

#include "bmp/bit_fields.h"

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

// A row of width blue, green, red pixels packed into the file's pixels.
using RowPacking = void (*)(uint8_t *out, const uint8_t *in, int32_t width);

// Packing into 16-bit little-endian values of one of the writer's three arrangements (5-5-5,
// 5-6-5, 4-4-4), each channel's top bits in its field, with shifts and byte shuffles where the
// processor has them: 2 x width bytes. Chosen once for many rows, at the current kernel level.
RowPacking Pack16For(BitFields fields);

// Expansion to blue, green, red, 0: 4 x width bytes. Chosen likewise.
RowPacking Expand32ForLevel();
