// SSSE3 and AVX2 packing of palette indices into 1- and 4-bit rows: each packs whole blocks of
// the bytes per output byte (8 and 2) into `count` output bytes, reads no input beyond 8 x count
// (or 2 x count) bytes and returns the output bytes done; the caller packs the rest.
#pragma once

#include <cstdint>

uint32_t PackBitsSsse3(uint8_t *out, const uint8_t *in, uint32_t count);
uint32_t PackBitsAvx2(uint8_t *out, const uint8_t *in, uint32_t count);
uint32_t PackNibblesAvx2(uint8_t *out, const uint8_t *in, uint32_t count);
// The same stored past the cache: out must be 16-byte aligned, and the caller fences.
uint32_t PackNibblesStreamedAvx2(uint8_t *out, const uint8_t *in, uint32_t count);
