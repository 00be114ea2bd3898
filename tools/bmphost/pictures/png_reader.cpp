#include "pictures/png_reader.h"

#include <spng.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "pictures/colour_census.h"
#include "pictures/png_context.h"
#include "pictures/png_filters.h"
#include "pictures/png_image_data.h"
#include "pictures/resolution.h"
#include "system/failure.h"

namespace {

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Adam7's passes: the first column and row each takes, and the steps between them.
struct Pass {
    uint32_t x, y, dx, dy;
};
const Pass kWholeImage[1] = {{0, 0, 1, 1}};
const Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

struct ContextFree {
    void operator()(spng_ctx *context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

[[noreturn]] void Refuse(const InputFile &input, const std::string &path, int error)
{
    if (error == SPNG_EMEM) {
        input.CheckReads();
        throw Failure(path, kOutOfMemoryText);
    }
    RefusePngFile(input, path, spng_strerror(error));
}

// A 16-bit sample to 8 bits with rounding: v x 255 / 65535 to the nearest, as ImageMagick
// scales it (the same as (v x 510 + 65535) / 131070).
uint8_t Narrowed(uint32_t sample)
{
    return static_cast<uint8_t>((sample * 255u + 32895u) >> 16);
}

// Big-endian 16-bit samples, `Samples` a pixel of which the first `Colours` are kept, narrowed
// to 8 bits: the common 16-bit rows, in one pass. False when some alpha sample (the last of a
// pixel, when `Alpha`) is not 0xFFFF.
template <size_t Samples, size_t Colours, bool Alpha>
bool NarrowStoredRow(const uint8_t *in, uint8_t *out, size_t width)
{
    bool opaque = true;
    for (size_t x = 0; x < width; ++x, in += 2 * Samples, out += Colours) {
        for (size_t c = 0; c < Colours; ++c)
            out[c] = Narrowed(static_cast<uint32_t>(in[2 * c]) << 8 | in[2 * c + 1]);
        if (Alpha)
            opaque &= in[2 * Samples - 2] == 0xFF && in[2 * Samples - 1] == 0xFF;
    }
    return opaque;
}

// How a file stores its pixels, and how they become the image's.
class StoredPixels {
public:
    StoredPixels(const spng_ihdr &header, const spng_trns *transparency)
        : colourType_(header.color_type), bits_(header.bit_depth),
          samples_(header.color_type == SPNG_COLOR_TYPE_TRUECOLOR         ? 3
                   : header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                   : header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                                                                          : 1),
          alpha_(samples_ == 2 || samples_ == 4)
    {
        // A transparency chunk of a grey or colour file names the one colour that is clear.
        if (transparency != nullptr && colourType_ == SPNG_COLOR_TYPE_GRAYSCALE) {
            keyed_ = true;
            key_[0] = transparency->gray;
        } else if (transparency != nullptr && colourType_ == SPNG_COLOR_TYPE_TRUECOLOR) {
            keyed_ = true;
            key_[0] = transparency->red;
            key_[1] = transparency->green;
            key_[2] = transparency->blue;
        }
    }

    // Bytes of a scanline of `width` pixels, its filter type left out.
    uint64_t ScanlineBytes(uint64_t width) const { return (width * samples_ * bits_ + 7) / 8; }
    // The unit the filters work in: a pixel's bytes, or a byte of packed samples.
    size_t PixelBytes() const { return bits_ < 8 ? 1 : samples_ * bits_ / 8; }
    // The unfiltered samples are the image's pixels as they stand: 8-bit grey levels, colours
    // or palette indices, no alpha to drop and no colour to find.
    bool Direct() const { return bits_ == 8 && !alpha_ && !keyed_; }

    // `count` pixels of unfiltered `samples` into `row`'s pixels `first`, `first + step`, ...;
    // false when one of them is not fully opaque (palette files: decided from their
    // transparency chunk afterwards).
    bool Convert(const uint8_t *samples, size_t count, uint8_t *row, size_t first, size_t step) const
    {
        if (step == 1 && bits_ == 16 && !keyed_)
            return NarrowRow(samples, count, row + first * Colours());
        bool opaque = true;
        for (size_t k = 0; k < count; ++k) {
            uint8_t *out = row + (first + k * step) * Colours();
            uint32_t stored[4];
            for (size_t c = 0; c < samples_; ++c)
                stored[c] = Sample(samples, k * samples_ + c);
            if (alpha_)
                opaque = opaque && stored[samples_ - 1] == (1u << bits_) - 1;
            if (keyed_)
                opaque = opaque &&
                         !(stored[0] == key_[0] && (samples_ == 1 || (stored[1] == key_[1] && stored[2] == key_[2])));
            for (size_t c = 0; c < Colours(); ++c)
                out[c] = Widened(stored[c]);
        }
        return opaque;
    }

private:
    size_t Colours() const { return samples_ >= 3 ? 3 : 1; }

    // The `index`th sample of a row, as stored.
    uint32_t Sample(const uint8_t *samples, size_t index) const
    {
        if (bits_ == 16)
            return static_cast<uint32_t>(samples[2 * index]) << 8 | samples[2 * index + 1];
        if (bits_ == 8)
            return samples[index];
        // Packed samples, the leftmost in the high bits.
        const size_t bit = index * static_cast<size_t>(bits_);
        return static_cast<uint32_t>(samples[bit / 8] >> (8 - bits_ - bit % 8)) & ((1u << bits_) - 1);
    }

    // A stored sample at 8 bits: indices as they are, grey levels of fewer bits scaled to the
    // full range (1 bit: 0 or 255), 16-bit samples narrowed.
    uint8_t Widened(uint32_t sample) const
    {
        if (bits_ == 16)
            return Narrowed(sample);
        if (bits_ == 8 || colourType_ == SPNG_COLOR_TYPE_INDEXED)
            return static_cast<uint8_t>(sample);
        return static_cast<uint8_t>(sample * (255u / ((1u << bits_) - 1)));
    }

    bool NarrowRow(const uint8_t *samples, size_t count, uint8_t *out) const
    {
        switch (samples_) {
        case 3:
            return NarrowStoredRow<3, 3, false>(samples, out, count);
        case 4:
            return NarrowStoredRow<4, 3, true>(samples, out, count);
        case 1:
            return NarrowStoredRow<1, 1, false>(samples, out, count);
        default:
            return NarrowStoredRow<2, 1, true>(samples, out, count);
        }
    }

    int colourType_;
    int bits_;
    size_t samples_;
    bool alpha_;
    bool keyed_ = false;
    uint32_t key_[3] = {};
};

// A pass's size: the pixels its first column and row begin, one a step.
uint32_t PassSize(uint32_t size, uint32_t first, uint32_t step)
{
    return size > first ? (size - first + step - 1) / step : 0;
}

// The bytes all scanlines of the passes take, filter types included.
uint64_t ImageDataBytes(const StoredPixels &stored, const spng_ihdr &header, const Pass *passes, size_t count)
{
    uint64_t bytes = 0;
    for (size_t p = 0; p < count; ++p) {
        const uint32_t width = PassSize(header.width, passes[p].x, passes[p].dx);
        const uint32_t height = PassSize(header.height, passes[p].y, passes[p].dy);
        if (width != 0)
            bytes += height * (1 + stored.ScanlineBytes(width));
    }
    return bytes;
}

// Every pass's scanlines unfiltered and converted into the image's rows: straight into them
// when the samples are the pixels, else through two rows of samples.
void ReadScanlines(PngDataReader &data, const StoredPixels &stored, const spng_ihdr &header, const Pass *passes,
                   size_t count, Image &image, const InputFile &input, const std::string &path)
{
    const uint64_t longest = stored.ScanlineBytes(header.width);
    if (longest > SIZE_MAX / 4)
        throw Failure(path, kOutOfMemoryText);
    const std::vector<uint8_t> zeros(static_cast<size_t>(longest));
    const bool direct = count == 1 && stored.Direct();
    std::vector<uint8_t> rows[2];
    for (std::vector<uint8_t> &row : rows)
        row.resize(direct ? 0 : zeros.size());
    for (size_t p = 0; p < count; ++p) {
        const Pass &pass = passes[p];
        const uint32_t width = PassSize(header.width, pass.x, pass.dx);
        const uint32_t height = PassSize(header.height, pass.y, pass.dy);
        if (width == 0)
            continue;
        const size_t rowBytes = static_cast<size_t>(stored.ScanlineBytes(width));
        const uint8_t *previous = zeros.data();
        for (uint32_t i = 0; i < height; ++i) {
            const uint8_t *scanline = data.Next(1 + rowBytes);
            if (scanline[0] > kPngFilterPaeth)
                Refuse(input, path, SPNG_EFILTER);
            uint8_t *pixels = image.Row(static_cast<int32_t>(pass.y + i * pass.dy));
            uint8_t *samples = direct ? pixels : rows[i % 2].data();
            UnfilterRow(static_cast<PngFilterType>(scanline[0]), scanline + 1, previous, rowBytes, stored.PixelBytes(),
                        samples);
            if (!direct)
                image.translucent |= !stored.Convert(samples, width, pixels, pass.x, pass.dx);
            previous = samples;
        }
    }
}

// The library's reads of the file.
int ReadFromInput(spng_ctx *, void *input, void *bytes, size_t count)
{
    return static_cast<InputFile *>(input)->Read(bytes, count) == count ? 0 : SPNG_IO_EOF;
}

// The palette's colours (entries past those the file holds are black, as the library expands
// them), whether some pixel uses an entry the transparency chunk makes translucent, and the
// indices renumbered as a colour image's would be.
void TakePalette(spng_ctx *context, const spng_trns *transparency, Image &image)
{
    spng_plte palette = {};
    spng_get_plte(context, &palette);
    for (uint32_t i = 0; i < palette.n_entries && i < image.palette.size(); ++i)
        image.palette[i] = PaletteEntry{palette.entries[i].blue, palette.entries[i].green, palette.entries[i].red, 0};
    if (transparency != nullptr) {
        std::array<bool, 256> used = {};
        for (uint8_t index : image.pixels)
            used[index] = true;
        for (uint32_t i = 0; i < transparency->n_type3_entries && i < used.size(); ++i)
            image.translucent |= used[i] && transparency->type3_alpha[i] != 0xFF;
    }
    RenumberByFirstAppearance(image);
}

void TakeResolution(spng_ctx *context, Image &image)
{
    spng_phys physical = {};
    // Unit 1 is the metre; unit 0 gives only the pixels' aspect ratio, no resolution.
    if (spng_get_phys(context, &physical) != 0 || physical.unit_specifier != 1)
        return;
    image.xDpi = DpiFromPelsPerMeter(physical.ppu_x);
    image.yDpi = DpiFromPelsPerMeter(physical.ppu_y);
    if (image.xDpi <= 0 || image.yDpi <= 0)
        image.xDpi = image.yDpi = 0;
}

} // namespace

bool HasPngSignature(InputFile &input)
{
    unsigned char signature[sizeof kPngSignature];
    input.Seek(0);
    const bool found = input.Read(signature, sizeof signature) == sizeof signature &&
                       std::memcmp(signature, kPngSignature, sizeof signature) == 0;
    input.Seek(0);
    return found;
}

Image ReadPngFile(InputFile &input, const std::string &path, const SizeCheck &checkSize, size_t wholeBytes)
{
    Context context(NewPngContext(0, path));
    spng_ctx *png = context.get();
    spng_set_chunk_limits(png, kPngChunkLimit, kPngChunkLimit);
    input.Seek(0);
    int error = spng_set_png_stream(png, ReadFromInput, &input);
    spng_ihdr header = {};
    if (error == 0)
        error = spng_get_ihdr(png, &header);
    if (error != 0)
        Refuse(input, path, error);
    checkSize(header.width, header.height);
    // The chunks before the image data, which libspng reads up to the first IDAT chunk's
    // length and type.
    if ((error = spng_decode_chunks(png)) != 0)
        Refuse(input, path, error);

    Image image;
    image.width = static_cast<int32_t>(header.width);
    image.height = static_cast<int32_t>(header.height);
    const bool grey =
        header.color_type == SPNG_COLOR_TYPE_GRAYSCALE || header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    const bool indexed = header.color_type == SPNG_COLOR_TYPE_INDEXED;
    image.kind = indexed ? PixelKind::Indexed : grey ? PixelKind::Grey : PixelKind::Rgb;
    image.pixels.resize(ImageBytes(image.width, image.height, image.BytesPerPixel(), path));
    TakeResolution(png, image);

    spng_trns transparency = {};
    const bool hasTransparency = spng_get_trns(png, &transparency) == 0;
    const StoredPixels stored(header, hasTransparency ? &transparency : nullptr);
    const Pass *passes = header.interlace_method != 0 ? kAdam7 : kWholeImage;
    const size_t passCount = header.interlace_method != 0 ? std::size(kAdam7) : std::size(kWholeImage);
    input.Seek(input.Position() - 8);
    PngDataReader data(input, path, ImageDataBytes(stored, header, passes, passCount), wholeBytes);
    ReadScanlines(data, stored, header, passes, passCount, image, input, path);
    data.Finish();
    if (indexed)
        TakePalette(png, hasTransparency ? &transparency : nullptr, image);
    return image;
}
