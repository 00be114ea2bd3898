// bmphost's readers of picture files on hostile bytes: PNG files (their image data inflated
// whole, and again a scanline at a time, which must take the same files and give the same
// pixels), netpbm headers and samples of every form, and the dispatch between them. Every
// picture read is then written by bmphost's PNG writer in the smallest layout its colours
// allow, its image data deflated whole and a scanline at a time, and each read back both ways,
// which must give the same pixels and resolution.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "pictures/colour_census.h"
#include "pictures/image.h"
#include "pictures/picture_files.h"
#include "pictures/png_reader.h"
#include "system/failure.h"
#include "system/input_file.h"

namespace {

constexpr uint64_t kMostPixels = 1 << 18; // keeps each run short; larger sizes are refused

[[noreturn]] void Fault(const char *what)
{
    std::fprintf(stderr, "bmphost fuzzer: %s\n", what);
    std::abort();
}

// The image written as a PNG in the smallest layout, its image data deflated at once when it
// takes at most `wholeBytes`.
std::vector<uint8_t> EncodedPng(const Image &image, size_t wholeBytes)
{
    char *bytes = nullptr;
    size_t size = 0;
    FILE *file = open_memstream(&bytes, &size);
    {
        ColourCensus census;
        census.AddImage(image);
        PictureDescription description;
        description.width = image.width;
        description.height = image.height;
        description.png.resolution = Resolution{image.xDpi, image.yDpi};
        description.png.wholeBytes = wholeBytes;
        std::unique_ptr<PictureWriter> png =
            StartPictureFile(PictureFormat::Png, description, &census, file, "out.png");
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

// The PNG in `bytes` read with its image data inflated whole up to `wholeBytes`. Throws Failure.
Image DecodedPng(const uint8_t *bytes, size_t size, size_t wholeBytes)
{
    InputFile file(fmemopen(const_cast<uint8_t *>(bytes), size, "rb"), "in.png");
    return ReadPngFile(
        file, "in.png", [](int64_t width, int64_t height) { CheckPixelLimit(width, height, kMostPixels, "in"); },
        wholeBytes);
}

bool SamePicture(const Image &a, const Image &b)
{
    return a.width == b.width && a.height == b.height && a.kind == b.kind && RgbPixels(a) == RgbPixels(b) &&
           a.translucent == b.translucent && a.xDpi == b.xDpi && a.yDpi == b.yDpi;
}

// A PNG read scanline by scanline takes the same files as when read whole, with the same
// pixels.
void CheckBothReadings(const uint8_t *data, size_t size, const Image *whole)
{
    bool read = true;
    Image streamed;
    try {
        streamed = DecodedPng(data, size, 0);
    } catch (const Failure &) {
        read = false;
    }
    if (read != (whole != nullptr))
        Fault(read ? "a PNG read a scanline at a time is refused when read whole"
                   : "a PNG read whole is refused when read a scanline at a time");
    if (read && !SamePicture(streamed, *whole))
        Fault("a PNG read a scanline at a time gives other pixels than read whole");
}

void CheckRoundTrip(const Image &image)
{
    for (size_t writtenWhole : {kWholeImageDataBytes, size_t(0)}) {
        const std::vector<uint8_t> encoded = EncodedPng(image, writtenWhole);
        for (size_t readWhole : {kWholeImageDataBytes, size_t(0)}) {
            const Image decoded = DecodedPng(encoded.data(), encoded.size(), readWhole);
            if (decoded.width != image.width || decoded.height != image.height ||
                RgbPixels(decoded) != RgbPixels(image))
                Fault("the PNG writer's pixels differ from the picture's");
            if (decoded.xDpi != image.xDpi || decoded.yDpi != image.yDpi)
                Fault("the resolution does not come back");
        }
    }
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
    const bool png = HasPngSignature(input);
    Image image;
    try {
        image = ReadPictureFile(
            input, "in", [](int64_t width, int64_t height) { CheckPixelLimit(width, height, kMostPixels, "in"); });
    } catch (const Failure &) {
        if (png)
            CheckBothReadings(data, size, nullptr);
        return 0;
    }
    if (png)
        CheckBothReadings(data, size, &image);
    if (image.pixels.size() != image.RowBytes() * static_cast<size_t>(image.height))
        Fault("the picture's pixels do not fill its size");
    try {
        CheckRoundTrip(image);
    } catch (const Failure &) {
        Fault("the PNG writer's file does not read back");
    }
    return 0;
}
