/*
 * Expands grey or palette pixels to three bytes each, red first, and works out how much memory an
 * image needs, refusing sizes the process could not hold.
 */
#include "image.h"

#include "failure.h"

#include <cstdint>

std::vector<uint8_t> rgbPixels(const Image &image)
{
    if (image.kind == PixelKind::Rgb)
        return image.pixels;
    std::vector<uint8_t> rgb;
    rgb.reserve(image.pixels.size() * 3);
    for (uint8_t value : image.pixels) {
        if (image.kind == PixelKind::Grey) {
            rgb.insert(rgb.end(), {value, value, value});
        } else {
            const PaletteEntry &entry = image.palette[value];
            rgb.insert(rgb.end(), {entry.red, entry.green, entry.blue});
        }
    }
    return rgb;
}

size_t imageBytes(int32_t width, int32_t height, size_t bytesPerPixel, const std::string &file)
{
    // A negative side wraps to a huge number here, but the condition below refuses it before the
    // product is used. With a 32-bit size_t the limit comes to 715827882 bytes.
    uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * bytesPerPixel;
    // Room for a converted copy as well, within the address space of a 32-bit process.
    if (width < 0 || height < 0 || bytes * 3 > SIZE_MAX / 2)
        throw Failure(file, "image of " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels is too large for memory");
    return static_cast<size_t>(bytes);
}
