/*
 * Writes an image as a bitmap file through the plug-in and reports which layout the file really
 * got. The image is first turned into rows the plug-in accepts, chosen by the asked depth and the
 * colours in use, and then described in a WriteDesc. The plug-in calls run in a fixed order:
 * BeginWrite, resolution, WriteHeader, rows, release. The stored header is read back afterwards,
 * so a caller can compare asked and written layouts and get a reason for a difference. Helpers
 * find the smallest fitting depth and refuse images too large for the format.
 */
#include "bitmap_writer.h"

#include "codec.h"
#include "failure.h"
#include "file_stream.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// The rows and their description as the plug-in receives them: 8-bit indices with a palette,
// 8-bit grey levels without one, or 24-bit blue, green, red.
struct HostRows {
    PixelKind kind = PixelKind::Rgb;
    std::array<PaletteEntry, 256> palette = {};
    // Stays 0 for grey and RGB rows; indexed rows have a count from 1 to 256.
    int32_t paletteCount = 0;
    std::vector<uint8_t> pixels; // top row first
    size_t bytesPerPixel() const { return kind == PixelKind::Rgb ? 3 : 1; }
};

HostRows blueGreenRedRows(const Image &image)
{
    HostRows rows;
    rows.kind = PixelKind::Rgb;
    rows.pixels = rgbPixels(image);
    // Swaps the first and third byte of each 3-byte pixel, turning red, green, blue into blue,
    // green, red.
    for (size_t i = 0; i < rows.pixels.size(); i += 3)
        std::swap(rows.pixels[i], rows.pixels[i + 2]);
    return rows;
}

// Indexed rows keep their indices and palette. The count handed over covers every index in
// use, so that no pixel points past the entries the file holds, and no more of the palette
// than the asked depth has room for: a 256-entry palette whose image uses 16 entries still
// makes a 4-bit file.
HostRows indexedRows(const Image &image, int32_t depth)
{
    HostRows rows;
    rows.kind = PixelKind::Indexed;
    rows.palette = image.palette;
    rows.pixels = image.pixels;
    int32_t highestIndex = rows.pixels.empty() ? 0 : *std::max_element(rows.pixels.begin(), rows.pixels.end());
    int32_t roomForDepth = 1 << depth;
    // At depth 4 with a 256-entry palette, a highest index of 15 gives max(16, 16) = 16 entries,
    // while a highest index of 20 gives 21, more than 4 bits can address. Coverage of the used
    // indices wins over the asked depth.
    rows.paletteCount = std::clamp(std::max(highestIndex + 1, std::min(image.paletteCount, roomForDepth)), 1, 256);
    return rows;
}

HostRows greyRows(const Image &image)
{
    HostRows rows;
    rows.kind = PixelKind::Grey;
    rows.pixels = image.pixels;
    return rows;
}

// The colours of an image in the order they first appear, each pixel as its index among them;
// false when there are more than `limit`.
bool distinctColours(const Image &image, size_t limit, HostRows &rows)
{
    // Indices are stored in 8 bits, so `limit` must not exceed 256. When the result is false,
    // `rows` is only partly filled and has to be discarded, as the callers here do.
    std::unordered_map<uint32_t, uint8_t> indexOf;
    const size_t channels = image.bytesPerPixel();
    rows.kind = PixelKind::Indexed;
    rows.pixels.resize(image.pixels.size() / channels);
    for (size_t i = 0; i < rows.pixels.size(); ++i) {
        const uint8_t *pixel = &image.pixels[channels * i];
        // A grey level is repeated in all three channels, so 0x40 becomes 0x404040 and both kinds
        // of image share one lookup key.
        uint32_t colour = channels == 1 ? pixel[0] * 0x010101u
                                        : static_cast<uint32_t>(pixel[0]) << 16 | pixel[1] << 8 | pixel[2];
        auto found = indexOf.find(colour);
        if (found == indexOf.end()) {
            // Tested only for a colour not seen before: with a limit of 16, the 17th distinct
            // colour ends the search, while repeats of the first 16 go on.
            if (indexOf.size() == limit)
                return false;
            uint8_t index = static_cast<uint8_t>(indexOf.size());
            // The key holds red in its top byte, so taking the low byte first fills the entry as
            // blue, green, red and a zero fourth byte.
            rows.palette[index] = PaletteEntry{static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                                               static_cast<uint8_t>(colour >> 16), 0};
            found = indexOf.emplace(colour, index).first;
        }
        rows.pixels[i] = found->second;
    }
    // An image without pixels still gets a count of 1, keeping the palette non-empty.
    rows.paletteCount = static_cast<int32_t>(std::max<size_t>(indexOf.size(), 1));
    return true;
}

