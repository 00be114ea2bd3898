/*
 * Picks the PNG layout that fits the surveyed colours and feeds rows to libspng's progressive
 * encoder. The constructor sets the header, palette and resolution, then starts the encoder, since
 * all of them precede the image data. WriteRow packs each row to the file's bit depth and notes
 * when the library reports the last one. Finish writes nothing itself: it only checks that this
 * report came, so exactly `height` rows must be written before it.
 */
#include "pictures/png_writer.h"

#include <spng.h>

#include <cstring>

#include "pictures/png_context.h"
#include "system/failure.h"
#include "system/system.h"

namespace {

// zlib's level for each colour type, with libspng's filtered-data strategy, as measured on the
// photos of bench/batch_speed.py against ImageMagick's default (level 7): palette indices,
// which are not filtered, gain with deeper levels at little cost; grey levels are smallest at
// level 4; colour photos of fine noise come out smallest at level 2, where deeper levels look
// for matches filtered rows rarely have (and on smooth photos stay within 9% of level 9 at a
// quarter of its time).
int CompressionLevel(PngColour colour)
{
    return colour == PngColour::Palette ? 6 : colour == PngColour::Grey ? 4 : 2;
}

int BitsFor(size_t colours)
{
    // Rounds up to a depth PNG allows for palettes: 5 colours would fit 3 bits, but take 4.
    return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

} // namespace

PngLayout SmallestPngLayout(const ColourCensus &census)
{
    PngLayout layout;
    // 16 stands for no palette and exceeds every grey depth, so a grey picture with too many
    // colours for a palette still becomes Grey.
    const int paletteBits = census.FewColours() ? BitsFor(census.Colours().size()) : 16;
    // Grey wins a tie because it needs no palette chunk. With three colours and GreyBits() of 8,
    // the palette wins with 2 bits.
    if (census.Grey() && census.GreyBits() <= paletteBits) {
        layout.colour = PngColour::Grey;
        layout.bitDepth = census.GreyBits();
    } else if (census.FewColours()) {
        layout.colour = PngColour::Palette;
        layout.bitDepth = paletteBits;
        layout.palette = census.Colours();
    }
    return layout;
}

PngWriter::PngWriter(FILE *file, const std::string &path, int32_t width, int32_t height, const PngLayout &layout,
                     const Resolution &resolution)
    : path_(path), width_(static_cast<size_t>(width)), bitDepth_(layout.bitDepth),
      rgb_(layout.colour == PngColour::Rgb), grey_(layout.colour == PngColour::Grey)
{
    if (width <= 0 || height <= 0)
        throw Failure(path, "image without pixels for the PNG writer");
    context_ = NewPngContext(SPNG_CTX_ENCODER, path);
    spng_ihdr header = {};
    header.width = static_cast<uint32_t>(width);
    header.height = static_cast<uint32_t>(height);
    header.bit_depth = static_cast<uint8_t>(layout.bitDepth);
    header.color_type = layout.colour == PngColour::Rgb    ? SPNG_COLOR_TYPE_TRUECOLOR
                        : layout.colour == PngColour::Grey ? SPNG_COLOR_TYPE_GRAYSCALE
                                                           : SPNG_COLOR_TYPE_INDEXED;
    // The context only borrows `file`; the destructor frees the context and leaves the file open.
    int error = spng_set_png_file(context_, file);
    if (error == 0)
        error = spng_set_ihdr(context_, &header);
    if (error == 0 && layout.colour == PngColour::Palette) {
        spng_plte palette = {};
        palette.n_entries = static_cast<uint32_t>(layout.palette.size());
        // Entries keep the order of layout.palette, because the rows hold positions in it.
        for (size_t i = 0; i < layout.palette.size(); ++i)
            palette.entries[i] = {static_cast<uint8_t>(layout.palette[i] >> 16),
                                  static_cast<uint8_t>(layout.palette[i] >> 8), static_cast<uint8_t>(layout.palette[i]),
                                  255};
        error = spng_set_plte(context_, &palette);
    }
    if (error == 0 && resolution.Given()) {
        spng_phys physical = {PelsPerMetreFromDpi(resolution.xDpi), PelsPerMetreFromDpi(resolution.yDpi), 1};
        error = spng_set_phys(context_, &physical);
    }
    if (error == 0)
        error = spng_set_option(context_, SPNG_IMG_COMPRESSION_LEVEL, CompressionLevel(layout.colour));
    // SPNG_FMT_PNG means rows arrive already packed as the file stores them, which WriteRow sees
    // to. The finalize flag makes the library write the end chunk along with the last row.
    if (error == 0)
        error = spng_encode_image(context_, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    if (error != 0)
        Fail(error);
    // Packed rows are rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2.
    packed_.resize(rgb_ ? width_ * 3 : (width_ * static_cast<size_t>(bitDepth_) + 7) / 8);
}

PngWriter::~PngWriter()
{
    spng_ctx_free(context_);
}

void PngWriter::Fail(int error) const
{
    if (error == SPNG_EMEM)
        throw Failure(path_, kOutOfMemoryText);
    if (error == SPNG_IO_ERROR)
        throw Failure(path_, SystemErrorText());
    throw Failure(path_, std::string("the PNG writer failed: ") + spng_strerror(error));
}

void PngWriter::WriteRow(const uint8_t *pixels)
{
    if (rgb_) {
        std::memcpy(packed_.data(), pixels, packed_.size());
    } else if (bitDepth_ == 8) {
        std::memcpy(packed_.data(), pixels, width_);
    } else {
        // Grey levels keep their top bits; palette indices are small already.
        std::memset(packed_.data(), 0, packed_.size());
        const int perByte = 8 / bitDepth_;
        const int shift = 8 - bitDepth_;
        for (size_t x = 0; x < width_; ++x) {
            // At 2 bits, level 170 becomes 170 >> 6 = 2, which a decoder expands back to 2 * 85 =
            // 170.
            const unsigned value = grey_ ? pixels[x] >> shift : pixels[x];
            // The leftmost pixel goes to the high bits. At 2 bits, pixel 5 lands in byte 1,
            // shifted left by 6 - 2 * 1 = 4. The bits are ORed in, so the row has to be zeroed
            // first.
            packed_[x / perByte] |= static_cast<uint8_t>(value << (shift - bitDepth_ * static_cast<int>(x % perByte)));
        }
    }
    const int error = spng_encode_row(context_, packed_.data(), packed_.size());
    // SPNG_EOI is how the library reports that the last row was taken, not a failure.
    if (error == SPNG_EOI)
        finished_ = true;
    else if (error != 0)
        Fail(error);
}

void PngWriter::Finish()
{
    if (!finished_)
        throw Failure(path_, "the PNG writer was given too few rows");
}
