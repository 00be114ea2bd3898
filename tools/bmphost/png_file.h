// PNG pictures: what the chunks before the image data say (size, sample depth, resolution),
// read by the host itself, and the pixels, decoded by stb_image.
#ifndef BMPHOST_PNG_FILE_H
#define BMPHOST_PNG_FILE_H

#include "image.h"

#include <cstdint>
#include <cstdio>
#include <string>

struct PngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bitDepth = 0;
    uint8_t colourType = 0;
    bool interlaced = false;
    // From the physical-size chunk in pixels per metre; 0 when there is none.
    int32_t xDpi = 0;
    int32_t yDpi = 0;
};

extern const unsigned char PngSignature[8];

// True when the file begins with the PNG signature; the file position is left at 0.
bool hasPngSignature(FILE *file);

// The chunks from the signature up to the first image data; the file is left at 0. Throws
// Failure naming `path` when the header chunk is missing or malformed.
PngHeader readPngHeader(FILE *file, const std::string &path);

// The pixels of the file `header` describes: grey (with or without alpha) as Grey, all others
// as Rgb; 16-bit samples scaled to 8 bits with rounding. Image data that inflates to more
// bytes than the header's size needs is refused before it is decoded. Throws Failure naming
// `path`.
Image readPngPixels(FILE *file, const PngHeader &header, const std::string &path);

#endif
