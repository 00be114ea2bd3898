// bmphost's own readers of picture files on hostile bytes: the PNG chunk headers before the
// image data, netpbm headers and samples of every form, and the dispatch between them. Every
// picture read is then written by bmphost's PNG encoder and read back, which must give the
// same pixels and resolution: stb_image decodes the encoder's pixels, bmphost's header reader
// its physical-size chunk.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <stb_image.h>

#include "failure.h"
#include "image.h"
#include "image_files.h"
#include "png_file.h"
#include "png_writer.h"

namespace {

constexpr uint64_t kMostPixels = 1 << 18; // keeps each run short; larger sizes are refused

[[noreturn]] void Fault(const char *what)
{
    std::fprintf(stderr, "bmphost fuzzer: %s\n", what);
    std::abort();
}

std::vector<uint8_t> EncodedPng(const Image &image)
{
    char *bytes = nullptr;
    size_t size = 0;
    FILE *file = open_memstream(&bytes, &size);
    {
        PngWriter png(file, "out.png", image.width, image.height, Resolution{image.xDpi, image.yDpi});
        std::vector<uint8_t> rgb(static_cast<size_t>(image.width) * 3);
        for (int32_t y = 0; y < image.height; ++y) {
            rgbRow(image.kind, image.palette, image.row(y), static_cast<size_t>(image.width), rgb.data());
            png.writeRow(rgb.data());
        }
        png.finish();
    }
    std::fclose(file);
    std::vector<uint8_t> encoded(bytes, bytes + size);
    std::free(bytes);
    return encoded;
}

void CheckRoundTrip(const Image &image)
{
    const std::vector<uint8_t> encoded = EncodedPng(image);
    int width = 0, height = 0, channels = 0;
    stbi_uc *decoded = stbi_load_from_memory(encoded.data(), static_cast<int>(encoded.size()), &width, &height,
                                             &channels, 3);
    if (decoded == nullptr)
        Fault("the PNG encoder's file does not decode");
    const std::vector<uint8_t> expected = rgbPixels(image);
    const bool same = width == image.width && height == image.height &&
                      std::memcmp(decoded, expected.data(), expected.size()) == 0;
    stbi_image_free(decoded);
    if (!same)
        Fault("the PNG encoder's pixels differ from the picture's");

    FILE *file = fmemopen(const_cast<uint8_t *>(encoded.data()), encoded.size(), "rb");
    PngHeader header = readPngHeader(file, "out.png");
    std::fclose(file);
    if (header.xDpi != image.xDpi || header.yDpi != image.yDpi)
        Fault("the resolution does not come back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0; // fmemopen takes no empty buffer
    FILE *file = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (file == nullptr)
        return 0;
    try {
        Image image = readPictureFile(file, "in", [](int64_t width, int64_t height) {
            checkPixelLimit(width, height, kMostPixels, "in");
        });
        if (image.pixels.size() != image.rowBytes() * static_cast<size_t>(image.height))
            Fault("the picture's pixels do not fill its size");
        CheckRoundTrip(image);
    } catch (const Failure &) {
    }
    std::fclose(file);
    return 0;
}
