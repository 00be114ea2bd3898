// The RLE8 and RLE4 row decoders and the 8192-byte read-ahead they take the pixel data through.
#pragma once

#include <cstdint>

struct PlugStruct;

// Empties the read-ahead so that the first byte taken makes the first Read, from the stream's
// current position (the start of the pixel data).
void ResetRleReadAhead(PlugStruct *instance);

// Each decodes the records of exactly one row into row, one palette index per pixel, from
// pixel start on and never beyond pixel rowLength - 1. An end of bitmap, a delta that moves
// down, or a stream that delivers nothing more clears the rest of the row and leaves
// pendingFill and fillIndex for the caller to deliver.
void DecodeRle8Row(PlugStruct *instance, uint8_t *row, uint32_t rowLength, uint32_t start);
void DecodeRle4Row(PlugStruct *instance, uint8_t *row, uint32_t rowLength, uint32_t start);
