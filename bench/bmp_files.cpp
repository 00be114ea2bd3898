/*
 * Builds complete bitmaps in memory from an Image and derives, from the same pixels, what a
 * decoder should return for them. EncodeBmp takes a layout's depth, compression code and masks
 * from PackingOf, lays out the headers, then appends either RleWriter's records or PackRow's
 * padded rows. BitsOf serves both sides: Pack16 drops a channel's low bits in the file, and
 * KeepTopBits clears the same bits in ExpectedRows and ExpectedColours. The image must suit the
 * layout: one index a pixel up to 8 bits, blue, green, red triples above.
 */
#include "bmp_files.h"

#include "bmpplug.h"
#include "le_bytes.h"

namespace {

struct Packing {
    int32_t bits;
    uint32_t compression;
    uint32_t masks[3]; // red, green, blue; all 0 when the file stores none
};

Packing PackingOf(FileLayout layout)
{
    switch (layout) {
    case FileLayout::Bits1:
        return {1, 0, {}};
    case FileLayout::Bits4:
        return {4, 0, {}};
    case FileLayout::Bits8:
        return {8, 0, {}};
    case FileLayout::Rle8:
        return {8, 1, {}};
    case FileLayout::Rle4:
        return {4, 2, {}};
    // A 16-bit file with compression 0 is 5-5-5 by definition, so it needs no masks; the other two
    // 16-bit layouts must store theirs.
    case FileLayout::Rgb555:
        return {16, 0, {}};
    case FileLayout::Rgb565:
        return {16, 3, {Mask565Red, Mask565Green, Mask565Blue}};
    case FileLayout::Rgb444:
        return {16, 3, {Mask444Red, Mask444Green, Mask444Blue}};
    case FileLayout::Rgb24:
        return {24, 0, {}};
    case FileLayout::Rgb32:
        return {32, 0, {}};
    }
    return {};
}

// The top bits a 16-bit layout keeps of each 8-bit channel: blue, green, red.
struct ChannelBits {
    int blue, green, red;
};

// Layouts without a 16-bit pixel get 8, which makes KeepTopBits return the value unchanged, so
// callers need no special case for them.
ChannelBits BitsOf(FileLayout layout)
{
    switch (layout) {
    case FileLayout::Rgb555:
        return {5, 5, 5};
    case FileLayout::Rgb565:
        return {5, 6, 5};
    case FileLayout::Rgb444:
        return {4, 4, 4};
    default:
        return {8, 8, 8};
    }
}

// For 5 bits the mask's low byte is 0xF8, so 0xFF becomes 0xF8 and 0x07 becomes 0.
uint8_t KeepTopBits(uint8_t value, int bits)
{
    return static_cast<uint8_t>(value & (0xFF << (8 - bits)));
}

// Blue takes the lowest bits, then green, then red, which has to agree with the masks in
// PackingOf. In 5-6-5 the shifts are 5 and 11, so blue 8, green 4, red 8 gives 1 | 1 << 5 | 1 <<
// 11 = 0x0821.
uint16_t Pack16(const uint8_t *bgr, ChannelBits bits)
{
    const int greenShift = bits.blue;
    const int redShift = bits.blue + bits.green;
    return static_cast<uint16_t>((bgr[2] >> (8 - bits.red)) << redShift | (bgr[1] >> (8 - bits.green)) << greenShift |
                                 bgr[0] >> (8 - bits.blue));
}

// One file row of an uncompressed layout, padded with zeros to the stride.
void PackRow(const Image &image, int32_t y, FileLayout layout, int32_t bits, uint8_t *out)
{
    const uint8_t *in = image.Row(y);
    for (int32_t x = 0; x < image.width; ++x) {
        switch (bits) {
        case 1:
            // Pixels are ORed in, so the row must arrive zeroed. The leftmost pixel is the highest
            // bit: x = 10 lands in byte 1, shifted left by 5.
            out[x / 8] |= static_cast<uint8_t>((in[x] & 1) << (7 - x % 8));
            break;
        case 4:
            out[x / 2] |= static_cast<uint8_t>((in[x] & 0x0F) << (x % 2 == 0 ? 4 : 0));
            break;
        case 8:
            out[x] = in[x];
            break;
        case 16: {
            const uint16_t pixel = Pack16(in + 3 * x, BitsOf(layout));
            out[2 * x] = static_cast<uint8_t>(pixel);
            out[2 * x + 1] = static_cast<uint8_t>(pixel >> 8);
            break;
        }
        case 24:
            for (int c = 0; c < 3; ++c)
                out[3 * x + c] = in[3 * x + c];
            break;
        case 32:
            // The fourth byte of the pixel is left at the zero the buffer came with.
            for (int c = 0; c < 3; ++c)
                out[4 * x + c] = in[3 * x + c];
            break;
        }
    }
}

// Appends RLE8 or RLE4 records to the caller's vector and adds to the caller's counts without
// resetting them. Call Row once for each row, bottom row first, then EndOfBitmap once. With
// nibbles the indices must be below 16, as Run and Absolute do not mask them.
class RleWriter {
public:
    RleWriter(std::vector<uint8_t> &out, bool nibbles, RleStats &stats) : out_(out), nibbles_(nibbles), stats_(stats) {}

