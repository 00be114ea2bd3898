// Writing a bitmap file through the plug-in: the image description, the write options and the
// rows a host hands over, and the layout the plug-in then chose.
#pragma once

#include <cstdio>
#include <string>

#include "pictures/colour_census.h"
#include "pictures/image.h"
#include "plugin/plugin_library.h"

// The arrangement of a 16-bit pixel.
enum class Pixel16 { None, Rgb555, Rgb565, Rgb444 };

// A file layout, as asked for or as the plug-in makes it.
struct BitmapLayout {
    int32_t depth = 24;
    bool runLength = false;
    Pixel16 pixel16 = Pixel16::None; // 16-bit files only
    bool topDown = false;

    bool operator==(const BitmapLayout &other) const = default;
};

struct WriteRequest {
    BitmapLayout layout;
    // Dots per inch; 0 leaves the plug-in's default.
    int32_t xDpi = 0;
    int32_t yDpi = 0;
};

// What the host handed the plug-in, and what the plug-in made of it.
struct WriteOutcome {
    PixelKind rows = PixelKind::Rgb; // the kind of rows handed over
    int32_t colours = 0;             // palette entries handed over with indexed rows
    BitmapLayout written;
};

// Writes `image` to `file` (empty, open for writing and reading) as `request` asks, through
// the plug-in; `census` is CensusOf(image), made once for the layout and the palette. Throws
// Failure naming `path`.
WriteOutcome WriteBitmapFile(const PluginLibrary &library, const Image &image, const ColourCensus &census,
                             const WriteRequest &request, FILE *file, const std::string &path);

// The smallest depth that holds `image` without loss: 1, 4 or 8 bits with an exact palette for
// at most 2, 16 or 256 colours (palette indices in use for indexed images; grey images of more
// than 16 levels keep 8-bit grey levels), else 24.
int32_t SmallestDepth(const Image &image, const ColourCensus &census);

// Fills in what the host asked for without saying: the smallest depth unless `depthGiven`,
// 5-5-5 for 16 bits, and the source's resolution unless one is given.
void CompleteRequest(WriteRequest &request, bool depthGiven, const Image &source, const ColourCensus &census);

// Throws Failure naming `path` when a width x height image cannot be written as a bitmap of
// `depth` bits: its file would pass 4 GB, or its rows the plug-in's 32-bit row sizes.
void CheckBitmapLimits(int64_t width, int64_t height, int32_t depth, const std::string &path);

// "4-bit RLE4, bottom-up", "16-bit 5-6-5, top-down", ...
std::string DescribeLayout(const BitmapLayout &layout);
// Why the written layout differs from the asked one, when the host can tell; else empty.
std::string MismatchReason(const BitmapLayout &asked, const WriteOutcome &outcome);
