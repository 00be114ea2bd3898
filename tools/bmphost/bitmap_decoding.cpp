/*
 * Decodes a bitmap through the plug-in, either row by row into a picture file or into an image in
 * memory. Both paths open the file, read its header and check its size before space for pixels is
 * set aside. The streaming path then passes each delivered row through one reused RGB buffer to
 * the picture writer, which must be finished after the last row.
 */
#include "bitmap_decoding.h"

#include "bitmap_reader.h"
#include "failure.h"

#include <vector>

namespace {

// Refuses images without pixels, and those above the pixel limit, from their header.
void checkSize(const BitmapFile &bitmap, const DecodeSettings &settings)
{
    const ImageInfo &info = bitmap.info();
    // Later code casts the width and height to unsigned types, so zero and negative values have to
    // stop here.
    if (info.width <= 0 || info.height <= 0)
        throw Failure(bitmap.path(), "has no pixels (" + std::to_string(info.width) + " x " +
                                         std::to_string(info.height) + ")");
    checkPixelLimit(info.width, info.height, settings.maxPixels, bitmap.path());
}

} // namespace

void decodeBitmapFile(const PluginLibrary &library, const std::string &input, PictureFormat format,
                      const DecodeSettings &settings, FILE *file, const std::string &output)
{
    namingFileWhenOutOfMemory(input, [&] {
        BitmapFile bitmap(library, input);
        bitmap.readHeader();
        checkSize(bitmap, settings);
        const ImageInfo &info = bitmap.info();
        // A resolution given in the settings replaces both of the bitmap's values, not just one
        // axis.
        Resolution resolution = settings.dpi.given() ? settings.dpi : Resolution{bitmap.xDpi(), bitmap.yDpi()};
        std::unique_ptr<PictureWriter> picture =
            startPictureFile(format, info.width, info.height, resolution, file, output);
        std::vector<uint8_t> rgb(static_cast<size_t>(info.width) * 3);
        const PixelKind kind = bitmap.pixelKind();
        // The row number is ignored because readRows delivers the top row first, which is the
        // order the picture is written in.
        bitmap.readRows([&](int32_t, const uint8_t *row) {
            rgbRow(kind, bitmap.palette(), row, static_cast<size_t>(info.width), rgb.data());
            picture->writeRow(rgb.data());
        });
        picture->finish();
    });
}

Image readBitmapImage(const PluginLibrary &library, const std::string &input, const DecodeSettings &settings)
{
    return namingFileWhenOutOfMemory(input, [&] {
        BitmapFile bitmap(library, input);
        bitmap.readHeader();
        checkSize(bitmap, settings);
        return bitmap.readImage();
    });
}
