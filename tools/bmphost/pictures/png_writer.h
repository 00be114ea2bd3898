// PNG pictures written one row at a time, top row first, in the colour type and bit depth that
// hold the pixels exactly, with the resolution in the physical-size chunk and the colour space
// in the chunks PNG has for it: libspng writes the chunks before the image data, and the rows
// are filtered here and deflated as png_image_data.h says (held whole up to a bound, else a
// few rows at a time).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pictures/colour_census.h"
#include "pictures/colour_space.h"
#include "pictures/png_image_data.h"
#include "pictures/resolution.h"

struct spng_ctx;

enum class PngColour { Palette, Grey, Rgb, GreyAlpha, RgbAlpha };

// Bytes a pixel of 8-bit samples takes in `colour`: one for a palette index or a grey level.
size_t SampleBytes(PngColour colour);

struct PngLayout {
    PngColour colour = PngColour::Rgb;
    int bitDepth = 8;
    std::vector<uint32_t> palette; // 0xTTRRGGBB, as ColourCensus gives them, for Palette
};

// The smallest layout for the pixels `census` surveyed. Opaque pixels: grey levels of 1 to 8
// bits unless a palette needs fewer bits, a palette of 1, 2, 4 or 8 bits for at most 256
// colours, else 8-bit red, green, blue. With `alpha`: a palette with its transparency for at
// most 256 colours, else 8-bit grey and alpha, or red, green, blue and alpha. `colourOnly` (an
// RGB colour profile, which a grey PNG cannot carry) leaves out the grey layouts.
PngLayout SmallestPngLayout(const ColourCensus &census, bool alpha, bool colourOnly);

// The deflate levels --compression takes.
constexpr int kMostCompression = 9;

struct PngOptions {
    Resolution resolution;
    ColourSpace colour;
    int compression = -1;                     // the deflate level, 0 to 9; -1 for the one bmphost chooses
    size_t wholeBytes = kWholeImageDataBytes; // image data held whole up to this size
};

class PngWriter {
public:
    // Writes the signature and the chunks before the image data. Throws Failure naming `path`.
    PngWriter(FILE *file, const std::string &path, int32_t width, int32_t height, const PngLayout &layout,
              const PngOptions &options);
    ~PngWriter();
    PngWriter(const PngWriter &) = delete;
    PngWriter &operator=(const PngWriter &) = delete;

    // The next row: width palette indices or grey levels of 8 bits (one byte a pixel, the
    // writer packs them), or the layout's 8-bit samples a pixel (grey and alpha; red, green,
    // blue; red, green, blue and alpha). Throws Failure.
    void WriteRow(const uint8_t *pixels);
    // After the last row: the end of the image data and the end chunk. Throws Failure.
    void Finish();

private:
    [[noreturn]] void Fail(int error) const;
    static int WriteChunksBeforeImage(spng_ctx *context, const PngLayout &layout, const PngOptions &options);

    std::string path_;
    size_t width_;
    int32_t height_;
    int bitDepth_;
    bool packed_; // palette indices or grey levels of fewer than 8 bits
    bool grey_;
    bool filtered_;      // rows of 8-bit samples, filtered
    size_t sampleBytes_; // bytes a pixel of 8-bit samples
    size_t rowBytes_ = 0;
    std::unique_ptr<PngDataWriter> data_;
    std::vector<uint8_t> rows_[2]; // the row being filtered and the one above it
    int32_t rowsWritten_ = 0;
};
