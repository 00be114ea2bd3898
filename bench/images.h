// The images the benchmark measures with, made here from a seed so every run sees the same
// pixels: a photo-like truecolour image, posterised palette images whose runs have varied
// lengths, and a grey image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;         // 1 (palette indices or grey levels) or 3 (blue, green, red)
    std::vector<uint8_t> pixels;  // top row first, width * channels bytes a row, no padding
    std::vector<uint8_t> palette; // 4 bytes an entry (blue, green, red, 0); empty for grey and truecolour

    int32_t RowBytes() const { return width * channels; }
    const uint8_t *Row(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * RowBytes(); }
    int32_t PaletteCount() const { return static_cast<int32_t>(palette.size() / 4); }
};

// Smooth gradients in every channel plus per-pixel noise.
Image MakePhoto(int32_t width, int32_t height, uint32_t seed);

// A smooth field cut into `colours` bands, with noise that makes the band edges ragged: long
// runs inside the bands, short runs and isolated pixels at their edges. Two colours give a
// black and white palette.
Image MakePosterised(int32_t width, int32_t height, int32_t colours, uint32_t seed);

// The luminance of a truecolour image, as grey levels without a palette.
Image MakeGrey(const Image &photo);

// The same pixels in rows of `width`: as many whole rows as they fill.
Image Rewrapped(const Image &image, int32_t width);
