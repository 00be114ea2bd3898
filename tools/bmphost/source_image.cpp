/*
 * Loads the input by its signature: a bitmap is closed here and read again by path through
 * BitmapFile, and anything else goes from the open stream to readPictureFile.
 */
#include "source_image.h"

#include "bitmap_reader.h"
#include "console.h"
#include "failure.h"
#include "file_stream.h"


namespace {

Image readBitmapSource(const PluginLibrary &library, const std::string &path, const SizeCheck &checkSize)
{
    BitmapFile bitmap(library, path);
    bitmap.readHeader();
    // Placed between header and pixels, so a checkSize that throws keeps readImage from running.
    checkSize(bitmap.info().width, bitmap.info().height);
    return bitmap.readImage();
}

} // namespace

Image readSourceImage(const PluginLibrary &library, const std::string &path, const SizeCheck &checkSize)
{
    return namingFileWhenOutOfMemory(path, [&] {
        FileHandle file = openInputFile(path);
        if (hasBitmapSignature(file.get())) {
            file.reset();
            return readBitmapSource(library, path, checkSize);
        }
        Image image = readPictureFile(file.get(), path, checkSize);
        if (image.translucent)
            reportWarning(path + ": alpha is not fully opaque and is dropped; bitmaps are written opaque");
        return image;
    });
}
