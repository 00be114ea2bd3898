// SSSE3 and AVX2 unpacking of 1- and 4-bit file rows into one palette index per byte. Each
// unpacks the longest leading part of the row it can in whole blocks, reading no source byte
// beyond the count's pixels and storing nothing past count bytes, and returns the pixels done;
// the caller unpacks the rest.
#pragma once

#include <cstdint>

uint32_t UnpackBitsSsse3(uint8_t *out, const uint8_t *source, uint32_t count);
uint32_t UnpackBitsAvx2(uint8_t *out, const uint8_t *source, uint32_t count);
uint32_t UnpackNibblesAvx2(uint8_t *out, const uint8_t *source, uint32_t count);
