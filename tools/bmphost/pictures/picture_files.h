// The picture files the host converts to and from bitmaps: PNG, PPM, PGM and PBM.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "pictures/colour_census.h"
#include "pictures/image.h"
#include "pictures/png_reader.h"
#include "pictures/png_writer.h"

enum class PictureFormat { Png, Ppm, Pgm };

// What encode reads, for help texts and errors.
extern const char *const kInputFormatsText;

// A PNG or netpbm file (PBM, PGM, PPM, ASCII or binary): grey images (with or without alpha) as
// Grey, all others as Rgb, samples scaled to 8 bits with rounding. Alpha is dropped, and
// noted in Image::translucent. Throws Failure naming `path`.
Image ReadPictureFile(InputFile &input, const std::string &path, const SizeCheck &checkSize);

// A picture file written one row at a time, top row first: PNG in the smallest layout, PPM in
// colour, PGM as grey levels.
class PictureWriter {
public:
    virtual ~PictureWriter() = default;
    // width pixels of the kind the picture was started with. Throws Failure.
    virtual void WriteRow(const uint8_t *pixels) = 0;
    // After the last row. Throws Failure.
    virtual void Finish() = 0;
};

// What a picture written row by row holds: the rows' size and kind (Rgb, or Rgba for a PNG
// that keeps their alpha), and for a PNG what goes where the format has room for it and how
// its image data is deflated.
struct PictureDescription {
    int32_t width = 0;
    int32_t height = 0;
    PixelKind rows = PixelKind::Rgb;
    PngOptions png;
};

// True for the formats whose layout depends on the pixels: their rows are surveyed first, and
// StartPictureFile takes the census.
bool NeedsCensus(PictureFormat format);

// Writes the header of the picture `description` describes to `file`. `census` holds every pixel to
// come when NeedsCensus(format). Throws Failure naming `path`.
std::unique_ptr<PictureWriter> StartPictureFile(PictureFormat format, const PictureDescription &description,
                                                const ColourCensus *census, FILE *file, const std::string &path);
