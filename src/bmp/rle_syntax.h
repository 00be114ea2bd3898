// Records of RLE8 and RLE4 pixel data. Every record starts with two bytes; a first byte of 0 is
// an escape whose second byte says which record follows.
#pragma once

#include <cstdint>

constexpr uint8_t kRleEscape = 0;
constexpr uint8_t kRleEndOfLine = 0;
constexpr uint8_t kRleEndOfBitmap = 1;
constexpr uint8_t kRleDelta = 2;
constexpr uint8_t kRleShortestAbsoluteRun = 3; // an absolute run carries at least 3 pixels

// Rows left pending by an end of bitmap: every later row of the image is skipped, however many
// rows are asked for.
constexpr uint32_t kRleEveryLaterRow = 0xFFFFFFFFu;
