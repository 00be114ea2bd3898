#include "plugin/bitmap_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pictures/colour_census.h"
#include "plugin/bitmap_header.h"
#include "plugin/codec.h"
#include "plugin/file_stream.h"
#include "system/failure.h"
#include "system/system.h"

namespace {

// The rows and their description as the plug-in receives them: 8-bit indices with a palette,
// 8-bit grey levels without one, or 24-bit blue, green, red. Each row is made from the image
// as it is handed over, so that no more than a row is held besides the image.
struct HostRows {
    const Image *image = nullptr;
    PixelKind kind = PixelKind::Rgb;
    std::array<PaletteEntry, 256> palette = {};
    int32_t paletteCount = 0;
    const ColourCensus *colours = nullptr; // when the image's colours become indices among them
};

// Each pixel of the row as its colour's index in the census.
void FillColourIndices(const Image &image, const ColourCensus &census, int32_t y, uint8_t *out)
{
    const size_t channels = image.BytesPerPixel();
    const uint8_t *pixel = image.Row(y);
    uint32_t lastColour = UINT32_MAX;
    uint8_t lastIndex = 0;
    for (int32_t x = 0; x < image.width; ++x, pixel += channels) {
        const uint32_t colour =
            channels == 1 ? pixel[0] * 0x010101u : static_cast<uint32_t>(pixel[0]) << 16 | pixel[1] << 8 | pixel[2];
        if (colour != lastColour)
            lastIndex = census.IndexOf(colour);
        lastColour = colour;
        out[x] = lastIndex;
    }
}

void FillHostRow(const HostRows &rows, int32_t y, uint8_t *out)
{
    const Image &image = *rows.image;
    const size_t width = static_cast<size_t>(image.width);
    if (rows.colours != nullptr) {
        FillColourIndices(image, *rows.colours, y, out);
    } else if (rows.kind != PixelKind::Rgb) {
        std::memcpy(out, image.Row(y), width);
    } else {
        RgbRow(image.kind, image.palette, image.Row(y), width, out);
        for (size_t i = 0; i < 3 * width; i += 3)
            std::swap(out[i], out[i + 2]);
    }
}

HostRows RowsOf(const Image &image, PixelKind kind)
{
    HostRows rows;
    rows.image = &image;
    rows.kind = kind;
    return rows;
}

// Indexed rows keep their indices and palette. The count handed over covers every index in
// use, so that no pixel points past the entries the file holds, and no more of the palette
// than the asked depth has room for: a 256-entry palette whose image uses 16 entries still
// makes a 4-bit file.
HostRows IndexedRows(const Image &image, const ColourCensus &census, int32_t depth)
{
    HostRows rows = RowsOf(image, PixelKind::Indexed);
    rows.palette = image.palette;
    const int32_t highestIndex = census.HighestIndex();
    int32_t roomForDepth = 1 << depth;
    rows.paletteCount = std::clamp(std::max(highestIndex + 1, std::min(image.paletteCount, roomForDepth)), 1, 256);
    return rows;
}

// The colours of an image in the order they first appear, each pixel as its index among them;
// false when there are more than `limit`.
bool DistinctColours(const Image &image, const ColourCensus &census, size_t limit, HostRows &rows)
{
    if (!census.FewColours() || census.Colours().size() > limit)
        return false;
    const std::vector<uint32_t> &colours = census.Colours();
    rows = RowsOf(image, PixelKind::Indexed);
    for (size_t i = 0; i < colours.size(); ++i)
        rows.palette[i] = EntryOf(colours[i]);
    rows.paletteCount = static_cast<int32_t>(std::max<size_t>(colours.size(), 1));
    rows.colours = &census;
    return true;
}

// Files of 16 bits and more are made from 24-bit rows; 8 bits and less from 8-bit rows where
// the image allows it.
HostRows RowsForDepth(const Image &image, const ColourCensus &census, int32_t depth)
{
    if (depth > 8)
        return RowsOf(image, PixelKind::Rgb);
    if (image.kind == PixelKind::Indexed)
        return IndexedRows(image, census, depth);
    HostRows rows;
    if (image.kind == PixelKind::Grey) {
        // Grey levels become palette indices only where that makes the file smaller than 8 bits.
        if (depth < 8 && DistinctColours(image, census, size_t{1} << depth, rows))
            return rows;
        return RowsOf(image, PixelKind::Grey);
    }
    if (DistinctColours(image, census, 256, rows))
        return rows;
    return RowsOf(image, PixelKind::Rgb);
}

int32_t LayoutCode(Pixel16 pixel16)
{
    switch (pixel16) {
    case Pixel16::Rgb565:
        return Layout565;
    case Pixel16::Rgb444:
        return Layout444;
    default:
        return 0;
    }
}

WriteOptions MakeWriteOptions(const BitmapLayout &layout)
{
    WriteOptions options = {};
    options.tag = WriteOptionsTag;
    options.depth = layout.depth;
    options.compress = layout.runLength ? 1 : 0;
    options.topDown = layout.topDown ? 1 : 0;
    options.layout = LayoutCode(layout.pixel16);
    return options;
}

WriteDesc MakeWriteDesc(const Image &image, const HostRows &rows, const WriteOptions &options)
{
    WriteDesc desc = {};
    desc.colorType = rows.kind == PixelKind::Rgb ? ColorRgb : rows.kind == PixelKind::Grey ? ColorGray : ColorIndexed;
    desc.bitsPerPixel = rows.kind == PixelKind::Rgb ? 24 : 8;
    desc.hasPalette = rows.kind == PixelKind::Indexed ? 1 : 0;
    desc.paletteCount = rows.paletteCount;
    std::copy(rows.palette.begin(), rows.palette.end(), desc.palette);
    desc.width = image.width;
    desc.height = image.height;
    desc.options = &options;
    return desc;
}

void SetResolution(const Codec &codec, const WriteRequest &request, const std::string &path)
{
    if (request.xDpi <= 0 || request.yDpi <= 0)
        return;
    const PlugTable &call = codec.Call();
    if (!call.SetProperty(codec.Instance(), PropertyXResolution, &request.xDpi, 0) ||
        !call.SetProperty(codec.Instance(), PropertyYResolution, &request.yDpi, 0))
        throw Failure(path, "the plug-in did not take the resolution: " + codec.StatusText());
}

int32_t InputPitch(const WriteDesc &desc, const WriteParams &params, const std::string &path)
{
    const int32_t pitch = static_cast<int32_t>(BmpWriteRowBytes(&desc, &params));
    if (pitch == 0)
        throw Failure(path, "image too wide for the plug-in's rows");
    return pitch;
}

// Why the plug-in's write failed: the system's reason when a Write to the file failed (a full
// disk, the file size limit), else the plug-in's status.
Failure WriteFailure(const Codec &codec, const std::string &path)
{
    const int error = codec.Stream().writeError;
    return Failure(path, error != 0 ? ErrorText(error) : codec.StatusText());
}

// Rows in file order, one WriteRows call each, from a zeroed row so that the bytes past the
// last pixel are valid indices for the packed layouts.
void WriteAllRows(const Codec &codec, const Image &image, const HostRows &rows, bool topDown, const WriteDesc &desc,
                  const WriteParams &params, const std::string &path)
{
    const int32_t pitch = InputPitch(desc, params, path);
    std::vector<uint8_t> row(static_cast<size_t>(BmpWriteStripBytes(&desc, &params, pitch, 1)), 0);
    for (int32_t fileRow = 0; fileRow < image.height; ++fileRow) {
        FillHostRow(rows, topDown ? fileRow : image.height - 1 - fileRow, row.data());
        const uint8_t *first = row.data();
        if (codec.Call().WriteRows(codec.Instance(), 1, &first, pitch) != 1)
            throw WriteFailure(codec, path);
    }
}

// The layout the plug-in makes of the description, by the interface's own rule.
BitmapLayout LayoutOf(const WriteDesc &desc)
{
    BmpWriteLayout file;
    BmpWriteLayoutOf(&desc, 0, &file); // a new instance: nothing earlier made it top-down
    BitmapLayout layout;
    layout.depth = file.depth;
    layout.runLength = file.compression == BI_RLE8 || file.compression == BI_RLE4;
    layout.topDown = file.topDown != 0;
    if (layout.depth == 16)
        layout.pixel16 = file.layout16 == Layout565   ? Pixel16::Rgb565
                         : file.layout16 == Layout444 ? Pixel16::Rgb444
                                                      : Pixel16::Rgb555;
    return layout;
}

} // namespace

