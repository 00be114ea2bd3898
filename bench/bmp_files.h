// Bitmap files of every layout the benchmark reads, encoded here independently of the plug-in,
// and what a correct decoder makes of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "images.h"

enum class FileLayout { Bits1, Bits4, Bits8, Rle8, Rle4, Rgb555, Rgb565, Rgb444, Rgb24, Rgb32 };

// Records of the RLE pixel data (runs and absolute runs; ends of line and of bitmap not counted).
struct RleStats {
    int64_t records = 0;
    int64_t pixels = 0;
    int64_t absoluteRecords = 0;
    int64_t absolutePixels = 0;
};

// A 40-byte info header file, bottom row first. Palette files get a palette of 2^depth entries
// with biClrUsed the image's colours (a grey ramp for a grey image); 5-6-5 and 4-4-4 carry bit
// fields. RLE rows use encoded
// runs for two or more equal pixels and absolute runs for three or more differing ones.
std::vector<uint8_t> EncodeBmp(const Image &image, FileLayout layout, RleStats *stats = nullptr);

// The rows the plug-in hands the host for the file, in file order (bottom row first), without
// padding: one palette index a pixel up to 8 bits, blue, green, red above, each channel of a
// 16-bit file scaled up from its bits by a left shift.
std::vector<uint8_t> ExpectedRows(const Image &image, FileLayout layout);

// The colours any decoder must produce: top row first, red, green, blue. Decoders scale the
// channels of 16-bit files up in their own ways, so only the bits of ColourMask are compared.
std::vector<uint8_t> ExpectedColours(const Image &image, FileLayout layout);
uint8_t ColourMask(FileLayout layout);

bool MatchesUnderMask(const uint8_t *decoded, const std::vector<uint8_t> &expected, uint8_t mask);

// The bits per pixel and compression code of the layout's info header, and its bytes per
// uncompressed row.
int32_t BitsPerPixelOf(FileLayout layout);
uint32_t CompressionOf(FileLayout layout);
int32_t StrideOf(FileLayout layout, int32_t width);
