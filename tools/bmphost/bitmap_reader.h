// Reading a bitmap file through the plug-in: the records it fills and the rows it delivers.
#ifndef BMPHOST_BITMAP_READER_H
#define BMPHOST_BITMAP_READER_H

#include "bmp_file_header.h"
#include "codec.h"
#include "file_stream.h"
#include "image.h"
#include "plugin_library.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// What the host saw go wrong while the rows were read; each is reported once per file.
struct ReadDamage {
    uint32_t missingRows = 0;         // the last rows of the file, delivered as zeros
    uint64_t pixelsBeyondPalette = 0; // indices the palette has no entry for, shown black
};

// Receives the rows of an image top row first: `width` palette indices (Indexed), grey levels
// (Grey) or red, green, blue pixels (Rgb).
using RowSink = std::function<void(int32_t y, const uint8_t *row)>;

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
    // The kind of the rows readRows hands on.
    PixelKind pixelKind() const;
    // The palette with every entry beyond those in use black.
    const std::array<PaletteEntry, 256> &palette() const { return palette_; }

    // Every row through ReadRows, handed to `sink` in image order; after readHeader, once.
    // Masked channels narrower than 8 bits are scaled to the full range 0 to 255. Memory stays
    // a few rows, but for bottom-up run-length files, which are held at one byte a pixel.
    // Damage is reported as warnings. Throws Failure.
    void readRows(const RowSink &sink);
    const ReadDamage &damage() const { return damage_; }

    // All rows, as an image; after readHeader.
    Image readImage();

private:
    void readStoredRows(const RowSink &deliver);
    void readRunLengthRows(PixelDataReads &reads, const RowSink &deliver);
    void readRowsInto(uint8_t *band, uint32_t count, uint32_t pitch);
    void reportDamage() const;

    std::string path_;
    FileHandle file_;
    FileStream stream_;
    StoredHeader storedHeader_;
    std::optional<Codec> codec_;
    ImageInfo info_ = {};
    ReadParams readParams_ = {};
    std::array<PaletteEntry, 256> palette_ = {};
    int32_t xDpi_ = 0;
    int32_t yDpi_ = 0;
    ReadDamage damage_;
};

// The kind of pixels ReadRows delivers for a file the plug-in described with `info`.
PixelKind deliveredPixelKind(const ImageInfo &info);

#endif
