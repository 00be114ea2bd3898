#include "pictures/png_writer.h"

#include <spng.h>

#include <cstring>

#include "pictures/png_context.h"
#include "pictures/png_filters.h"
#include "system/failure.h"
#include "system/system.h"

namespace {

// The name an embedded profile gets: PNG asks for one, and the profile's own description may
// hold characters a PNG keyword may not.
const char *const kProfileName = "ICC profile";

// zlib's level for each colour type, for image data too large to be held whole, with the
// filtered-data strategy for filtered rows, as measured on the pictures of bench/batch_speed.py
// against ImageMagick's default (level 7, memory level 9): palette indices, which are not
// filtered, gain with deeper levels at little cost; grey levels come out as small as
// ImageMagick's at level 4; colour photos of fine noise are smallest at levels 1 to 3, where
// deeper levels look for matches filtered rows rarely have, and smooth photos are within 5% of
// level 7 (12% for ImageMagick's plasma) at a third of its time.
int StreamingLevel(PngColour colour)
{
    return colour == PngColour::Palette ? 6 : colour == PngColour::Grey || colour == PngColour::GreyAlpha ? 4 : 3;
}

int BitsFor(size_t colours)
{
    // Rounds up to a depth PNG allows for palettes: 5 colours would fit 3 bits, but take 4.
    return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

uint8_t ColourType(PngColour colour)
{
    switch (colour) {
    case PngColour::Palette:
        return SPNG_COLOR_TYPE_INDEXED;
    case PngColour::Grey:
        return SPNG_COLOR_TYPE_GRAYSCALE;
    case PngColour::GreyAlpha:
        return SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    case PngColour::RgbAlpha:
        return SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    default:
        return SPNG_COLOR_TYPE_TRUECOLOR;
    }
}

int SetPalette(spng_ctx *context, const std::vector<uint32_t> &colours)
{
    spng_plte palette = {};
    spng_trns transparency = {};
    palette.n_entries = static_cast<uint32_t>(colours.size());
    for (size_t i = 0; i < colours.size(); ++i) {
        const uint32_t colour = colours[i];
        palette.entries[i] = {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                              static_cast<uint8_t>(colour), 255};
        transparency.type3_alpha[i] = static_cast<uint8_t>(255 - (colour >> 24));
        // Entries after the last translucent one are opaque without being listed.
        if (colour >> 24 != 0)
            transparency.n_type3_entries = static_cast<uint32_t>(i + 1);
    }
    int error = spng_set_plte(context, &palette);
    if (error == 0 && transparency.n_type3_entries != 0)
        error = spng_set_trns(context, &transparency);
    return error;
}

int SetColourSpace(spng_ctx *context, const ColourSpace &colour)
{
    if (!colour.rgbProfile.empty()) {
        spng_iccp profile = {};
        std::strcpy(profile.profile_name, kProfileName);
        profile.profile_len = colour.rgbProfile.size();
        profile.profile = const_cast<char *>(reinterpret_cast<const char *>(colour.rgbProfile.data()));
        return spng_set_iccp(context, &profile);
    }
    int error = 0;
    if (colour.srgb)
        error = spng_set_srgb(context, static_cast<uint8_t>(*colour.srgb));
    if (error == 0 && colour.chromaticities) {
        const Chromaticities &c = *colour.chromaticities;
        spng_chrm_int chromaticities = {c.whiteX, c.whiteY, c.redX, c.redY, c.greenX, c.greenY, c.blueX, c.blueY};
        error = spng_set_chrm_int(context, &chromaticities);
    }
    if (error == 0 && colour.gamma != 0)
        error = spng_set_gama_int(context, colour.gamma);
    return error;
}

} // namespace

size_t SampleBytes(PngColour colour)
{
    return colour == PngColour::RgbAlpha ? 4 : colour == PngColour::Rgb ? 3 : colour == PngColour::GreyAlpha ? 2 : 1;
}

PngLayout SmallestPngLayout(const ColourCensus &census, bool alpha, bool colourOnly)
{
    PngLayout layout;
    const bool grey = census.Grey() && !colourOnly;
    const int paletteBits = census.FewColours() ? BitsFor(census.Colours().size()) : 16;
    // Pixels with alpha take a palette, with its transparency, or an alpha channel: never grey
    // levels alone.
    if (!alpha && grey && census.GreyBits() <= paletteBits) {
        layout.colour = PngColour::Grey;
        layout.bitDepth = census.GreyBits();
    } else if (census.FewColours()) {
        layout.colour = PngColour::Palette;
        layout.bitDepth = paletteBits;
        layout.palette = census.Colours();
    } else if (alpha) {
        layout.colour = grey ? PngColour::GreyAlpha : PngColour::RgbAlpha;
    }
    return layout;
}

PngWriter::PngWriter(FILE *file, const std::string &path, int32_t width, int32_t height, const PngLayout &layout,
                     const PngOptions &options)
    : path_(path), width_(static_cast<size_t>(width)), height_(height), bitDepth_(layout.bitDepth),
      packed_(layout.bitDepth < 8), grey_(layout.colour == PngColour::Grey),
      // Rows of 8-bit samples are filtered; palette indices and packed grey levels are not.
      filtered_(layout.colour != PngColour::Palette && layout.bitDepth == 8), sampleBytes_(SampleBytes(layout.colour))
{
    if (width <= 0 || height <= 0)
        throw Failure(path, "image without pixels for the PNG writer");
    spng_ctx *context = NewPngContext(SPNG_CTX_ENCODER, path);
    spng_ihdr header = {};
    header.width = static_cast<uint32_t>(width);
    header.height = static_cast<uint32_t>(height);
    header.bit_depth = static_cast<uint8_t>(layout.bitDepth);
    header.color_type = ColourType(layout.colour);
    int error = spng_set_png_file(context, file);
    if (error == 0)
        error = spng_set_ihdr(context, &header);
    if (error == 0)
        error = WriteChunksBeforeImage(context, layout, options);
    // The signature and every chunk before the image data.
    if (error == 0)
        error = spng_encode_chunks(context);
    spng_ctx_free(context);
    if (error != 0)
        Fail(error);
    const uint64_t rowBytes =
        packed_ ? (uint64_t{width_} * static_cast<uint64_t>(bitDepth_) + 7) / 8 : uint64_t{width_} * sampleBytes_;
    if (rowBytes > SIZE_MAX / 4)
        throw Failure(path, kOutOfMemoryText);
    rowBytes_ = static_cast<size_t>(rowBytes);
    PngDeflation deflation;
    deflation.level = options.compression;
    deflation.streamingLevel = StreamingLevel(layout.colour);
    deflation.filtered = filtered_;
    data_ = std::make_unique<PngDataWriter>(file, path, static_cast<uint64_t>(height) * (1 + rowBytes_), deflation,
                                            options.wholeBytes);
    for (std::vector<uint8_t> &row : rows_)
        row.resize(filtered_ ? rowBytes_ : 0);
}

int PngWriter::WriteChunksBeforeImage(spng_ctx *context, const PngLayout &layout, const PngOptions &options)
{
    int error = 0;
    if (layout.colour == PngColour::Palette)
        error = SetPalette(context, layout.palette);
    if (error == 0 && options.resolution.Given()) {
        spng_phys physical = {PelsPerMeterFromDpi(options.resolution.xDpi),
                              PelsPerMeterFromDpi(options.resolution.yDpi), 1};
        error = spng_set_phys(context, &physical);
    }
    if (error == 0)
        error = SetColourSpace(context, options.colour);
    return error;
}

PngWriter::~PngWriter() = default;

void PngWriter::Fail(int error) const
{
    if (error == SPNG_EMEM)
        throw Failure(path_, kOutOfMemoryText);
    if (error == SPNG_IO_ERROR)
        throw Failure(path_, SystemErrorText());
    FailPngWriting(path_, spng_strerror(error));
}

void PngWriter::WriteRow(const uint8_t *pixels)
{
    if (rowsWritten_ == height_)
        throw Failure(path_, "the PNG writer was given too many rows");
    uint8_t *scanline = data_->Next(1 + rowBytes_);
    if (packed_) {
        // Grey levels keep their top bits; palette indices are small already.
        uint8_t *row = scanline + 1;
        std::memset(row, 0, rowBytes_);
        const int perByte = 8 / bitDepth_;
        const int shift = 8 - bitDepth_;
        for (size_t x = 0; x < width_; ++x) {
            const unsigned value = grey_ ? pixels[x] >> shift : pixels[x];
            row[x / perByte] |= static_cast<uint8_t>(value << (shift - bitDepth_ * static_cast<int>(x % perByte)));
        }
        scanline[0] = kPngFilterNone;
    } else if (!filtered_) {
        scanline[0] = kPngFilterNone;
        std::memcpy(scanline + 1, pixels, rowBytes_);
    } else {
        // The row above as it stands, zeros above the first.
        std::vector<uint8_t> &row = rows_[rowsWritten_ % 2];
        std::vector<uint8_t> &previous = rows_[(rowsWritten_ + 1) % 2];
        std::memcpy(row.data(), pixels, rowBytes_);
        scanline[0] = FilterRow(row.data(), previous.data(), rowBytes_, sampleBytes_, scanline + 1);
    }
    ++rowsWritten_;
}

void PngWriter::Finish()
{
    if (rowsWritten_ != height_)
        throw Failure(path_, "the PNG writer was given too few rows");
    data_->Finish();
}
