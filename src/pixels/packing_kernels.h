// SSSE3, AVX2 and AVX-512 packing of blue, green, red pixels into 5-5-5, 5-6-5 and 4-4-4 values
// and into 32-bit pixels. Each packs the longest leading part of the row it can without reading
// past 3 x count input bytes or storing past the packed row, and returns the pixels done; the
// caller packs the rest. The AVX-512 ones pack the whole row.
#pragma once

#include <cstdint>

uint32_t Pack555Ssse3(uint8_t *out, const uint8_t *in, uint32_t count);
uint32_t Pack565Ssse3(uint8_t *out, const uint8_t *in, uint32_t count);
uint32_t Pack444Ssse3(uint8_t *out, const uint8_t *in, uint32_t count);
uint32_t Expand32Ssse3(uint8_t *out, const uint8_t *in, uint32_t count);

uint32_t Pack555Avx2(uint8_t *out, const uint8_t *in, uint32_t count);
uint32_t Pack565Avx2(uint8_t *out, const uint8_t *in, uint32_t count);
uint32_t Pack444Avx2(uint8_t *out, const uint8_t *in, uint32_t count);
uint32_t Expand32Avx2(uint8_t *out, const uint8_t *in, uint32_t count);

uint32_t Pack555Avx512(uint8_t *out, const uint8_t *in, uint32_t count);
uint32_t Pack565Avx512(uint8_t *out, const uint8_t *in, uint32_t count);
uint32_t Pack444Avx512(uint8_t *out, const uint8_t *in, uint32_t count);
uint32_t Expand32Avx512(uint8_t *out, const uint8_t *in, uint32_t count);
