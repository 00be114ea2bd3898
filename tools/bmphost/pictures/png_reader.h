// PNG pictures, read by libspng: the image header first, so that its size is checked before
// anything is allocated for the pixels, then the pixels, inflated once, with the resolution.
#pragma once

#include <functional>
#include <string>

#include "pictures/image.h"
#include "system/input_file.h"

// True when the file begins with the PNG signature; its position is left at 0.
bool HasPngSignature(InputFile &input);

// Checks the width and height a header declares before anything is allocated for the pixels;
// throws Failure.
using SizeCheck = std::function<void(int64_t width, int64_t height)>;

// The pixels of a PNG file: grey (with or without alpha) as Grey, all others as Rgb, 16-bit
// samples scaled to 8 bits with rounding, alpha (and transparency chunks) dropped and noted in
// Image::translucent. The library refuses chunks and image data beyond the sizes the header
// allows. Memory stays the image and a row. Throws Failure naming `path`.
Image ReadPngFile(InputFile &input, const std::string &path, const SizeCheck &checkSize);
