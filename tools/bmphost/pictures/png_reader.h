// PNG pictures: the image header and the chunks before the image data read by libspng, the
// header first, so that its size is checked before anything is allocated for the pixels; then
// the image data (png_image_data.h), unfiltered and converted scanline by scanline.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pictures/image.h"
#include "pictures/png_image_data.h"
#include "system/input_file.h"

// No chunk bmphost reads is larger, 64 MB; text and profiles held for the decoder stay within
// the same bound, so that a small file cannot make it inflate without end.
constexpr uint32_t kPngChunkLimit = 1u << 26;

// True when the file begins with the PNG signature; its position is left at 0.
bool HasPngSignature(InputFile &input);

// Checks the width and height a header declares before anything is allocated for the pixels;
// throws Failure.
using SizeCheck = std::function<void(int64_t width, int64_t height)>;

// The pixels of a PNG file: palette files as Indexed, grey (with or without alpha) as Grey, all
// others as Rgb, samples of fewer than 8 bits scaled to the full range and 16-bit samples to 8
// bits with rounding, alpha (and transparency chunks) dropped and noted in Image::translucent.
// Every chunk is checked up to the end chunk, and the image data must inflate to exactly the
// scanlines the header declares. Memory is the image, a few rows and, when the image data
// inflates to at most `wholeBytes`, that data and the file's compressed data. Throws Failure
// naming `path`.
Image ReadPngFile(InputFile &input, const std::string &path, const SizeCheck &checkSize,
                  size_t wholeBytes = kWholeImageDataBytes);
