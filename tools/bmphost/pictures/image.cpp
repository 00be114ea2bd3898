/*
 * Converts stored pixels of each kind to red, green, blue, and works out or limits the size of an
 * image before its pixels are allocated. ImageBytes guards what memory can hold, while
 * CheckPixelLimit applies the caller's own limit; both report by throwing Failure.
 */
#include "pictures/image.h"

#include <cstring>

#include "system/failure.h"

void RgbRow(PixelKind kind, const std::array<PaletteEntry, 256> &palette, const uint8_t *pixels, size_t count,
            uint8_t *rgb)
{
    if (kind == PixelKind::Rgb) {
        std::memcpy(rgb, pixels, count * 3);
        return;
    }
    for (size_t i = 0; i < count; ++i, rgb += 3) {
        if (kind == PixelKind::Rgba) {
            std::memcpy(rgb, pixels + 4 * i, 3);
        } else if (kind == PixelKind::Grey) {
            rgb[0] = rgb[1] = rgb[2] = pixels[i];
        } else {
            // The palette has 256 slots, so even an index past the entries in use stays inside the
            // array.
            const PaletteEntry &entry = palette[pixels[i]];
            rgb[0] = entry.red;
            rgb[1] = entry.green;
            rgb[2] = entry.blue;
        }
    }
}

std::vector<uint8_t> RgbPixels(const Image &image)
{
    if (image.kind == PixelKind::Rgb)
        return image.pixels;
    // The count comes from the bytes held, not from width and height.
    const size_t count = image.pixels.size() / image.BytesPerPixel();
    std::vector<uint8_t> rgb(count * 3);
    RgbRow(image.kind, image.palette, image.pixels.data(), count, rgb.data());
    return rgb;
}

size_t ImageBytes(int32_t width, int32_t height, size_t bytesPerPixel, const std::string &file)
{
    // A negative size turns into a huge number in these casts, but the sign tests below reject it
    // whatever the product.
    uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * bytesPerPixel;
    // At most a sixth of a 32-bit address space, which leaves room for the program, its
    // libraries and the rows in flight, whatever threads convert other files meanwhile.
    if (width < 0 || height < 0 || bytes * 3 > SIZE_MAX / 2)
        throw Failure(file, "image of " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels is too large for memory");
    return static_cast<size_t>(bytes);
}

std::string PixelLimitText(int64_t width, int64_t height, uint64_t maxPixels)
{
    return "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is above the limit of " +
           CountText(maxPixels, "pixel", "pixels") + " (--max-pixels)";
}

void CheckPixelLimit(int64_t width, int64_t height, uint64_t maxPixels, const std::string &file)
{
    // An image exactly at the limit passes: with 128000000, 16000 x 8000 is accepted and 16000 x
    // 8001 is not. Sizes must not be negative, as the casts would hide the sign.
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > maxPixels)
        throw Failure(file, PixelLimitText(width, height, maxPixels));
}
