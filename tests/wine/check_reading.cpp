// Reading: files of every layout built here, read through the plug-in as a host reads them and
// held to what they store, and the files it refuses.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bmp_builder.h"
#include "dll_check.h"
#include "memory_stream.h"

namespace {

// Packs indices of `bits` bits each, the leftmost pixel in the high bits, padded to the stride.
Bytes PackIndexRows(const RowList &rows, int bits)
{
    Bytes out;
    for (const Bytes &row : rows) {
        Bytes packed(static_cast<size_t>(StrideOf(bits, static_cast<int32_t>(row.size()))), 0);
        for (size_t x = 0; x < row.size(); ++x) {
            const size_t bit = x * bits;
            // The shift sets each index against the high end of its bits: at 4 bits, indices 1 and
            // 2 shift by 4 and 0 and make 0x12; at 1 bit, pixel 9 goes to byte 1 with a shift of
            // 6. Bits are only ORed into the zeroed row, so an index of `1 << bits` or more would
            // spill into its neighbour.
            packed[bit / 8] |= static_cast<uint8_t>(row[x] << (8 - bits - bit % 8));
        }
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

// A file paired with what the plug-in must give back for it. CheckReads builds the names of its
// saved files from `name`, so names have to differ from case to case.
struct ReadCase {
    std::string name;
    Bytes file;
    Expected expected;
};

constexpr int32_t kPelsFor96Dpi = 3780; // (96 x 3937 + 50) div 100

// An uncompressed file of palette indices, with a full palette of 2^bits entries in the recipe. A
// clrUsed other than 0 lowers the number of entries expected back but not the range of the
// indices: index4 counts 12 entries and still has a pixel of 12 at x 4 of its first row (4 x 7 mod
// 16), which must come back unchanged.
ReadCase IndexedCase(const std::string &name, uint16_t bits, int32_t width, int32_t height, uint32_t clrUsed)
{
    const int levels = 1 << bits;
    const RowList indices = IndexImage(width, height, levels);
    BmpRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.bitCount = bits;
    recipe.clrUsed = clrUsed;
    recipe.palette = PaletteWithFourthBytes(levels);
    recipe.pixels = PackIndexRows(indices, bits);
    recipe.xPelsPerMeter = kPelsFor96Dpi;
    recipe.yPelsPerMeter = kPelsFor96Dpi;
    const int32_t count = clrUsed != 0 ? static_cast<int32_t>(clrUsed) : levels;
    // Twelve counted entries make the first 48 bytes. The fourth bytes stay in the expectation, so
    // the reader has to pass them on as stored.
    const Bytes palette(recipe.palette.begin(), recipe.palette.begin() + 4 * count);
    return {name, BuildBmp(recipe), {ColorIndexed, count, palette, 0, 2, 96, 96, width, height, indices}};
}

// The palette is stored as 3-byte entries but expected back as 4-byte ones. A core header has no
// resolution fields, so the 72 dpi must come from the reader itself.
ReadCase CoreHeaderCase()
{
    const RowList indices = IndexImage(7, 3, 16);
    BmpRecipe recipe;
    recipe.headerSize = 12;
    recipe.width = 7;
    recipe.height = 3;
    recipe.bitCount = 4;
    recipe.palette = TestPalette(16, 3);
    recipe.pixels = PackIndexRows(indices, 4);
    return {"core-4bit", BuildBmp(recipe), {ColorIndexed, 16, TestPalette(16), 0, 2, 72, 72, 7, 3, indices}};
}

// An 8-bit file storing fewer palette entries than the 256 its header implies (a core header, or
// biClrUsed 0), as its pixel data offset says: the rows are read from that offset.
ReadCase ShortImpliedPaletteCase(const std::string &name, uint32_t headerSize, int entries)
{
    const RowList indices = IndexImage(6, 3, entries);
    BmpRecipe recipe;
    recipe.headerSize = headerSize;
    recipe.width = 6;
    recipe.height = 3;
    recipe.bitCount = 8;
    recipe.palette = TestPalette(entries, headerSize == 12 ? 3 : 4);
    recipe.pixels = PackIndexRows(indices, 8);
    // The count expected is the implied 256, but this palette holds just the stored entries and
    // CheckRead compares no further, so what the reader puts in the rest is left open.
    return {name, BuildBmp(recipe), {ColorIndexed, 256, TestPalette(entries), 0, 2, 72, 72, 6, 3, indices}};
}

// An RLE8 (8 bits) or RLE4 (4 bits) file of the given records, with a full palette.
BmpRecipe RleRecipe(uint32_t compression, int32_t width, int32_t height, Bytes records)
{
    BmpRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.bitCount = compression == 1 ? 8 : 4;
    recipe.compression = compression;
    recipe.palette = PaletteWithFourthBytes(compression == 1 ? 256 : 16);
    // The records go in as given, with no end of the bitmap added: callers write their own {0, 1},
    // or leave it off as CheckRleEndingAfterADelta does.
    recipe.pixels = std::move(records);
    return recipe;
}

// RLE8, width 8: a run, an absolute run with its padding byte and another run; an absolute
// run of even length and a run; a short row ended early; then the end of the bitmap.
ReadCase Rle8Case()
{
    // {3, 5} is a run of 5 5 5. {0, 3} starts the absolute run 1 2 3, and as that is an odd number
    // of bytes, 0xEE pads it; a decoder that took 0xEE for a pixel or a count would spoil the rest
    // of the row. {0, 0} ends a row.
    const BmpRecipe recipe =
        RleRecipe(1, 8, 4, {3, 5, 0, 3, 1, 2, 3, 0xEE, 2, 9, 0, 0, 0, 4, 10, 11, 12, 13, 4, 7, 0, 0, 2, 4, 0, 0, 0, 1});
    // Pixels no record reaches are expected as index 0: the last six of the third row and the
    // whole fourth.
    const RowList rows = {
        {5, 5, 5, 1, 2, 3, 9, 9}, {10, 11, 12, 13, 7, 7, 7, 7}, {4, 4, 0, 0, 0, 0, 0, 0}, Bytes(8, 0)};
    return {"rle8", BuildBmp(recipe), {ColorIndexed, 256, recipe.palette, 1, 2, 72, 72, 8, 4, rows}};
}

// RLE4, width 9: a delta within the row, a padded absolute run, a delta to the next row that
// leaves pixels of the following row pending, and the end of the bitmap.
ReadCase Rle4Case()
{
    // {2, 0x12} gives 1 2, and {0, 2, 3, 0} moves from x 2 to x 5, where {4, 0x34} gives 3 4 3 4.
    // The absolute run of 5 takes three bytes, the low half of 0x70 unused, and 0xEE makes the
    // number even. In the third row {0, 2, 3, 1} moves from x 2 to x 5 of the fourth, where {4,
    // 0xEF} lands.
    BmpRecipe recipe = RleRecipe(2, 9, 5, {2, 0x12, 0, 2, 3, 0,    4, 0x34, 0, 0, 0, 5,    0x34, 0x56, 0x70, 0xEE,
                                           4, 0xAB, 0, 0, 2, 0xCD, 0, 2,    3, 1, 4, 0xEF, 0,    0,    0,    1});
    recipe.clrUsed = 16;
    const RowList rows = {{1, 2, 0, 0, 0, 3, 4, 3, 4},
                          {3, 4, 5, 6, 7, 10, 11, 10, 11},
                          {12, 13, 0, 0, 0, 0, 0, 0, 0},
                          {0, 0, 0, 0, 0, 14, 15, 14, 15},
                          Bytes(9, 0)};
    return {"rle4", BuildBmp(recipe), {ColorIndexed, 16, recipe.palette, 1, 2, 72, 72, 9, 5, rows}};
}

// RLE8, width 6: a delta whose landing lies past the row's end lands at the end of the next row,
// so the run after it is dropped and the row after that is not moved down; a run past the row
// leaves the position at its end.
ReadCase Rle8DeltasCase()
{
    // After {3, 5} the delta of 7 across and 1 down would reach x 10, so the position is held at 6
    // in the second row and {2, 9} writes nothing. {0, 0} then leads to the third row, filled by
    // {6, 4}. Of the 8 pixels of {8, 3}, six fit in the fourth. The last delta steps below the
    // final row just before the end of the bitmap, and must change nothing.
    const BmpRecipe recipe = RleRecipe(1, 6, 4, {3, 5, 0, 2, 7, 1, 2, 9, 0, 0, 6, 4, 0, 0, 8, 3, 0, 2, 0, 1, 0, 1});
    const RowList rows = {{5, 5, 5, 0, 0, 0}, Bytes(6, 0), Bytes(6, 4), Bytes(6, 3)};
    return {"rle8-deltas", BuildBmp(recipe), {ColorIndexed, 256, recipe.palette, 1, 2, 72, 72, 6, 4, rows}};
}

// 16 bits, 5-6-5 bit fields, width 5 (two bytes of row padding).
ReadCase Rgb565Case()
{
    constexpr int32_t width = 5, height = 3;
    RowList expected;
    Bytes pixels;
    for (int32_t y = 0; y < height; ++y) {
        Bytes row;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t value = static_cast<uint32_t>(x * 0x2F13 + y * 0x0C61 + 0x0801) & 0xFFFF;
            PutLe16(pixels, pixels.size(), static_cast<uint16_t>(value));
            // Channels move to the top of their byte and the low bits stay 0, so a full 5-bit
            // channel of 31 is expected as 248, not 255. Pixel 1 of the first row is 0x3714: blue
            // 20, green 56 and red 6, expected as 160, 224 and 48.
            row.push_back(static_cast<uint8_t>((value & 0x1F) << 3));
            row.push_back(static_cast<uint8_t>((value >> 5 & 0x3F) << 2));
            row.push_back(static_cast<uint8_t>((value >> 11) << 3));
        }
        PutLe16(pixels, pixels.size(), 0);
        expected.push_back(row);
    }
    BmpRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.bitCount = 16;
    recipe.compression = 3;
    // Red, green, blue: the reverse of the byte order in the expected rows.
    recipe.masks = {0xF800, 0x07E0, 0x001F};
    recipe.pixels = pixels;
    recipe.xPelsPerMeter = 2835;
    recipe.yPelsPerMeter = 2835;
    return {"rgb565", BuildBmp(recipe), {ColorRgb, 0, {}, 0, 2, 72, 72, width, height, expected}};
}

// 24 bits stored top row first, width 5 (one byte of row padding).
ReadCase Rgb24TopDownCase()
{
    const RowList pixels = RgbImage(5, 4);
    BmpRecipe recipe;
    recipe.width = 5;
    // The negative height says that the top row is stored first. The reader has to report a height
    // of 4 and row order 1, where the other cases expect 2.
    recipe.height = -4;
    recipe.bitCount = 24;
    recipe.pixels = PadRows(pixels, StrideOf(24, 5));
    recipe.xPelsPerMeter = kPelsFor96Dpi;
    recipe.yPelsPerMeter = kPelsFor96Dpi;
    return {"rgb24-topdown", BuildBmp(recipe), {ColorRgb, 0, {}, 0, 1, 96, 96, 5, 4, pixels}};
}

// 32 bits with the default masks; the fourth byte of each pixel carries no colour.
ReadCase Rgb32Case()
{
    const RowList pixels = RgbImage(4, 3);
    Bytes stored;
    // The fourth bytes run 0xF0, 0xF3, 0xF6, 0xF9 along a row, so one let through as a colour
    // makes the row differ from the expected pixels.
    for (const Bytes &row : pixels)
        for (size_t i = 0; i < row.size(); i += 3)
            stored.insert(stored.end(), {row[i], row[i + 1], row[i + 2], static_cast<uint8_t>(0xF0 + i)});
    BmpRecipe recipe;
    recipe.width = 4;
    recipe.height = 3;
    recipe.bitCount = 32;
    recipe.pixels = stored;
    return {"rgb32", BuildBmp(recipe), {ColorRgb, 0, {}, 0, 2, 72, 72, 4, 3, pixels}};
}

std::vector<ReadCase> ReadCases()
{
    return {IndexedCase("index1", 1, 10, 3, 0),
            IndexedCase("index4", 4, 7, 3, 12),
            IndexedCase("index8", 8, 5, 4, 0),
            Rle8Case(),
            Rle8DeltasCase(),
            Rle4Case(),
            Rgb565Case(),
            Rgb24TopDownCase(),
            Rgb32Case(),
            CoreHeaderCase(),
            ShortImpliedPaletteCase("core8-252-entries", 12, 252),
            ShortImpliedPaletteCase("index8-53-entries-uncounted", 40, 53)};
}

} // namespace

// Opens the file, asks for the header and the read parameters in that order, then fetches the rows
// in two calls and returns it all for CheckRead to judge. `ok` is set once the rows were asked
// for, even if a check on them failed, as that failure is already counted. The writing checks use
// this to read back their files.
ReadResult ReadThrough(const PlugIn &plugIn, const Bytes &bytes, const std::string &what)
{
    ReadResult result;
    MemoryStream file(bytes);
    PlugStruct *instance = plugIn.getPlugStruct(file.Stream(), 0, 0);
    if (!Check(instance != nullptr, what + ": GetPlugStruct"))
        return result;
    const PlugTable &table = TableOf(instance);
    // The 0xCC fill exposes fields the plug-in leaves unset, since CheckRead wants zeros in the
    // host-defined words. The size fields must be set after the fill, or it would overwrite them.
    std::memset(&result.info, 0xCC, sizeof result.info);
    result.info.size = sizeof result.info;
    std::memset(&result.params, 0xCC, sizeof result.params);
    result.params.size = sizeof result.params;
    if (Check(table.ReadHeader(instance, &result.info) == 1, what + ": ReadHeader") &&
        Check(table.GetReadParams(instance, &result.params) == 1, what + ": GetReadParams")) {
        result.properties = EnumerateProperties(instance);
        const uint32_t height = static_cast<uint32_t>(result.info.height);
        const size_t rowBytes = static_cast<size_t>(result.info.width) * (result.info.bitsPerPixel / 8);
        uint32_t pitch = static_cast<uint32_t>(result.params.rowSize);
        // The 24-bit pitch is rounded up to a multiple of 12: at width 4 rowSize is 44 and the
        // pitch becomes 48. Buffer and row pointers are built on the pitch, so this has to come
        // before them.
        if (result.info.bitsPerPixel == 24)
            pitch = (pitch + 11) / 12 * 12;
        constexpr size_t kGuard = 64;
        Bytes host(static_cast<size_t>(height) * pitch + kGuard, 0xCC);
        uint8_t *first = host.data();
        uint8_t *second = host.data() + pitch;
        // One row and then the others, so what the decoder holds between rows, such as a pending
        // RLE delta, has to survive from one call to the next. A height of 0 makes the first call
        // ask for 0 rows.
        const uint32_t firstCount = height < 1 ? height : 1;
        CheckEqual(table.ReadRows(instance, firstCount, &first, pitch), firstCount, what + ": first ReadRows");
        if (height > 1)
            CheckEqual(table.ReadRows(instance, height - 1, &second, pitch), height - 1, what + ": second ReadRows");
        for (size_t i = host.size() - kGuard; i < host.size(); ++i)
            if (!Check(host[i] == 0xCC, Format("%s: byte %zu written past the last row", what.c_str(), i)))
                break;
        for (uint32_t y = 0; y < height; ++y)
            result.rows.emplace_back(host.begin() + y * pitch, host.begin() + y * pitch + rowBytes);
        CheckEqual(table.GetStatus(instance), StatusUnspecified, what + ": GetStatus after reading");
        result.ok = true;
    }
    // Also reached after a refused header, because the instance has to be released either way.
    table.Release(instance);
    return result;
}

void SaveReadDump(const std::string &name, const ReadResult &read)
{
    TextFile dump;
    const ImageInfo &info = read.info;
    dump.Line(Format("info colorType %d bitsPerPixel %d hasPalette %d paletteCount %d width %d height %d "
                     "isCompressed %d",
                     info.colorType, info.bitsPerPixel, info.hasPalette, info.paletteCount, info.width, info.height,
                     info.isCompressed));
    dump.Line("info words " + Hex(reinterpret_cast<const uint8_t *>(&info) + 4, 16) + " " +
              Hex(reinterpret_cast<const uint8_t *>(&info.host28), 4) + " " +
              Hex(reinterpret_cast<const uint8_t *>(&info.host40), 4) + " " +
              Hex(reinterpret_cast<const uint8_t *>(&info.host1076), 4));
    dump.Line(Format("params width %d height %d rowSize %d rowOrder %d", read.params.width, read.params.height,
                     read.params.rowSize, read.params.rowOrder));
    dump.Line("properties " + Describe(read.properties));
    for (int32_t i = 0; i < info.paletteCount && i < 256; ++i)
        dump.Line(Format("palette %3d: ", i) + Hex(&info.palette[i].blue, 4));
    // The hex is joined on outside Format, whose 512-byte buffer would cut long rows.
    for (size_t y = 0; y < read.rows.size(); ++y)
        dump.Line(Format("row %3zu: ", y) + Hex(read.rows[y].data(), read.rows[y].size()));
    SaveText(name, dump);
}

// Holds a result to its expectation without stopping at a mismatch, so one call can count several
// failures. It is meant for results with `ok` set; otherwise the records may not have been filled
// in.
void CheckRead(const ReadResult &read, const Expected &expected, const std::string &what)
{
    const ImageInfo &info = read.info;
    const bool indexed = expected.colorType == ColorIndexed;
    CheckEqual(info.colorType, expected.colorType, what + ": colorType");
    // The host gets 8 or 24 bits whatever the file stores: 1-bit and 4-bit indices widen to a byte
    // each, and 16-bit and 32-bit pixels become three bytes.
    CheckEqual(info.bitsPerPixel, indexed ? 8 : 24, what + ": bitsPerPixel");
    CheckEqual(info.hasPalette, indexed ? 1 : 0, what + ": hasPalette");
    CheckEqual(info.paletteCount, expected.paletteCount, what + ": paletteCount");
    CheckEqual(info.width, expected.width, what + ": width");
    CheckEqual(info.height, expected.height, what + ": height");
    CheckEqual(info.isCompressed, expected.isCompressed, what + ": isCompressed");
    const Bytes words =
        Bytes(reinterpret_cast<const uint8_t *>(&info) + 4, reinterpret_cast<const uint8_t *>(&info) + 20);
    Check(words == Bytes(16, 0) && info.host28 == 0 && info.host40 == 0 && info.host1076 == 0,
          what + ": host-defined words of the image record are not 0");
    // The size test comes first so that std::equal cannot run past the record's palette. Files
    // without a palette have an empty expectation and pass.
    Check(expected.palette.size() <= sizeof info.palette &&
              std::equal(expected.palette.begin(), expected.palette.end(), &info.palette[0].blue),
          what + ": palette");
    CheckEqual(read.params.size, 1604, what + ": params size");
    CheckEqual(read.params.width, expected.width, what + ": params width");
    CheckEqual(read.params.height, expected.height, what + ": params height");
    // A row of 7 indices has a stride of 8 and so a rowSize of 40.
    CheckEqual(read.params.rowSize, StrideOf(indexed ? 8 : 24, expected.width) + 32, what + ": rowSize");
    CheckEqual(read.params.rowOrder, expected.rowOrder, what + ": rowOrder");
    std::vector<Property> properties = {{PropertyXResolution, 4, expected.xDpi},
                                        {PropertyYResolution, 4, expected.yDpi}};
    if (expected.width != 0 && expected.height != 0) {
        properties.push_back({PropertyWidth, 4, expected.width});
        properties.push_back({PropertyHeight, 4, expected.height});
    }
    // Comparing the descriptions makes order, ids and sizes count as well as values. Width and
    // height are expected just when neither is 0.
    Check(Describe(read.properties) == Describe(properties),
          what + ": properties " + Describe(read.properties) + ", expected " + Describe(properties));
    CheckEqual(static_cast<int64_t>(read.rows.size()), static_cast<int64_t>(expected.rows.size()), what + ": rows");
    for (size_t y = 0; y < read.rows.size() && y < expected.rows.size(); ++y)
        Check(read.rows[y] == expected.rows[y], Format("%s: row %zu is %s, expected %s", what.c_str(), y,
                                                       Hex(read.rows[y].data(), read.rows[y].size()).c_str(),
                                                       Hex(expected.rows[y].data(), expected.rows[y].size()).c_str()));
}

void CheckReads(const PlugIn &plugIn)
{
    for (const ReadCase &c : ReadCases()) {
        const ReadResult read = ReadThrough(plugIn, c.file, "read " + c.name);
        if (!read.ok)
            continue;
        CheckRead(read, c.expected, "read " + c.name);
        SaveFile("source-" + c.name + ".bmp", c.file.data(), c.file.size());
        SaveReadDump("read-" + c.name + ".txt", read);
    }
}

// RLE data that ends right after a delta into a later row leaves that row undescribed: decoding
// it asks for more, and that Read comes back empty, which tells the host the file is cut short.
void CheckRleEndingAfterADelta(const PlugIn &plugIn, TextFile &log)
{
    MemoryStream file(BuildBmp(RleRecipe(1, 6, 3, {0, 2, 100, 1})));
    PlugStruct *reader = plugIn.getPlugStruct(file.Stream(), 0, 0);
    if (!Check(reader != nullptr, "GetPlugStruct for RLE data ending after a delta"))
        return;
    ImageInfo info{};
    info.size = sizeof info;
    const PlugTable &table = TableOf(reader);
    if (CheckEqual(table.ReadHeader(reader, &info), 1, "ReadHeader of RLE data ending after a delta")) {
        const size_t before = file.calls.size();
        Bytes rows(3 * 8, 0xCC);
        uint8_t *first = rows.data();
        // All three rows still count as delivered: the missing data shows in the calls on the
        // stream, not in the return value.
        CheckEqual(table.ReadRows(reader, 3, &first, 8), 3, "ReadRows of RLE data ending after a delta");
        const std::vector<StreamCall> reads = file.CallsOf(StreamOp::Read, before);
        CheckEqual(static_cast<int64_t>(reads.size()), 2, "Reads of RLE data ending after a delta");
        // back() must not be called on an empty list, so -1 stands in and fails the check.
        CheckEqual(reads.empty() ? -1 : reads.back().result, 0, "the last Read of RLE data ending after a delta");
        log.Line(Format("RLE data ending after a delta: %zu Reads, the last returning %d", reads.size(),
                        reads.empty() ? -1 : reads.back().result));
    }
    table.Release(reader);
}

// Files ReadHeader refuses, each for the cause the header's refusal rule names over its first
// bytes (and the files beside them it accepts): the compression codes an OS/2 2.x header gives
// other meanings, bit fields where there are no channels, and sizes past 32-bit rows.
void CheckRefusedFile(const PlugIn &plugIn, TextFile &log)
{
    auto file = [](uint32_t headerSize, uint16_t bitCount, uint32_t compression, int32_t width = 4) {
        return BuildBmp(HeaderRecipe(headerSize, bitCount, compression, width, 2));
    };
    struct Case {
        const char *name;
        Bytes bytes;
        int32_t cause;
    };
    // Codes 3 and 4 appear with both header sizes, as the 64-byte header gives them another
    // meaning. The wide file has rows of 2147483644 bytes, just under 2^31, but that is
    // 17179869152 bits, far past 32 bits.
    const Case cases[] = {
        {"2-bit", file(40, 2, 0), BmpRefusedDepth},
        {"OS/2 Huffman 1D", file(64, 1, 3), BmpRefusedHuffman1D},
        {"OS/2 RLE24", file(64, 24, 4), BmpRefusedRle24},
        {"JPEG", file(40, 24, 4), BmpRefusedJpeg},
        {"bit fields at 1 bit", file(40, 1, 3), BmpRefusedCompressionForDepth},
        {"bit fields at 8 bits", file(40, 8, 3), BmpRefusedCompressionForDepth},
        {"RLE4 at 16 bits", file(40, 16, 2), BmpRefusedCompressionForDepth},
        {"32-bit of width 536870911", file(40, 32, 0, 536870911), BmpRefusedRowSize},
        {"bit fields at 24 bits", file(40, 24, 3), BmpAccepted},
        {"OS/2 RLE8", file(64, 8, 1), BmpAccepted},
    };
    for (const Case &c : cases) {
        BmpStoredFile stored;
        // The rule is applied here to the file's bytes, then the plug-in is run on the same file,
        // and the two have to agree. The inner call fills `stored` before BmpRefusalOf looks at
        // it.
        const int32_t cause = BmpRefusalOf(&stored, BmpDescribeStoredFile(c.bytes.data(), c.bytes.size(), &stored));
        CheckEqual(cause, c.cause, Format("refusal rule for the %s file", c.name));
        MemoryStream refusedFile(c.bytes);
        PlugStruct *reader = plugIn.getPlugStruct(refusedFile.Stream(), 0, 0);
        if (!Check(reader != nullptr, Format("GetPlugStruct for the %s file", c.name)))
            continue;
        ImageInfo info{};
        info.size = sizeof info;
        const int32_t result = TableOf(reader).ReadHeader(reader, &info);
        const int32_t status = TableOf(reader).GetStatus(reader);
        CheckEqual(result, c.cause == BmpAccepted ? 1 : 0, Format("ReadHeader of the %s file", c.name));
        // Each refusal gives the same status, so the cause that is logged comes from the rule
        // above and not from the plug-in.
        CheckEqual(status, c.cause == BmpAccepted ? StatusUnspecified : StatusUnsupportedFormat,
                   Format("status after the %s file", c.name));
        log.Line(Format("%s file: ReadHeader %d, status %d, %s", c.name, result, status, BmpRefusalText(cause)));
        TableOf(reader).Release(reader);
    }
}

// Pixel data or a palette at 2^31 or beyond would be a Seek to a negative position, which C
// runtimes handle differently: such files are refused alike on every target.
void CheckUnreachableOffsets(const PlugIn &plugIn, TextFile &log)
{
    struct Patch {
        const char *name;
        size_t at;
        uint32_t value;
    };
    // Offset 10 holds the position of the pixel data. Offset 14 holds the header size, and the
    // palette follows the header: 14 + 0x7FFFFFF2 is 0x80000000, the first value a signed 32-bit
    // position cannot hold.
    for (const Patch &patch :
         {Patch{"pixel data at 2^31", 10, 0x80000000u}, Patch{"palette at 2^31", 14, 0x7FFFFFF2u}}) {
        Bytes bytes = BuildBmp(Uncompressed(8, 4, 1, Bytes(4, 7)));
        PutLe32(bytes, patch.at, patch.value);
        MemoryStream file(bytes);
        PlugStruct *reader = plugIn.getPlugStruct(file.Stream(), 0, 0);
        if (!Check(reader != nullptr, Format("GetPlugStruct for %s", patch.name)))
            continue;
        ImageInfo info{};
        info.size = sizeof info;
        const int32_t result = TableOf(reader).ReadHeader(reader, &info);
        CheckEqual(result, 0, Format("ReadHeader of %s", patch.name));
        CheckEqual(TableOf(reader).GetStatus(reader), StatusUnsupportedFormat, Format("status after %s", patch.name));
        log.Line(Format("%s: ReadHeader %d, status %d", patch.name, result, TableOf(reader).GetStatus(reader)));
        TableOf(reader).Release(reader);
    }
}
