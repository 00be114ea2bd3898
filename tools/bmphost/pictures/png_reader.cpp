#include "pictures/png_reader.h"

#include <spng.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "pictures/colour_census.h"
#include "pictures/png_context.h"
#include "pictures/resolution.h"
#include "system/failure.h"

namespace {

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// No chunk bmphost reads is larger; text and profiles held for the decoder stay within the
// same bound, so that a small file cannot make it inflate without end.
const size_t kChunkLimit = 1 << 26;

// The columns of an interlaced image's passes: the first, and the step to the next.
const size_t kPassFirstColumn[7] = {0, 4, 0, 2, 0, 1, 0};
const size_t kPassColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};

struct ContextFree {
    void operator()(spng_ctx *context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

// How the library hands over the rows of each kind of file, and whether they need converting
// into the image's pixels afterwards.
struct DecodeFormat {
    int format = SPNG_FMT_RGB8;
    size_t bytesPerPixel = 3;
    bool direct = true;     // the library's pixels are the image's
    bool wide = false;      // 16-bit samples
    bool bigEndian = false; // 16-bit samples as the file stores them, not in the host's order
    bool alpha = false;     // a fourth sample (or second, for grey) after the colour
    int indexBits = 0;      // palette files: the bits of an index as the file packs them
};

size_t DecodedRowBytes(const DecodeFormat &format, size_t width)
{
    return format.indexBits != 0 ? (width * static_cast<size_t>(format.indexBits) + 7) / 8
                                 : format.bytesPerPixel * width;
}

DecodeFormat FormatFor(const spng_ihdr &header, bool transparency)
{
    const bool grey =
        header.color_type == SPNG_COLOR_TYPE_GRAYSCALE || header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    const bool storedAlpha = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                             header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    const bool wide = header.bit_depth == 16;
    // Palette files keep their indices, whose colours and transparency are looked up once per
    // entry instead of once per pixel.
    if (header.color_type == SPNG_COLOR_TYPE_INDEXED)
        return {SPNG_FMT_PNG, 1, header.bit_depth == 8, false, false, false, header.bit_depth};
    if (!wide && !storedAlpha && !transparency)
        return grey ? DecodeFormat{SPNG_FMT_G8, 1, true} : DecodeFormat{};
    // A transparency chunk becomes alpha through the library's conversion, 16-bit samples in
    // the host's order; grey with it comes as grey and alpha, colour as red, green, blue and alpha.
    if (transparency && grey)
        return wide ? DecodeFormat{SPNG_FMT_GA16, 4, false, true, false, true}
                    : DecodeFormat{SPNG_FMT_GA8, 2, false, false, false, true};
    if (transparency)
        return wide ? DecodeFormat{SPNG_FMT_RGBA16, 8, false, true, false, true}
                    : DecodeFormat{SPNG_FMT_RGBA8, 4, false, false, false, true};
    // The rest come as stored, narrowed here: the library's conversions to 8 bits are slower.
    const size_t samples = (grey ? 1 : 3) + (storedAlpha ? 1 : 0);
    return {SPNG_FMT_RAW, samples * (wide ? 2 : 1), false, wide, wide, storedAlpha};
}

[[noreturn]] void Refuse(const InputFile &input, const std::string &path, int error)
{
    input.CheckReads();
    if (error == SPNG_EMEM)
        throw Failure(path, kOutOfMemoryText);
    throw Failure(path, std::string("cannot read the PNG file: ") + spng_strerror(error));
}

// A 16-bit sample to 8 bits with rounding: v x 255 / 65535 to the nearest, as ImageMagick
// scales it (the same as (v x 510 + 65535) / 131070).
uint8_t Narrowed(uint32_t sample)
{
    return static_cast<uint8_t>((sample * 255u + 32895u) >> 16);
}

uint32_t WideSample(const uint8_t *at, bool bigEndian)
{
    uint16_t sample;
    std::memcpy(&sample, at, 2);
    return bigEndian ? static_cast<uint32_t>(at[0]) << 8 | at[1] : sample;
}

// Big-endian 16-bit samples, `samples` a pixel of which the first `colours` are kept, narrowed
// to 8 bits: the common 16-bit rows, in one pass. False when some alpha sample (the last of a
// pixel, when `alpha`) is not 0xFFFF.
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

// Packed indices of 1, 2 or 4 bits, the leftmost pixel in the high bits, a byte each, from
// `first` on, every `step`th.
void UnpackIndices(const uint8_t *packed, uint8_t *pixels, size_t width, int bits, size_t first, size_t step)
{
    const size_t perByte = static_cast<size_t>(8 / bits);
    const unsigned mask = (1u << bits) - 1;
    for (size_t x = first; x < width; x += step) {
        const int shift = 8 - bits * (1 + static_cast<int>(x % perByte));
        pixels[x] = static_cast<uint8_t>(packed[x / perByte] >> shift & mask);
    }
}

// The pixels of one row that the library's samples hold into the image's row, from `first`
// on, every `step`th (interlaced passes hold every 8th, 4th, 2nd pixel of a row); false when
// some pixel is not fully opaque (palette files: decided from their transparency chunk
// afterwards).
bool ConvertRow(const DecodeFormat &format, const uint8_t *decoded, uint8_t *pixels, size_t width, bool grey,
                size_t first, size_t step)
{
    if (format.indexBits != 0) {
        UnpackIndices(decoded, pixels, width, format.indexBits, first, step);
        return true;
    }
    const size_t samples = format.bytesPerPixel / (format.wide ? 2 : 1);
    const size_t colours = grey ? 1 : 3;
    if (format.bigEndian && step == 1) {
        if (samples == 3)
            return NarrowStoredRow<3, 3, false>(decoded, pixels, width);
        if (samples == 4)
            return NarrowStoredRow<4, 3, true>(decoded, pixels, width);
        if (samples == 1)
            return NarrowStoredRow<1, 1, false>(decoded, pixels, width);
        return NarrowStoredRow<2, 1, true>(decoded, pixels, width);
    }
    bool opaque = true;
    for (size_t x = first; x < width; x += step) {
        const uint8_t *in = decoded + x * format.bytesPerPixel;
        uint8_t *out = pixels + x * colours;
        for (size_t c = 0; c < colours; ++c)
            out[c] = format.wide ? Narrowed(WideSample(in + 2 * c, format.bigEndian)) : in[c];
        if (format.alpha)
            opaque = opaque && (format.wide ? WideSample(in + 2 * (samples - 1), format.bigEndian) == 0xFFFF
                                            : in[samples - 1] == 0xFF);
    }
    return opaque;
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

Image ReadPngFile(InputFile &input, const std::string &path, const SizeCheck &checkSize)
{
    Context context(NewPngContext(0, path));
    spng_ctx *png = context.get();
    spng_set_chunk_limits(png, kChunkLimit, kChunkLimit);
    input.Seek(0);
    int error = spng_set_png_stream(png, ReadFromInput, &input);
    spng_ihdr header = {};
    if (error == 0)
        error = spng_get_ihdr(png, &header);
    if (error != 0)
        Refuse(input, path, error);
    checkSize(header.width, header.height);

    Image image;
    image.width = static_cast<int32_t>(header.width);
    image.height = static_cast<int32_t>(header.height);
    const bool grey =
        header.color_type == SPNG_COLOR_TYPE_GRAYSCALE || header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    const bool indexed = header.color_type == SPNG_COLOR_TYPE_INDEXED;
    image.kind = indexed ? PixelKind::Indexed : grey ? PixelKind::Grey : PixelKind::Rgb;
    image.pixels.resize(ImageBytes(image.width, image.height, image.BytesPerPixel(), path));

    spng_trns transparency = {};
    const bool hasTransparency = spng_get_trns(png, &transparency) == 0;
    const DecodeFormat format = FormatFor(header, hasTransparency);
    if ((error = spng_decode_image(png, nullptr, 0, format.format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE)) != 0)
        Refuse(input, path, error);
    // Rows come one at a time, into the image's row or narrowed into it from a row of the
    // library's samples; an interlaced image's rows come pass by pass, each pass with some of
    // a row's pixels (packed indices merged into zeroed bytes).
    const size_t decodedRow = DecodedRowBytes(format, header.width);
    std::vector<uint8_t> decoded(format.direct ? 0 : decodedRow);
    for (error = 0; error == 0;) {
        spng_row_info row = {};
        if ((error = spng_get_row_info(png, &row)) != 0)
            break;
        uint8_t *pixels = image.Row(static_cast<int32_t>(row.row_num));
        if (format.indexBits != 0 && !format.direct)
            std::fill(decoded.begin(), decoded.end(), 0);
        error = spng_decode_row(png, format.direct ? pixels : decoded.data(), decodedRow);
        const bool wholeRow = header.interlace_method == 0 || row.pass == 6;
        if (!format.direct && (error == 0 || error == SPNG_EOI))
            image.translucent |=
                !ConvertRow(format, decoded.data(), pixels, header.width, grey,
                            wholeRow ? 0 : kPassFirstColumn[row.pass], wholeRow ? 1 : kPassColumnStep[row.pass]);
    }
    if (error != SPNG_EOI)
        Refuse(input, path, error);
    if (indexed)
        TakePalette(png, hasTransparency ? &transparency : nullptr, image);
    TakeResolution(png, image);
    return image;
}