    void Row(const uint8_t *pixels, int32_t width)
    {
        int32_t x = 0;
        while (x < width) {
            // Greedy split: 7 7 7 1 2 3 3 becomes a run of three 7s, single runs of 1 and 2, then
            // a run of two 3s. In 1 2 4 5 5 the first three pixels form one absolute run.
            const int32_t run = RunAt(pixels, x, width);
            if (run >= 2) {
                Run(run, pixels[x]);
                x += run;
                continue;
            }
            // Gathers pixels up to the next equal pair, which is left for an encoded run. Since
            // the run at x is shorter than 2, the first pixel is always taken and the outer loop
            // advances.
            int32_t end = x;
            while (end < width && end - x < 255 && !(end + 1 < width && pixels[end] == pixels[end + 1]))
                ++end;
            // After a zero byte, the counts 0, 1 and 2 mean end of line, end of bitmap and a
            // position jump, so one or two differing pixels have to go out as encoded runs of
            // length 1.
            if (end - x < 3) {
                for (; x < end; ++x)
                    Run(1, pixels[x]);
            } else {
                Absolute(pixels + x, end - x);
                x = end;
            }
        }
        Put(0, 0);
    }

    void EndOfBitmap() { Put(0, 1); }

private:
    static int32_t RunAt(const uint8_t *pixels, int32_t x, int32_t width)
    {
        int32_t n = 1;
        // The count has to fit one byte: 300 equal pixels become runs of 255 and 45.
        while (x + n < width && n < 255 && pixels[x + n] == pixels[x])
            ++n;
        return n;
    }

    void Put(uint8_t a, uint8_t b)
    {
        out_.push_back(a);
        out_.push_back(b);
    }

    void Run(int32_t n, uint8_t value)
    {
        Put(static_cast<uint8_t>(n), nibbles_ ? static_cast<uint8_t>(value << 4 | value) : value);
        Count(n);
    }

    void Absolute(const uint8_t *pixels, int32_t n)
    {
        Put(0, static_cast<uint8_t>(n));
        int32_t bytes = n;
        if (nibbles_) {
            bytes = (n + 1) / 2;
            // Two pixels share a byte, the first in the high half; an odd count leaves the last
            // low half zero. Five pixels take 3 bytes and then one byte of padding.
            for (int32_t i = 0; i < n; i += 2)
                out_.push_back(static_cast<uint8_t>(pixels[i] << 4 | (i + 1 < n ? pixels[i + 1] : 0)));
        } else {
            out_.insert(out_.end(), pixels, pixels + n);
        }
        if (bytes % 2 != 0)
            out_.push_back(0); // records start on 16-bit boundaries
        Count(n);
        ++stats_.absoluteRecords;
        stats_.absolutePixels += n;
    }

    void Count(int32_t pixels)
    {
        ++stats_.records;
        stats_.pixels += pixels;
    }

    std::vector<uint8_t> &out_;
    bool nibbles_;
    RleStats &stats_;
};

} // namespace

int32_t BitsPerPixelOf(FileLayout layout)
{
    return PackingOf(layout).bits;
}

uint32_t CompressionOf(FileLayout layout)
{
    return PackingOf(layout).compression;
}

int32_t StrideOf(FileLayout layout, int32_t width)
{
    return static_cast<int32_t>(BmpFileStride(BitsPerPixelOf(layout), width));
}

