/*
 * Decodes and encodes bitmaps in memory through stb. The encoder hands its output in pieces to a
 * callback that fills the caller's vector, used as a growing buffer and cut to the written length
 * at the end.
 */
#include "stb_peer.h"

#include <cstring>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace {

struct Output {
    std::vector<uint8_t> &bytes;
    size_t size;
};

void Append(void *context, void *data, int size)
{
    Output &out = *static_cast<Output *>(context);
    // Growing to twice the need keeps resizes rare: 54 bytes into an empty vector make it 108, so
    // the next 54 fit.
    if (out.size + static_cast<size_t>(size) > out.bytes.size())
        out.bytes.resize(2 * (out.size + static_cast<size_t>(size)));
    std::memcpy(out.bytes.data() + out.size, data, static_cast<size_t>(size));
    out.size += static_cast<size_t>(size);
}

} // namespace

std::vector<uint8_t> StbDecode(const std::vector<uint8_t> &file)
{
    int width = 0, height = 0, channels = 0;
    stbi_uc *pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 3);
    if (pixels == nullptr)
        return {};
    std::vector<uint8_t> rgb(pixels, pixels + static_cast<size_t>(width) * height * 3);
    stbi_image_free(pixels);
    return rgb;
}

void StbDecodeAndFree(const std::vector<uint8_t> &file)
{
    int width = 0, height = 0, channels = 0;
    stbi_image_free(stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 3));
}

std::vector<uint8_t> RgbTopDown(const Image &photo)
{
    std::vector<uint8_t> rgb(photo.pixels.size());
    // Swaps blue and red pixel by pixel, so the size must be a multiple of 3.
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = photo.pixels[i + 2];
        rgb[i + 1] = photo.pixels[i + 1];
        rgb[i + 2] = photo.pixels[i];
    }
    return rgb;
}

void StbEncode(const std::vector<uint8_t> &rgb, int32_t width, int32_t height, std::vector<uint8_t> &out)
{
    // Counting from 0 overwrites the previous run's bytes and reuses their room.
    Output output{out, 0};
    stbi_write_bmp_to_func(Append, &output, width, height, 3, rgb.data());
    out.resize(output.size);
}