WriteOutcome WriteBitmapFile(const PluginLibrary &library, const Image &image, const ColourCensus &census,
                             const WriteRequest &request, FILE *file, const std::string &path)
{
    HostRows rows = RowsForDepth(image, census, request.layout.depth);
    WriteOptions options = MakeWriteOptions(request.layout);
    WriteDesc desc = MakeWriteDesc(image, rows, options);
    WriteParams params = {};

    FileStream stream = OutputStreamOver(file);
    Codec codec(library, stream, CodecDirection::Write, path);
    const PlugTable &call = codec.Call();
    if (!call.BeginWrite(codec.Instance(), &desc, &params))
        throw Failure(path, codec.StatusText());
    SetResolution(codec, request, path);
    if (!call.WriteHeader(codec.Instance()))
        throw WriteFailure(codec, path);
    WriteAllRows(codec, image, rows, request.layout.topDown, desc, params, path);
    codec.Release(); // completes the file: end marker and sizes
    if (stream.writeError != 0)
        throw Failure(path, ErrorText(stream.writeError));

    WriteOutcome outcome;
    outcome.rows = rows.kind;
    outcome.colours = rows.kind == PixelKind::Indexed ? rows.paletteCount : 0;
    outcome.written = LayoutOf(desc);
    return outcome;
}

