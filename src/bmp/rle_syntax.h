// Records of RLE8 and RLE4 pixel data. Every record starts with two bytes; a first byte of 0 is
// an escape whose second byte says which record follows.
#pragma once

#include <cstdint>

constexpr uint8_t kRleEscape = 0;
constexpr uint8_t kRleEndOfLine = 0;
constexpr uint8_t kRleEndOfBitmap = 1;
constexpr uint8_t kRleDelta = 2;
constexpr uint8_t kRleShortestAbsoluteRun = 3; // an absolute run carries at least 3 pixels

// Pending fill left by an end of bitmap: every later pixel of the image is skipped.
constexpr uint32_t kRleFillToEnd = 2147483647u;
