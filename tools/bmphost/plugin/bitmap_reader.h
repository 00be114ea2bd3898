// Reading a bitmap file through the plug-in: the records it fills and the rows it delivers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pictures/image.h"
#include "plugin/bitmap_colour.h"
#include "plugin/bitmap_header.h"
#include "plugin/codec.h"
#include "plugin/file_stream.h"
#include "plugin/plugin_library.h"
#include "plugin/row_server.h"
#include "system/input_file.h"

// What the host saw go wrong while the rows were read.
struct ReadDamage {
    uint32_t missingRows = 0;         // rows the file does not hold (BmpTruncatedRead), delivered as zeros
    uint64_t pixelsBeyondPalette = 0; // indices the palette has no entry for, shown black
};

// Receives the rows of an image top row first: `width` palette indices (Indexed), grey levels
// (Grey), red, green, blue pixels (Rgb) or red, green, blue, alpha (Rgba). Returns false when
// it needs no more rows.
using RowSink = std::function<bool(int32_t y, const uint8_t *row)>;

// The first steps of every read: the file is opened and the plug-in asked for an instance.
class BitmapFile {
public:
    // Throws Failure when the file cannot be opened or is no bitmap file, with or without its
    // file header.
    BitmapFile(const PluginLibrary &library, const std::string &path);

    const std::string &Path() const { return path_; }
    // What the file's own header bytes say, whether or not the plug-in accepts them.
    const StoredHeader &Header() const { return header_; }

    // ReadHeader, then the read parameters and the properties. Throws Failure with the reason
    // the header gives and the plug-in's status when the header is refused.
    void ReadHeader();
    const ImageInfo &Info() const { return info_; }
    const ReadParams &Params() const { return params_; }
    int32_t XDpi() const { return xDpi_; }
    int32_t YDpi() const { return yDpi_; }
    // The kind of the rows ReadRows hands on.
    PixelKind Kind() const;
    // The palette with every entry beyond those in use black.
    const std::array<PaletteEntry, 256> &Palette() const { return palette_; }
    // The file's pixels have an alpha channel: a 16- or 32-bit BI_BITFIELDS file whose header
    // gives an alpha mask. 32-bit BI_RGB files have none (their fourth byte means nothing).
    bool HasAlphaMask() const;
    // The colour space of a version 4 or 5 header, and what it points to in the file.
    const BitmapColour &Colour();

    // Throws Failure naming the file when it has no pixels or more than `maxPixels`, and the
    // uncompressed rows it declares when its bytes cannot hold them.
    void CheckSize(uint64_t maxPixels) const;

    // Every row through ReadRows, handed to `sink` in image order, until it asks for no more;
    // after ReadHeader, once. Masked channels narrower than 8 bits are scaled to the full range
    // 0 to 255; `withAlpha` (for a file that HasAlphaMask) adds the alpha of the stored pixels,
    // scaled alike, and makes the rows Rgba. Memory stays a few rows, but for bottom-up
    // run-length files, which are held at one byte a pixel. Throws Failure, also when the file
    // holds no byte of pixel data at all.
    void ReadRows(const RowSink &sink, bool withAlpha = false);
    const ReadDamage &Damage() const { return damage_; }
    // The alpha of the pixels read so far, when the file HasAlphaMask.
    const AlphaRange &Alpha() const { return alpha_; }
    // What the host should hear about the file: its header (after ReadHeader), its colour
    // profile (once Colour() was asked) and the damage its rows showed (after ReadRows).
    // `droppingAlpha`: the rows go where the alpha is lost.
    std::vector<std::string> Warnings(bool droppingAlpha) const;

    // All rows, as an image; after ReadHeader.
    Image ReadImage();

private:
    // Receives each delivered row, and its alpha when the rows carry it.
    using Delivery = std::function<bool(int32_t y, const uint8_t *row, const uint8_t *alpha)>;
    void ReadStoredRows(const Delivery &deliver, bool withAlpha);
    void ReadRunLengthRows(const Delivery &deliver);
    void ReadRowsInto(uint8_t *band, uint32_t count, uint32_t pitch);
    [[noreturn]] void FailWithoutPixelData() const;

    std::string path_;
    InputFile file_;
    StoredHeader header_;
    FileStream stream_;
    std::optional<Codec> codec_;
    ImageInfo info_ = {};
    ReadParams params_ = {};
    std::array<PaletteEntry, 256> palette_ = {};
    int32_t xDpi_ = 0;
    int32_t yDpi_ = 0;
    bool rowsRead_ = false;
    ReadDamage damage_;
    AlphaRange alpha_;
    std::optional<BitmapColour> colour_;
};

// The kind of pixels ReadRows delivers for a file the plug-in described with `info`.
PixelKind DeliveredPixelKind(const ImageInfo &info);
