// Netpbm pictures: PBM, PGM and PPM, in their ASCII (P1, P2, P3) and binary (P4, P5, P6) forms,
// with any maximum sample value from 1 to 65535.
#pragma once

#include <cstdint>
#include <string>

#include "pictures/image.h"
#include "system/input_file.h"

struct NetpbmHeader {
    char kind = 0; // '1' to '6', the digit after the "P"
    int32_t width = 0;
    int32_t height = 0;
    uint32_t maxValue = 1; // 1 for bitmaps, which store one bit per pixel
};

// True when the file begins with "P1" to "P6"; its position is left at 0.
bool HasNetpbmSignature(InputFile &input);

// The header from the start of `input`, which is left just before the first sample.
// Throws Failure naming `path`.
NetpbmHeader ReadNetpbmHeader(InputFile &input, const std::string &path);

// The samples after `header`, scaled to 8 bits with rounding: Grey for PBM and PGM, Rgb for PPM.
// Throws Failure naming `path` when the samples end early or exceed the maximum value.
Image ReadNetpbmPixels(InputFile &input, const NetpbmHeader &header, const std::string &path);

// v * 255 / maxValue, rounded to the nearest whole number.
uint8_t ScaledSample(uint32_t value, uint32_t maxValue);
