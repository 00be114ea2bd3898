// bmphost's readers of picture files on hostile bytes: PNG files through libspng, netpbm
// headers and samples of every form, and the dispatch between them. Every picture read is then
// written by bmphost's PNG writer in the smallest layout its colours allow, and read back,
// which must give the same pixels and resolution.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "pictures/colour_census.h"
#include "pictures/image.h"
#include "pictures/picture_files.h"
#include "system/failure.h"
#include "system/input_file.h"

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
        ColourCensus census;
        census.AddImage(image);
        PictureSpec spec;
        spec.width = image.width;
        spec.height = image.height;
        spec.resolution = Resolution{image.xDpi, image.yDpi};
        std::unique_ptr<PictureWriter> png = StartPictureFile(PictureFormat::Png, spec, &census, file, "out.png");
        std::vector<uint8_t> rgb(static_cast<size_t>(image.width) * 3);
        for (int32_t y = 0; y < image.height; ++y) {
            RgbRow(image.kind, image.palette, image.Row(y), static_cast<size_t>(image.width), rgb.data());
            png->WriteRow(rgb.data());
        }
        png->Finish();
    }
    std::fclose(file);
    std::vector<uint8_t> encoded(bytes, bytes + size);
    std::free(bytes);
    return encoded;
}

void CheckRoundTrip(const Image &image)
{
    std::vector<uint8_t> encoded = EncodedPng(image);
    InputFile file(fmemopen(encoded.data(), encoded.size(), "rb"), "out.png");
    Image decoded = ReadPictureFile(file, "out.png", [](int64_t, int64_t) {});
    if (decoded.width != image.width || decoded.height != image.height || RgbPixels(decoded) != RgbPixels(image))
        Fault("the PNG writer's pixels differ from the picture's");
    if (decoded.xDpi != image.xDpi || decoded.yDpi != image.yDpi)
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
    InputFile input(file, "in");
    Image image;
    try {
        image = ReadPictureFile(
            input, "in", [](int64_t width, int64_t height) { CheckPixelLimit(width, height, kMostPixels, "in"); });
    } catch (const Failure &) {
        return 0;
    }
    if (image.pixels.size() != image.RowBytes() * static_cast<size_t>(image.height))
        Fault("the picture's pixels do not fill its size");
    try {
        CheckRoundTrip(image);
    } catch (const Failure &) {
        Fault("the PNG writer's file does not read back");
    }
    return 0;
}
