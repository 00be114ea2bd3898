// An image in the host's memory, top row first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bmpplug.h"

enum class PixelKind {
    Indexed, // one palette index per pixel
    Grey,    // one grey level per pixel
    Rgb,     // red, green, blue per pixel
    Rgba     // red, green, blue, alpha per pixel: rows of bitmaps with alpha on their way to a PNG
};

constexpr size_t BytesPerPixelOf(PixelKind kind)
{
    return kind == PixelKind::Rgba ? 4 : kind == PixelKind::Rgb ? 3 : 1;
}

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    PixelKind kind = PixelKind::Rgb;
    std::vector<uint8_t> pixels;
    // Indexed images: every slot the source had, of which paletteCount are in use.
    std::array<PaletteEntry, 256> palette = {};
    int32_t paletteCount = 0;
    // Resolution in dots per inch; 0 when the source gives none.
    int32_t xDpi = 0;
    int32_t yDpi = 0;
    // Some pixel of the source was not fully opaque; the image itself holds no alpha.
    bool translucent = false;
    // Indexed images: the palette holds each colour once and only colours in use, numbered in
    // the order the pixels first show them (RenumberByFirstAppearance).
    bool firstAppearanceOrder = false;

    size_t BytesPerPixel() const { return BytesPerPixelOf(kind); }
    size_t RowBytes() const { return BytesPerPixel() * static_cast<size_t>(width); }
    uint8_t *Row(int32_t y) { return pixels.data() + RowBytes() * static_cast<size_t>(y); }
    const uint8_t *Row(int32_t y) const { return pixels.data() + RowBytes() * static_cast<size_t>(y); }
};

// `count` pixels of `kind` as red, green, blue; palette indices through `palette`, alpha left out.
void RgbRow(PixelKind kind, const std::array<PaletteEntry, 256> &palette, const uint8_t *pixels, size_t count,
            uint8_t *rgb);

// Red, green, blue per pixel, palette applied.
std::vector<uint8_t> RgbPixels(const Image &image);

// Bytes for width x height pixels of `bytesPerPixel`; throws Failure naming `file` when the
// image cannot be held in memory.
size_t ImageBytes(int32_t width, int32_t height, size_t bytesPerPixel, const std::string &file);

// The default of --max-pixels, as ImageMagick's usual resource policy limits the area.
constexpr uint64_t kDefaultMaxPixels = 128000000;

// Throws Failure naming `file` when width x height passes `maxPixels`; called with the sizes a
// file's header declares, before anything is allocated for its pixels.
void CheckPixelLimit(int64_t width, int64_t height, uint64_t maxPixels, const std::string &file);
// The text of that failure.
std::string PixelLimitText(int64_t width, int64_t height, uint64_t maxPixels);