// Files of 16 bits and more are made from 24-bit rows; 8 bits and less from 8-bit rows where
// the image allows it.
HostRows rowsForDepth(const Image &image, int32_t depth)
{
    if (depth > 8)
        return blueGreenRedRows(image);
    if (image.kind == PixelKind::Indexed)
        return indexedRows(image, depth);
    HostRows rows;
    if (image.kind == PixelKind::Grey) {
        // Grey levels become palette indices only where that makes the file smaller than 8 bits.
        if (depth < 8 && distinctColours(image, size_t{1} << depth, rows))
            return rows;
        return greyRows(image);
    }
    // The limit is 256 even when a smaller depth is asked for, so an image of 20 colours asked at
    // 4 bits is still handed over as indices. Only beyond 256 colours does it fall back to 24-bit
    // rows.
    if (distinctColours(image, 256, rows))
        return rows;
    return blueGreenRedRows(image);
}

int32_t layoutCode(Pixel16 pixel16)
{
    switch (pixel16) {
    case Pixel16::Rgb565:
        return Layout565;
    case Pixel16::Rgb444:
        return Layout444;
    // Layouts without a code of their own, Rgb555 among them, are passed as 0.
    default:
        return 0;
    }
}

WriteOptions writeOptions(const BitmapLayout &layout)
{
    WriteOptions options = {};
    options.tag = WriteOptionsTag;
    options.depth = layout.depth;
    options.compress = layout.runLength ? 1 : 0;
    options.topDown = layout.topDown ? 1 : 0;
    options.layout = layoutCode(layout.pixel16);
    return options;
}

WriteDesc writeDesc(const Image &image, const HostRows &rows, const WriteOptions &options)
{
    WriteDesc desc = {};
    desc.colorType = rows.kind == PixelKind::Rgb    ? ColorRgb
                     : rows.kind == PixelKind::Grey ? ColorGray
                                                    : ColorIndexed;
    desc.bitsPerPixel = rows.kind == PixelKind::Rgb ? 24 : 8;
    desc.hasPalette = rows.kind == PixelKind::Indexed ? 1 : 0;
    desc.paletteCount = rows.paletteCount;
    std::copy(rows.palette.begin(), rows.palette.end(), desc.palette);
    desc.width = image.width;
    desc.height = image.height;
    // Only the address is kept, so the options must outlive each use of the description;
    // writeBitmapFile holds both as locals until the codec is released.
    desc.options = &options;
    return desc;
}

void setResolution(const Codec &codec, const WriteRequest &request, const std::string &path)
{
    // The resolution is set only when both axes are positive; one missing value leaves both unset.
    if (request.xDpi <= 0 || request.yDpi <= 0)
        return;
    const PlugTable &call = codec.call();
    if (!call.SetProperty(codec.instance(), PropertyXResolution, &request.xDpi, 0) ||
        !call.SetProperty(codec.instance(), PropertyYResolution, &request.yDpi, 0))
        throw Failure(path, "the plug-in did not take the resolution: " + codec.statusText());
}

int32_t inputPitch(const WriteDesc &desc, const WriteParams &params, const std::string &path)
{
    // A row size of 0 is taken to mean that the width does not fit, and stops the write before a
    // row buffer is made.
    const int32_t pitch = static_cast<int32_t>(WriteRowBytes(&desc, &params));
    if (pitch == 0)
        throw Failure(path, "image too wide for the plug-in's rows");
    return pitch;
}

