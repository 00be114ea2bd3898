#include "image_files.h"

#include "failure.h"
#include "system.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>

namespace {

struct StbFree {
    void operator()(unsigned char *pixels) const { stbi_image_free(pixels); }
};

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool endsWith(const std::string &text, const std::string &suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Rec. 601 luma, rounded: the usual weights for turning colour into grey levels.
uint8_t greyLevel(const uint8_t *rgb)
{
    return static_cast<uint8_t>((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
}

void writeBytes(FILE *file, const void *bytes, size_t count, const std::string &path)
{
    if (count != 0 && std::fwrite(bytes, 1, count, file) != count)
        throw Failure(path, systemErrorText());
}

void pngBytesToFile(void *context, void *data, int size)
{
    FILE *file = static_cast<FILE *>(context);
    std::fwrite(data, 1, static_cast<size_t>(size), file);
}

void writePng(const Image &image, FILE *file, const std::string &path)
{
    // The PNG writer works in int arithmetic: it sizes the filtered rows (a filter byte each)
    // and sums up to 128 per row byte when it picks a row's filter.
    const int64_t rowBytes = static_cast<int64_t>(image.width) * 3;
    if (rowBytes > INT32_MAX / 128 || (rowBytes + 1) * image.height > INT32_MAX / 2)
        throw Failure(path, "image too large for the PNG writer");
    std::vector<uint8_t> rgb = rgbPixels(image);
    if (!stbi_write_png_to_func(pngBytesToFile, file, image.width, image.height, 3, rgb.data(),
                                static_cast<int>(rowBytes)))
        throw Failure(path, "cannot encode the PNG");
}

void writeNetpbm(const Image &image, bool grey, FILE *file, const std::string &path)
{
    std::string header = std::string(grey ? "P5" : "P6") + "\n" + std::to_string(image.width) + " " +
                         std::to_string(image.height) + "\n255\n";
    writeBytes(file, header.data(), header.size(), path);
    std::vector<uint8_t> pixels = rgbPixels(image);
    if (grey) {
        for (size_t i = 0; i * 3 < pixels.size(); ++i)
            pixels[i] = greyLevel(&pixels[3 * i]);
        pixels.resize(pixels.size() / 3);
    }
    writeBytes(file, pixels.data(), pixels.size(), path);
}

} // namespace

bool pictureFormatOf(const std::string &path, PictureFormat &format)
{
    std::string name = lowerCase(path);
    for (PictureFormat candidate : {PictureFormat::Png, PictureFormat::Ppm, PictureFormat::Pgm}) {
        if (endsWith(name, extensionOf(candidate))) {
            format = candidate;
            return true;
        }
    }
    return false;
}

const char *extensionOf(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Ppm:
        return ".ppm";
    case PictureFormat::Pgm:
        return ".pgm";
    default:
        return ".png";
    }
}

bool hasBitmapSignature(FILE *file)
{
    unsigned char signature[2] = {};
    std::fseek(file, 0, SEEK_SET);
    size_t count = std::fread(signature, 1, 2, file);
    std::clearerr(file);
    std::fseek(file, 0, SEEK_SET);
    return count == 2 && signature[0] == 'B' && signature[1] == 'M';
}

Image readPictureFile(FILE *file, const std::string &path)
{
    int width = 0, height = 0, channels = 0;
    std::fseek(file, 0, SEEK_SET);
    std::unique_ptr<unsigned char, StbFree> loaded(stbi_load_from_file(file, &width, &height, &channels, 0));
    if (!loaded)
        throw Failure(path, std::string("cannot read the image: ") + stbi_failure_reason());

    Image image;
    image.width = width;
    image.height = height;
    image.kind = channels <= 2 ? PixelKind::Grey : PixelKind::Rgb;
    image.pixels.resize(imageBytes(width, height, image.bytesPerPixel(), path));
    const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
    const unsigned char *source = loaded.get();
    for (size_t i = 0; i < pixelCount; ++i, source += channels)
        std::copy(source, source + image.bytesPerPixel(), image.pixels.begin() + i * image.bytesPerPixel());
    return image;
}

void writePictureFile(const Image &image, PictureFormat format, FILE *file, const std::string &path)
{
    switch (format) {
    case PictureFormat::Png:
        writePng(image, file, path);
        break;
    case PictureFormat::Ppm:
        writeNetpbm(image, false, file, path);
        break;
    case PictureFormat::Pgm:
        writeNetpbm(image, true, file, path);
        break;
    }
}
