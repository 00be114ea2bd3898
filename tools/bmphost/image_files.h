// The picture files the host converts to and from bitmaps: PNG, PPM and PGM.
#ifndef BMPHOST_IMAGE_FILES_H
#define BMPHOST_IMAGE_FILES_H

#include "image.h"

#include <cstdio>
#include <string>

enum class PictureFormat { Png, Ppm, Pgm };

// The format an output name asks for by its extension, or false for none of them.
bool pictureFormatOf(const std::string &path, PictureFormat &format);
const char *extensionOf(PictureFormat format);

// True when the file begins with "BM", the bitmap signature.
bool hasBitmapSignature(FILE *file);

// A PNG, PPM or PGM file: grey images (with or without alpha) as Grey, all others as Rgb.
// Alpha is dropped. Throws Failure naming `path`.
Image readPictureFile(FILE *file, const std::string &path);

// Writes `image` to `file`: PNG and PPM in colour, PGM as grey levels.
// Throws Failure naming `path`.
void writePictureFile(const Image &image, PictureFormat format, FILE *file, const std::string &path);

#endif