// Rows in file order, one WriteRows call each, from a zeroed row so that the bytes past the
// last pixel are valid indices for the packed layouts.
void writeRows(const Codec &codec, const Image &image, const HostRows &rows, bool topDown, const WriteDesc &desc,
               const WriteParams &params, const std::string &path)
{
    const int32_t pitch = inputPitch(desc, params, path);
    std::vector<uint8_t> row(static_cast<size_t>(WriteStripBytes(&desc, &params, pitch, 1)), 0);
    // Counts pixel bytes only, while the pitch handed to the plug-in may be larger. The copy below
    // never touches the bytes past this count, so they stay zero for every row.
    const size_t rowBytes = rows.bytesPerPixel() * static_cast<size_t>(image.width);
    for (int32_t fileRow = 0; fileRow < image.height; ++fileRow) {
        // Rows are held top first, so a bottom-up file starts from the end: with a height of 3,
        // file rows 0, 1, 2 take image rows 2, 1, 0.
        int32_t y = topDown ? fileRow : image.height - 1 - fileRow;
        std::memcpy(row.data(), rows.pixels.data() + rowBytes * static_cast<size_t>(y), rowBytes);
        const uint8_t *first = row.data();
        // WriteRows takes an array of row pointers, here of length one, and returns the number of
        // rows it took. Anything but 1 is a failure.
        if (codec.call().WriteRows(codec.instance(), 1, &first, pitch) != 1)
            throw Failure(path, codec.statusText());
    }
}

} // namespace

WriteOutcome writeBitmapFile(const PluginLibrary &library, const Image &image, const WriteRequest &request,
                             FILE *file, const std::string &path)
{
    HostRows rows = rowsForDepth(image, request.layout.depth);
    WriteOptions options = writeOptions(request.layout);
    WriteDesc desc = writeDesc(image, rows, options);
    WriteParams params = {};

    FileStream stream = fileStreamOver(file);
    // Declared after the stream it works on, so that it is destroyed first, also when an exception
    // leaves the function.
    Codec codec(library, stream, CodecDirection::Write, path);
    const PlugTable &call = codec.call();
    if (!call.BeginWrite(codec.instance(), &desc, &params))
        throw Failure(path, codec.statusText());
    // Set between BeginWrite and WriteHeader, so that the values are with the plug-in before it is
    // told to write the header.
    setResolution(codec, request, path);
    if (!call.WriteHeader(codec.instance()))
        throw Failure(path, codec.statusText());
    writeRows(codec, image, rows, request.layout.topDown, desc, params, path);
    // Must come before the header is read back below.
    codec.release(); // completes the file: end marker and sizes

    WriteOutcome outcome;
    outcome.rows = rows.kind;
    outcome.colours = rows.kind == PixelKind::Indexed ? rows.paletteCount : 0;
    // C streams need a flush or a reposition between writing and reading. The file must therefore
    // be open for both, as the header is read from the same handle.
    std::fflush(file);
    // Taken from the stored header and not from the request, since the plug-in may have settled on
    // another layout.
    outcome.written = layoutOf(readStoredHeader(file));
    return outcome;
}

int32_t smallestDepth(const Image &image)
{
    size_t colours = 0;
    if (image.kind == PixelKind::Indexed) {
        // The highest index decides, not the number of different ones: an image using only indices
        // 0 and 200 counts as 201 and needs 8 bits. An image without pixels counts as 1.
        colours = image.pixels.empty() ? 1 : *std::max_element(image.pixels.begin(), image.pixels.end()) + 1u;
    } else {
        HostRows rows;
        // Grey images have at most 256 levels, so only RGB images can fail here and need 24 bits.
        if (!distinctColours(image, 256, rows))
            return 24;
        colours = static_cast<size_t>(rows.paletteCount);
        if (image.kind == PixelKind::Grey && colours > 16)
            return 8;
    }
    // Up to 2 colours give 1 bit, 3 to 16 give 4 and 17 to 256 give 8.
    return colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
}