std::vector<uint8_t> EncodeBmp(const Image &image, FileLayout layout, RleStats *stats)
{
    const Packing packing = PackingOf(layout);
    // Four bytes for each of the 2^depth entries: 8, 64 or 1024 bytes. Masks occur only at 16
    // bits, so palette and masks are never both present and each can start at offset 54.
    const uint32_t paletteBytes = packing.bits <= 8 ? 4u << packing.bits : 0;
    const uint32_t maskBytes = packing.compression == 3 ? 12 : 0;
    const uint32_t offBits = 54 + maskBytes + paletteBytes;
    std::vector<uint8_t> file(offBits, 0);
    file[0] = 'B';
    file[1] = 'M';
    PutLe32(file, 10, offBits);
    PutLe32(file, 14, 40);
    PutLe32(file, 18, static_cast<uint32_t>(image.width));
    PutLe32(file, 22, static_cast<uint32_t>(image.height));
    PutLe16(file, 26, 1);
    PutLe16(file, 28, static_cast<uint16_t>(packing.bits));
    PutLe32(file, 30, packing.compression);
    PutLe32(file, 38, 2835); // 72 dots per inch
    PutLe32(file, 42, 2835);
    if (paletteBytes != 0 && image.palette.empty()) {
        PutLe32(file, 46, paletteBytes / 4);
        for (uint32_t i = 0; i < paletteBytes / 4; ++i)
            file[54 + 4 * i] = file[55 + 4 * i] = file[56 + 4 * i] = static_cast<uint8_t>(i);
    } else if (paletteBytes != 0) {
        // The count is the image's own, while offBits still spans the full table; entries past the
        // image's colours stay zero. The palette must not be longer than paletteBytes, as the copy
        // is not bounded.
        PutLe32(file, 46, static_cast<uint32_t>(image.PaletteCount()));
        std::copy(image.palette.begin(), image.palette.end(), file.begin() + 54);
    }
    for (int i = 0; i < 3 && maskBytes != 0; ++i)
        PutLe32(file, 54 + 4 * i, packing.masks[i]);

    if (layout == FileLayout::Rle8 || layout == FileLayout::Rle4) {
        RleStats local;
        // Without a caller's stats the counts go to a local that is dropped. For uncompressed
        // layouts the caller's stats are left untouched.
        RleWriter writer(file, layout == FileLayout::Rle4, stats != nullptr ? *stats : local);
        for (int32_t y = image.height - 1; y >= 0; --y)
            writer.Row(image.Row(y), image.width);
        writer.EndOfBitmap();
    } else {
        const int32_t stride = StrideOf(layout, image.width);
        // The zero fill supplies the row padding and the cleared bytes PackRow ORs into.
        file.resize(offBits + static_cast<size_t>(stride) * image.height, 0);
        for (int32_t y = image.height - 1, r = 0; y >= 0; --y, ++r)
            PackRow(image, y, layout, packing.bits, file.data() + offBits + static_cast<size_t>(r) * stride);
    }
    // The sizes are written last because the length of RLE data is known only once it has been
    // encoded.
    PutLe32(file, 2, static_cast<uint32_t>(file.size()));
    PutLe32(file, 34, static_cast<uint32_t>(file.size() - offBits));
    return file;
}

std::vector<uint8_t> ExpectedRows(const Image &image, FileLayout layout)
{
    const ChannelBits bits = BitsOf(layout);
    std::vector<uint8_t> rows;
    rows.reserve(image.pixels.size());
    for (int32_t y = image.height - 1; y >= 0; --y) {
        const uint8_t *in = image.Row(y);
        if (image.channels == 1) {
            // Indices are copied whole, whereas PackRow keeps only the low 1 or 4 bits, so the two
            // agree only if the indices fit the depth.
            rows.insert(rows.end(), in, in + image.width);
            continue;
        }
        for (int32_t x = 0; x < image.width; ++x, in += 3) {
            rows.push_back(KeepTopBits(in[0], bits.blue));
            rows.push_back(KeepTopBits(in[1], bits.green));
            rows.push_back(KeepTopBits(in[2], bits.red));
        }
    }
    return rows;
}

std::vector<uint8_t> ExpectedColours(const Image &image, FileLayout layout)
{
    const ChannelBits bits = BitsOf(layout);
    std::vector<uint8_t> colours;
    colours.reserve(static_cast<size_t>(image.width) * image.height * 3);
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t *in = image.Row(y);
        for (int32_t x = 0; x < image.width; ++x) {
            // Palette entries are four bytes, blue first like the pixels, so both cases are read
            // through one pointer and reversed to red, green, blue below.
            const uint8_t *bgr = image.channels == 1 ? image.palette.data() + 4 * in[x] : in + 3 * x;
            colours.push_back(KeepTopBits(bgr[2], bits.red));
            colours.push_back(KeepTopBits(bgr[1], bits.green));
            colours.push_back(KeepTopBits(bgr[0], bits.blue));
        }
    }
    return colours;
}

uint8_t ColourMask(FileLayout layout)
{
    switch (layout) {
    case FileLayout::Rgb555:
    case FileLayout::Rgb565:
        // One mask covers all three channels, so the narrowest decides: the sixth green bit of
        // 5-6-5 is not compared.
        return 0xF8;
    case FileLayout::Rgb444:
        return 0xF0;
    default:
        return 0xFF;
    }
}

// The caller must first check that decoded holds at least expected.size() bytes. Under 0xF8, a
// decoded 0xFF matches an expected 0xF8, as they differ only in the low three bits.
bool MatchesUnderMask(const uint8_t *decoded, const std::vector<uint8_t> &expected, uint8_t mask)
{
    for (size_t i = 0; i < expected.size(); ++i)
        if (((decoded[i] ^ expected[i]) & mask) != 0)
            return false;
    return true;
}
