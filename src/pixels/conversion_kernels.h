// SSSE3, AVX2 and AVX-512 conversions of 5-5-5, 5-6-5 and 8-8-8 pixels to blue, green, red
// bytes. Each converts the longest leading part of the row it can without storing past 3 x count
// bytes and returns the pixels done; the caller converts the rest. The AVX-512 ones convert the
// whole row.
#pragma once

#include <cstdint>

uint32_t Convert555Ssse3(uint8_t *out, const uint8_t *source, uint32_t count);
uint32_t Convert565Ssse3(uint8_t *out, const uint8_t *source, uint32_t count);
uint32_t ConvertPlain32Ssse3(uint8_t *out, const uint8_t *source, uint32_t count);

uint32_t Convert555Avx2(uint8_t *out, const uint8_t *source, uint32_t count);
uint32_t Convert565Avx2(uint8_t *out, const uint8_t *source, uint32_t count);
uint32_t ConvertPlain32Avx2(uint8_t *out, const uint8_t *source, uint32_t count);

uint32_t Convert555Avx512(uint8_t *out, const uint8_t *source, uint32_t count);
uint32_t Convert565Avx512(uint8_t *out, const uint8_t *source, uint32_t count);
uint32_t ConvertPlain32Avx512(uint8_t *out, const uint8_t *source, uint32_t count);
