// PNG pictures written by libspng one row at a time, top row first, so that only a row or two
// is held: in the colour type and bit depth that hold the pixels exactly, with the resolution
// in the physical-size chunk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pictures/colour_census.h"
#include "pictures/resolution.h"

struct spng_ctx;

enum class PngColour { Palette, Grey, Rgb };

struct PngLayout {
    PngColour colour = PngColour::Rgb;
    int bitDepth = 8;
    std::vector<uint32_t> palette; // 0xRRGGBB, for Palette
};

// The smallest layout for the pixels `census` surveyed: grey levels of 1 to 8 bits unless a
// palette needs fewer bits, a palette of 1, 2, 4 or 8 bits for at most 256 colours, else 8-bit
// red, green, blue.
PngLayout SmallestPngLayout(const ColourCensus &census);

class PngWriter {
public:
    // Writes the signature and the chunks before the image data. Throws Failure naming `path`.
    PngWriter(FILE *file, const std::string &path, int32_t width, int32_t height, const PngLayout &layout,
              const Resolution &resolution);
    ~PngWriter();
    PngWriter(const PngWriter &) = delete;
    PngWriter &operator=(const PngWriter &) = delete;

    // The next row: width palette indices or grey levels of 8 bits (one byte a pixel, the
    // writer packs them), or width x 3 bytes red, green, blue. Throws Failure.
    void WriteRow(const uint8_t *pixels);
    // After the last row: the end of the image data and the end chunk. Throws Failure.
    void Finish();

private:
    [[noreturn]] void Fail(int error) const;

    std::string path_;
    size_t width_;
    int bitDepth_;
    bool rgb_;
    bool grey_;
    spng_ctx *context_ = nullptr;
    std::vector<uint8_t> packed_;
    bool finished_ = false;
};