void checkBitmapLimits(int64_t width, int64_t height, int32_t depth, const std::string &path)
{
    // Row bits are rounded up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31)
    // / 32 = 4 words, so 16 bytes.
    const uint64_t stride = (static_cast<uint64_t>(width) * static_cast<uint64_t>(depth) + 31) / 32 * 4;
    // Allows 1162 bytes on top of the pixel data, whatever the depth.
    const uint64_t headers = 14 + 124 + 256 * 4;
    // A row's size in bits must fit a signed 32-bit integer, which refuses strides of 2^28 bytes
    // and more; the whole file must fit an unsigned one. The arithmetic is done in 64 bits so that
    // the comparison sees the full product.
    if (stride * 8 > INT32_MAX || stride * static_cast<uint64_t>(height) + headers > UINT32_MAX)
        throw Failure(path, "image of " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels is too large for a " + std::to_string(depth) + "-bit bitmap file");
}

BitmapLayout layoutOf(const StoredHeader &header)
{
    BitmapLayout layout;
    layout.depth = header.bitCount;
    layout.runLength = header.compression == BiRle8 || header.compression == BiRle4;
    // A negative stored height marks a file whose top row comes first.
    layout.topDown = header.height < 0;
    if (layout.depth != 16)
        return layout;
    const uint32_t *masks = header.masks;
    // Without bit fields a 16-bit file is 5-5-5 by default. The same layout can also be spelled
    // out in masks, which a later branch recognises.
    if (header.compression != BiBitfields)
        layout.pixel16 = Pixel16::Rgb555;
    else if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F)
        layout.pixel16 = Pixel16::Rgb565;
    else if (masks[0] == 0x0F00 && masks[1] == 0x00F0 && masks[2] == 0x000F)
        layout.pixel16 = Pixel16::Rgb444;
    else if (masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F)
        layout.pixel16 = Pixel16::Rgb555;
    else
        layout.pixel16 = Pixel16::Other;
    return layout;
}

std::string describeLayout(const BitmapLayout &layout)
{
    // Builds texts such as "16-bit 5-6-5, bottom-up" or "8-bit RLE8, bottom-up". Run-length
    // encoding is tested first, so the 16-bit channel layout is named only for files without it.
    std::string text = std::to_string(layout.depth) + "-bit ";
    if (layout.runLength)
        text += layout.depth == 8 ? "RLE8" : layout.depth == 4 ? "RLE4" : "run-length encoded";
    else if (layout.depth == 16)
        text += layout.pixel16 == Pixel16::Rgb565   ? "5-6-5"
                : layout.pixel16 == Pixel16::Rgb444 ? "4-4-4"
                : layout.pixel16 == Pixel16::Rgb555 ? "5-5-5"
                                                    : "bit fields";
    else
        text += "uncompressed";
    return text + (layout.topDown ? ", top-down" : ", bottom-up");
}

std::string mismatchReason(const BitmapLayout &asked, const WriteOutcome &outcome)
{
    // The first matching test gives the reason, so causes in the image's colours come before those
    // in the run-length request.
    const BitmapLayout &written = outcome.written;
    // For a depth of 8 or less, RGB rows are chosen only after the search for 256 distinct colours
    // has failed.
    if (asked.depth <= 8 && outcome.rows == PixelKind::Rgb)
        return "the image has more than 256 colours";
    if (asked.depth < 8 && outcome.rows == PixelKind::Grey)
        return "grey images are written at 8 bits";
    // An image with 20 palette entries asked at 4 bits and written at 8 ends here, with the count
    // that was handed to the plug-in.
    if (asked.depth < written.depth && outcome.rows == PixelKind::Indexed)
        return "the image uses " + std::to_string(outcome.colours) + " palette entries";
    // Tested before the general run-length case, which would otherwise hide the top-down cause.
    if (asked.runLength && !written.runLength && asked.topDown)
        return "top-down files are never run-length encoded";
    if (asked.runLength && !written.runLength)
        return "run-length encoding is for 4- and 8-bit files";
    // Empty when no test applies, which includes layouts that differ only in their 16-bit channel
    // masks.
    return {};
}
