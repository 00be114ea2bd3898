// The picture files the host converts to and from bitmaps: PNG, PPM, PGM and PBM.
#ifndef BMPHOST_IMAGE_FILES_H
#define BMPHOST_IMAGE_FILES_H

#include "image.h"
#include "resolution.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

enum class PictureFormat { Png, Ppm, Pgm };

// The format an output name asks for by its extension, or false for none of them.
bool pictureFormatOf(const std::string &path, PictureFormat &format);
const char *extensionOf(PictureFormat format);

// True when the file begins with "BM", the bitmap signature.
bool hasBitmapSignature(FILE *file);

// What encode reads, for help texts and errors.
extern const char *const InputFormatsText;

// Checks the width and height a header declares before anything is allocated for the pixels;
// throws Failure.
using SizeCheck = std::function<void(int64_t width, int64_t height)>;

// A PNG or netpbm file (PBM, PGM, PPM, ASCII or binary): grey images (with or without alpha) as
// Grey, all others as Rgb, samples scaled to 8 bits with rounding. Alpha is dropped, and
// noted in Image::translucent. Throws Failure naming `path`.
Image readPictureFile(FILE *file, const std::string &path, const SizeCheck &checkSize);

// A picture file written one row at a time, top row first: PNG and PPM in colour, PGM as grey
// levels.
class PictureWriter {
public:
    virtual ~PictureWriter() = default;
    // width x 3 bytes red, green, blue. Throws Failure.
    virtual void writeRow(const uint8_t *rgb) = 0;
    // After the last row. Throws Failure.
    virtual void finish() = 0;
};

// Writes the header of a width x height picture to `file`; the resolution goes where the
// format has room for it (PNG). Throws Failure naming `path`.
std::unique_ptr<PictureWriter> startPictureFile(PictureFormat format, int32_t width, int32_t height,
                                                const Resolution &resolution, FILE *file, const std::string &path);

#endif
