// The RLE8 and RLE4 row decoders and the 8192-byte read-ahead they take the pixel data through.
#pragma once

#include <cstdint>

#include "bmpplug.h"
#include "read/rle_state.h"

// Empties the read-ahead, to pull from stream, so that the first byte taken makes the first
// Read, from the stream's current position (the start of the pixel data).
void ResetRleReadAhead(RleState &state, HostStream *stream);

// Each decodes the records of exactly one row into row, one palette index per pixel, from
// pixel start (at most rowLength) on and never beyond pixel rowLength - 1; the position never
// passes the row's end, so a delta (dx, dy) lands exactly dy rows on, at most at the end of its
// row. An end of bitmap, a delta that moves down, or a stream that delivers nothing more clears
// the rest of the row and leaves pendingRows, pendingFill and fillIndex for the caller to
// deliver: whole rows, then pixels at the start of the row decoding resumes in, from there.
void DecodeRle8Row(RleState &state, uint8_t *row, uint32_t rowLength, uint32_t start);
void DecodeRle4Row(RleState &state, uint8_t *row, uint32_t rowLength, uint32_t start);