int32_t SmallestDepth(const Image &image, const ColourCensus &census)
{
    size_t colours = 0;
    if (image.kind == PixelKind::Indexed) {
        colours = static_cast<size_t>(census.HighestIndex()) + 1;
    } else {
        if (!census.FewColours())
            return 24;
        colours = census.Colours().size();
        if (image.kind == PixelKind::Grey && colours > 16)
            return 8;
    }
    return colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
}

void CompleteRequest(WriteRequest &request, bool depthGiven, const Image &source, const ColourCensus &census)
{
    if (!depthGiven)
        request.layout.depth = SmallestDepth(source, census);
    if (request.layout.depth == 16 && request.layout.pixel16 == Pixel16::None)
        request.layout.pixel16 = Pixel16::Rgb555;
    if (request.xDpi == 0 && source.xDpi > 0 && source.yDpi > 0) {
        request.xDpi = source.xDpi;
        request.yDpi = source.yDpi;
    }
}

void CheckBitmapLimits(int64_t width, int64_t height, int32_t depth, const std::string &path)
{
    const uint64_t stride = (static_cast<uint64_t>(width) * static_cast<uint64_t>(depth) + 31) / 32 * 4;
    const uint64_t headers = 14 + 124 + 256 * 4;
    if (stride * 8 > INT32_MAX || stride * static_cast<uint64_t>(height) + headers > UINT32_MAX)
        throw Failure(path, "image of " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels is too large for a " + std::to_string(depth) + "-bit bitmap file");
}

std::string DescribeLayout(const BitmapLayout &layout)
{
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

std::string MismatchReason(const BitmapLayout &asked, const WriteOutcome &outcome)
{
    const BitmapLayout &written = outcome.written;
    if (asked.depth <= 8 && outcome.rows == PixelKind::Rgb)
        return "the image has more than 256 colours";
    if (asked.depth < 8 && outcome.rows == PixelKind::Grey)
        return "grey images are written at 8 bits";
    if (asked.depth < written.depth && outcome.rows == PixelKind::Indexed)
        return "the image uses " + std::to_string(outcome.colours) + " palette entries";
    if (asked.runLength && !written.runLength && asked.topDown)
        return "top-down files are never run-length encoded";
    if (asked.runLength && !written.runLength)
        return "run-length encoding is for 4- and 8-bit files";
    return {};
}
