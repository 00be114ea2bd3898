// Reading a bitmap file through the plug-in: the records it fills and the rows it delivers.
#ifndef BMPHOST_BITMAP_READER_H
#define BMPHOST_BITMAP_READER_H

#include "bmp_file_header.h"
#include "codec.h"
#include "file_stream.h"
#include "image.h"
#include "plugin_library.h"

#include <optional>
#include <string>

// The first steps of every read: the file is opened and the plug-in asked for an instance.
class BitmapFile {
public:
    // Throws Failure when the file cannot be opened or does not begin with "BM".
    BitmapFile(const PluginLibrary &library, const std::string &path);

    const std::string &path() const { return path_; }
    // What the file's own header bytes say, whether or not the plug-in accepts them.
    const StoredHeader &storedHeader() const { return storedHeader_; }

    // ReadHeader, then the read parameters and the properties. Throws Failure with the
    // plug-in's status when the header is refused.
    void readHeader();
    const ImageInfo &info() const { return info_; }
    const ReadParams &readParams() const { return readParams_; }
    int32_t xDpi() const { return xDpi_; }
    int32_t yDpi() const { return yDpi_; }

    // Every row through ReadRows, put in image order; after readHeader.
    Image readImage();

private:
    std::string path_;
    FileHandle file_;
    FileStream stream_;
    StoredHeader storedHeader_;
    std::optional<Codec> codec_;
    ImageInfo info_ = {};
    ReadParams readParams_ = {};
    int32_t xDpi_ = 0;
    int32_t yDpi_ = 0;
};

// The kind of pixels ReadRows delivers for a file the plug-in described with `info`.
PixelKind deliveredPixelKind(const ImageInfo &info);

// A whole bitmap file, read through the plug-in.
Image readBitmapFile(const PluginLibrary &library, const std::string &path);

#endif
