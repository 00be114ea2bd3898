// Writing: every layout written through the plug-in into memory, its headers checked and the
// file read back, and what short Writes, calls out of order and odd-width RLE4 rows leave.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "dll_check.h"
#include "memory_stream.h"
#include "stored_palette.h"

namespace {

// One layout to write: first what the host hands over, then, from fileBpp on, what the file has to
// hold. The input has 8 or 24 bits to a pixel, however few the file stores.
struct WriteCase {
    std::string name;
    int32_t inputBits;    // 8: palette indices or grey levels; 24: blue, green, red
    int32_t paletteCount; // 8-bit input with a palette; 0 means grey levels
    int32_t width;
    int32_t height;
    bool withOptions;
    WriteOptions options;
    int32_t xDpi; // 0 keeps the 72 BeginWrite sets
    int32_t yDpi;
    // The file expected
    int32_t fileBpp;
    int32_t compression;
    // In red, green, blue order, the reverse of channelBits.
    std::vector<uint32_t> masks; // stored behind the info header
    int channelBits[3];          // blue, green, red bits kept by a 16-bit layout; 8 elsewhere
};

std::vector<WriteCase> WriteCases()
{
    const WriteOptions none{};
    // rgb555 has no masks because 16 bits with compression 0 already means 5-5-5; the other two
    // 16-bit layouts need bit fields. Names go into the names of saved files, so they have to
    // differ.
    return {
        {"rgb24", 24, 0, 13, 5, false, none, 300, 150, 24, 0, {}, {8, 8, 8}},
        {"rgb32", 24, 0, 6, 4, true, Options(32, 0, 0, 0), 0, 0, 32, 0, {}, {8, 8, 8}},
        {"rgb565", 24, 0, 7, 3, true, Options(16, 0, 0, Layout565), 0, 0, 16, 3, {0xF800, 0x07E0, 0x001F}, {5, 6, 5}},
        {"rgb444", 24, 0, 7, 3, true, Options(16, 0, 0, Layout444), 0, 0, 16, 3, {0x0F00, 0x00F0, 0x000F}, {4, 4, 4}},
        {"rgb555", 24, 0, 6, 3, true, Options(16, 0, 0, 0), 0, 0, 16, 0, {}, {5, 5, 5}},
        {"index8", 8, 256, 11, 4, false, none, 0, 0, 8, 0, {}, {8, 8, 8}},
        {"grey8", 8, 0, 9, 3, false, none, 0, 0, 8, 0, {}, {8, 8, 8}},
        {"index4", 8, 16, 11, 4, true, Options(4, 0, 0, 0), 0, 0, 4, 0, {}, {8, 8, 8}},
        {"index1", 8, 2, 19, 3, true, Options(1, 0, 0, 0), 0, 0, 1, 0, {}, {8, 8, 8}},
        {"rle8", 8, 200, 23, 5, true, Options(8, 1, 0, 0), 0, 0, 8, 1, {}, {8, 8, 8}},
        {"rle4", 8, 16, 13, 5, true, Options(4, 1, 0, 0), 0, 0, 4, 2, {}, {8, 8, 8}},
        // Rows wide enough for the encoders' quick records and their work in pieces.
        {"rle8-wide", 8, 200, 1100, 3, true, Options(8, 1, 0, 0), 0, 0, 8, 1, {}, {8, 8, 8}},
        {"rle4-wide", 8, 16, 2201, 3, true, Options(4, 1, 0, 0), 0, 0, 4, 2, {}, {8, 8, 8}},
        // Top-down files are never run-length encoded, whatever the options ask.
        {"index8-topdown", 8, 256, 10, 4, true, Options(8, 1, 1, 0), 0, 0, 8, 0, {}, {8, 8, 8}},
    };
}

// The description points at the options inside `c` and does not copy them, so `c` has to live as
// long as the description is in use.
WriteDesc DescOf(const WriteCase &c)
{
    WriteDesc desc{};
    const bool indexed = c.inputBits == 8 && c.paletteCount > 0;
    desc.colorType = c.inputBits == 24 ? ColorRgb : indexed ? ColorIndexed : ColorGray;
    desc.bitsPerPixel = c.inputBits;
    desc.hasPalette = indexed ? 1 : 0;
    desc.paletteCount = c.paletteCount;
    const Bytes palette = PaletteWithFourthBytes(256);
    std::memcpy(desc.palette, palette.data(), palette.size());
    desc.width = c.width;
    desc.height = c.height;
    desc.options = c.withOptions ? &c.options : nullptr;
    return desc;
}

RowList SourceRows(const WriteCase &c)
{
    if (c.inputBits == 24)
        return RgbImage(c.width, c.height);
    // Indices stay below the palette count, so no pixel names an entry the host did not count;
    // grey may take any of 256 levels.
    return IndexImage(c.width, c.height, c.paletteCount > 0 ? c.paletteCount : 256);
}

// What reading the written file gives back: the indices, or each channel cut to the bits the
// layout keeps.
RowList RowsAfterRoundTrip(const WriteCase &c, const RowList &source)
{
    RowList rows = source;
    if (c.inputBits == 24)
        for (Bytes &row : rows)
            for (size_t i = 0; i < row.size(); ++i) {
                // With 5 bits kept the drop is 3: 183 becomes 22 and then 176. With 8 kept nothing
                // changes. i % 3 finds the channel because the rows are unpadded blue, green, red.
                const int drop = 8 - c.channelBits[i % 3];
                row[i] = static_cast<uint8_t>(row[i] >> drop << drop);
            }
    return rows;
}

Bytes GreyRamp()
{
    // Entry i is grey level i, so grey rows read back as indices equal to their levels.
    Bytes ramp;
    for (int i = 0; i < 256; ++i)
        ramp.insert(ramp.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0});
    return ramp;
}

// The host's entries as the file stores them: the fourth byte 0, whatever the host's holds.
Bytes FilePalette(const WriteDesc &desc, int32_t entries)
{
    Bytes palette;
    for (int32_t i = 0; i < entries; ++i) {
        const PaletteEntry e = StoredPaletteEntry(desc.palette[i]);
        palette.insert(palette.end(), {e.blue, e.green, e.red, e.reserved});
    }
    return palette;
}

// Works out from the case what ReadThrough has to find in the written file. Grey input is expected
// back as indexed, since a bitmap of 8 bits or fewer stores its colours in a palette.
Expected ReadBackExpectation(const WriteCase &c, const WriteDesc &desc, const RowList &source)
{
    Expected e{};
    const bool topDown = c.withOptions && c.options.topDown != 0;
    e.colorType = c.fileBpp <= 8 ? ColorIndexed : ColorRgb;
    if (c.fileBpp <= 8) {
        const int32_t entries = 1 << c.fileBpp;
        // A count that fits the depth comes back as it is, 200 for rle8; a count of 0, as for
        // grey, comes back as the full 2^bits entries.
        e.paletteCount = c.paletteCount >= 1 && c.paletteCount <= entries ? c.paletteCount : entries;
        e.palette = desc.hasPalette ? FilePalette(desc, e.paletteCount) : GreyRamp();
    }
    e.isCompressed = c.compression == 1 || c.compression == 2 ? 1 : 0;
    e.rowOrder = topDown ? 1 : 2;
    e.xDpi = c.xDpi != 0 ? c.xDpi : 72;
    e.yDpi = c.yDpi != 0 ? c.yDpi : 72;
    e.width = c.width;
    e.height = c.height;
    e.rows = RowsAfterRoundTrip(c, source);
    return e;
}

// Writes the rows: the first alone, the rest in one call. The host's rows are 8 strides long
// (the 1-bit path takes 8 input bytes per file byte), zero beyond the pixels.
bool WriteThrough(const PlugIn &plugIn, const WriteCase &c, const WriteDesc &desc, const RowList &source,
                  MemoryStream &file)
{
    const std::string what = "write " + c.name;
    PlugStruct *instance = plugIn.getPlugStruct(file.Stream(), 1, 0);
    if (!Check(instance != nullptr, what + ": GetPlugStruct"))
        return false;
    const PlugTable &table = TableOf(instance);
    WriteParams params;
    // The fill makes untouched words visible: host0 has to keep it, while the stride and the six
    // words from host4 on have to be written.
    std::memset(&params, 0xCC, sizeof params);
    bool ok = Check(table.BeginWrite(instance, &desc, &params) == 1, what + ": BeginWrite");
    const int32_t stride = StrideOf(c.fileBpp, c.width);
    CheckEqual(params.stride, stride, what + ": stride");
    CheckEqual(static_cast<uint32_t>(params.host0), 0xCCCCCCCCu, what + ": first WriteParams word touched");
    const int32_t words[6] = {0, 0, 0, 1, 2, 1};
    Check(std::memcmp(&params.host4, words, sizeof words) == 0, what + ": WriteParams words");
    // Resolutions go after BeginWrite, which sets 72 and would undo them, and before WriteHeader,
    // which stores them. With the call to the left of `&& ok` it runs even when an earlier step
    // failed.
    if (c.xDpi != 0)
        ok = Check(table.SetProperty(instance, PropertyXResolution, &c.xDpi, 0) == 1, what + ": SetProperty x") && ok;
    if (c.yDpi != 0)
        ok = Check(table.SetProperty(instance, PropertyYResolution, &c.yDpi, 0) == 1, what + ": SetProperty y") && ok;
    ok = Check(table.WriteHeader(instance) == 1, what + ": WriteHeader") && ok;

    // At 1 bit and width 19 the stride is 4 and the pitch 32, room for the 19 input bytes; with
    // the stride alone the rows would overlap in the buffer.
    const int32_t pitch = 8 * stride;
    Bytes host(static_cast<size_t>(pitch) * c.height, 0);
    for (int32_t y = 0; y < c.height; ++y)
        std::memcpy(host.data() + static_cast<size_t>(y) * pitch, source[y].data(), source[y].size());
    const uint8_t *first = host.data();
    const uint8_t *rest = host.data() + pitch;
    // Splitting the rows over two calls means that the row position and the encoder's state have
    // to carry over from one to the next.
    ok = CheckEqual(table.WriteRows(instance, 1, &first, pitch), 1, what + ": first WriteRows") && ok;
    ok = CheckEqual(table.WriteRows(instance, c.height - 1, &rest, pitch), c.height - 1, what + ": second WriteRows") &&
         ok;
    ok = CheckEqual(table.GetStatus(instance), StatusUnspecified, what + ": GetStatus") && ok;
    table.Release(instance);
    return ok;
}

void CheckWrittenHeaders(const WriteCase &c, const Bytes &file)
{
    const std::string what = "written " + c.name;
    const bool topDown = c.withOptions && c.options.topDown != 0;
    // The palette is stored in full whatever the count: 4 << 8 is 1024 bytes at 8 bits, so pixels
    // start at 1078 even when 200 entries are in use. Three masks take 12 bytes and put the pixels
    // at 66.
    const uint32_t tableBytes = c.fileBpp <= 8 ? 4u << c.fileBpp : c.compression == 3 ? 12 : 0;
    const uint32_t offBits = 54 + tableBytes;
    const bool rle = c.compression == 1 || c.compression == 2;
    const uint32_t clrUsed =
        c.fileBpp <= 8 && c.paletteCount >= 1 && c.paletteCount <= (1 << c.fileBpp) ? c.paletteCount : 0;
    // The fields below are read at fixed offsets, so a file that is too short has to end the check
    // here.
    if (!Check(file.size() > offBits && file[0] == 'B' && file[1] == 'M', what + ": no bitmap signature"))
        return;
    CheckEqual(GetLe32(file, 2), file.size(), what + ": bfSize");
    CheckEqual(GetLe32(file, 10), offBits, what + ": bfOffBits");
    CheckEqual(GetLe32(file, 14), 40, what + ": biSize");
    CheckEqual(static_cast<int32_t>(GetLe32(file, 18)), c.width, what + ": biWidth");
    CheckEqual(static_cast<int32_t>(GetLe32(file, 22)), topDown ? -c.height : c.height, what + ": biHeight");
    // Two 16-bit fields read as one number: 1 plane in the low half and the depth in the high
    // half, so 24 bits give 0x00180001.
    CheckEqual(GetLe32(file, 26), 1u | static_cast<uint32_t>(c.fileBpp) << 16, what + ": biPlanes and biBitCount");
    CheckEqual(GetLe32(file, 30), c.compression, what + ": biCompression");
    CheckEqual(GetLe32(file, 34), file.size() - offBits, what + ": biSizeImage");
    // The size of RLE data depends on the content, so a computed size is expected of uncompressed
    // files alone: 40 x 5 = 200 bytes for rgb24.
    if (!rle)
        CheckEqual(GetLe32(file, 34), static_cast<int64_t>(StrideOf(c.fileBpp, c.width)) * c.height,
                   what + ": biSizeImage of full rows");
    CheckEqual(GetLe32(file, 46), clrUsed, what + ": biClrUsed");
    for (size_t i = 0; i < c.masks.size(); ++i)
        CheckEqual(GetLe32(file, 54 + 4 * i), c.masks[i], what + Format(": mask %zu", i));
    // The last row keeps its own end-of-line pair ahead of the end of the bitmap.
    if (rle)
        Check(file.size() >= 4 && file[file.size() - 4] == 0 && file[file.size() - 3] == 0 &&
                  file[file.size() - 2] == 0 && file[file.size() - 1] == 1,
              what + ": does not end with an end of line and the end of the bitmap");
}

} // namespace

void CheckWrites(const PlugIn &plugIn)
{
    // Each written file is judged twice, by its header fields and by reading it back. Reading back
    // alone could miss a mistake that the writer and the reader share.
    for (const WriteCase &c : WriteCases()) {
        const WriteDesc desc = DescOf(c);
        const RowList source = SourceRows(c);
        MemoryStream file;
        if (!WriteThrough(plugIn, c, desc, source, file))
            continue;
        CheckWrittenHeaders(c, file.data);
        SaveFile("written-" + c.name + ".bmp", file.data.data(), file.data.size());
        const ReadResult read = ReadThrough(plugIn, file.data, "read back " + c.name);
        if (!read.ok)
            continue;
        CheckRead(read, ReadBackExpectation(c, desc, source), "read back " + c.name);
        SaveReadDump("readback-" + c.name + ".txt", read);
    }
}

void CheckRefusedDescription(const PlugIn &plugIn, TextFile &log)
{
    MemoryStream refusedWrite;
    PlugStruct *writer = plugIn.getPlugStruct(refusedWrite.Stream(), 1, 0);
    if (Check(writer != nullptr, "GetPlugStruct for a 16-bit description")) {
        WriteDesc desc{};
        // Input rows have 8 or 24 bits to a pixel. 16 is a depth for the file, asked for through
        // the options, so as an input depth it has to be refused.
        desc.bitsPerPixel = 16;
        desc.width = 4;
        desc.height = 1;
        WriteParams params{};
        CheckEqual(TableOf(writer).BeginWrite(writer, &desc, &params), 0, "BeginWrite of 16-bit rows");
        CheckEqual(TableOf(writer).GetStatus(writer), StatusUnsupportedFormat, "status after 16-bit rows");
        TableOf(writer).Release(writer);
        log.Line("released after a refused BeginWrite: " + Hex(refusedWrite.data.data(), refusedWrite.data.size()));
    }
}

// The stream takes one byte less of the second row: the call fails with StatusWriteFailed.
void CheckShortWrite(const PlugIn &plugIn, TextFile &log)
{
    MemoryStream shortFile;
    // The fourth Write, after the file header, the info header and the first row, takes 11 of
    // the row's 12 bytes.
    shortFile.CutWrite(4, 11);
    PlugStruct *writer = plugIn.getPlugStruct(shortFile.Stream(), 1, 0);
    if (Check(writer != nullptr, "GetPlugStruct for a short write")) {
        WriteDesc desc{};
        desc.colorType = ColorRgb;
        desc.bitsPerPixel = 24;
        desc.width = 4;
        desc.height = 3;
        WriteParams params{};
        const PlugTable &table = TableOf(writer);
        CheckEqual(table.BeginWrite(writer, &desc, &params), 1, "BeginWrite for a short write");
        CheckEqual(table.WriteHeader(writer), 1, "WriteHeader for a short write");
        const Bytes rows(3 * 12, 0x42);
        const uint8_t *first = rows.data();
        // The call returns 0 although the first row went in whole: a failed Write is not reported
        // as a partial count.
        CheckEqual(table.WriteRows(writer, 3, &first, 12), 0, "WriteRows into a short stream");
        CheckEqual(table.GetStatus(writer), StatusWriteFailed, "status after a short write");
        // The header was stored in full here, so after Release its sizes have to match the data.
        // CheckShortHeaderWrites covers the case where Release must not touch the stream.
        table.Release(writer);
        // The sizes are those of what the file holds: the first row and 11 bytes of the second.
        CheckEqual(GetLe32(shortFile.data, 2), 54 + 23, "bfSize after a short write");
        CheckEqual(GetLe32(shortFile.data, 34), 23, "biSizeImage after a short write");
        log.Line(Format("short write: %zu bytes, biSizeImage %u", shortFile.data.size(), GetLe32(shortFile.data, 34)));
    }
}

// Every Write of WriteHeader is checked: the first that comes back short fails the call with
// StatusWriteFailed, nothing more is written, and Release then leaves the stream alone.
void CheckShortHeaderWrites(const PlugIn &plugIn, TextFile &log)
{
    const WriteOptions rgb565 = Options(16, 0, 0, Layout565);
    WriteDesc masked = RgbDesc(5, 2);
    masked.options = &rgb565;
    struct Case {
        const char *name;
        WriteDesc desc;
        int nth;
        int32_t result;
    };
    // `nth` counts Writes from 1, and `result` is how many bytes that one takes: 13 of the file
    // header's 14, 11 of the masks' 12, 1023 of the palette's 1024. Grey entries go out one Write
    // each, so after the two headers they are Writes 3 to 258, and the last takes 3 of its 4
    // bytes.
    const Case cases[] = {
        {"file header", RgbDesc(5, 2), 1, 13},
        {"info header", RgbDesc(5, 2), 2, 0},
        {"masks", masked, 3, 11},
        {"palette", IndexedDesc(5, 2, 256, nullptr), 3, 1023},
        {"first grey entry", IndexedDesc(5, 2, 0, nullptr), 3, 0},
        {"last grey entry", IndexedDesc(5, 2, 0, nullptr), 258, 3},
    };
    for (const Case &c : cases) {
        const std::string what = Format("short %s Write", c.name);
        MemoryStream file;
        file.CutWrite(c.nth, c.result);
        PlugStruct *writer = plugIn.getPlugStruct(file.Stream(), 1, 0);
        if (!Check(writer != nullptr, what + ": GetPlugStruct"))
            continue;
        const PlugTable &table = TableOf(writer);
        WriteParams params{};
        CheckEqual(table.BeginWrite(writer, &c.desc, &params), 1, what + ": BeginWrite");
        CheckEqual(table.WriteHeader(writer), 0, what + ": WriteHeader");
        CheckEqual(table.GetStatus(writer), StatusWriteFailed, what + ": status");
        // An equal count shows that the short Write was the last one made.
        CheckEqual(file.CountOf(StreamOp::Write), c.nth, what + ": Writes");
        const Bytes row(64, 0);
        const uint8_t *first = row.data();
        // Without a complete header rows are turned away, so no pixel data can follow a broken
        // one.
        CheckEqual(table.WriteRows(writer, 1, &first, 64), 0, what + ": WriteRows after it");
        // Counted just before Release, so that a call of any kind made by it raises the number.
        const size_t calls = file.calls.size();
        table.Release(writer);
        CheckEqual(static_cast<int64_t>(file.calls.size()), static_cast<int64_t>(calls), what + ": calls of Release");
        log.Line(Format("%s: %zu bytes in the stream", what.c_str(), file.data.size()));
    }
}

// WriteHeader needs BeginWrite, Release of a header-less writer makes no stream call, heights
// of 0 or less are refused, rows follow only the header of the latest configuration, and rows
// beyond the height are dropped.
void CheckWriteOrders(const PlugIn &plugIn, TextFile &log)
{
    {
        // This writer gets a stream of its own, because the check at the end is that no call at
        // all was made on it.
        MemoryStream file;
        PlugStruct *writer = plugIn.getPlugStruct(file.Stream(), 1, 0);
        if (Check(writer != nullptr, "header before BeginWrite: GetPlugStruct")) {
            const PlugTable &table = TableOf(writer);
            CheckEqual(table.WriteHeader(writer), 0, "WriteHeader before BeginWrite");
            WriteParams params{};
            // Both heights are refused, and the WriteHeader after them must fail too: a refused
            // BeginWrite leaves nothing to write a header from.
            for (const int32_t height : {0, -3}) {
                const WriteDesc flat = RgbDesc(4, height);
                CheckEqual(table.BeginWrite(writer, &flat, &params), 0, Format("BeginWrite of height %d", height));
            }
            CheckEqual(table.GetStatus(writer), StatusUnsupportedFormat, "status after a height of 0");
            CheckEqual(table.WriteHeader(writer), 0, "WriteHeader after refused BeginWrites");
            table.Release(writer);
            CheckEqual(static_cast<int64_t>(file.calls.size()), 0, "stream calls of a writer never headed");
        }
    }
    MemoryStream file;
    PlugStruct *writer = plugIn.getPlugStruct(file.Stream(), 1, 0);
    if (!Check(writer != nullptr, "rows past the height: GetPlugStruct"))
        return;
    const PlugTable &table = TableOf(writer);
    // Widths 8 and 4 have strides of 24 and 12, so a row size left over from the first
    // configuration would change the length of the file.
    const WriteDesc first = RgbDesc(8, 2), second = RgbDesc(4, 2);
    WriteParams params{};
    CheckEqual(table.BeginWrite(writer, &first, &params), 1, "first BeginWrite");
    CheckEqual(table.WriteHeader(writer), 1, "first WriteHeader");
    // Data and position are reset together so that the second header starts at 0; the first one is
    // not part of the file checked below.
    file.data.clear();
    file.position = 0;
    CheckEqual(table.BeginWrite(writer, &second, &params), 1, "second BeginWrite");
    const Bytes rows(3 * 12, 0x6E);
    const uint8_t *in = rows.data();
    // A header was written before, but for the configuration that the second BeginWrite replaced,
    // so rows are refused until WriteHeader is called again.
    CheckEqual(table.WriteRows(writer, 1, &in, 12), 0, "WriteRows before the second header");
    CheckEqual(table.WriteHeader(writer), 1, "second WriteHeader");
    // Two of the three rows fit, and 2 is returned; the next call returns 0. Neither is an error,
    // so the status has to stay StatusUnspecified.
    CheckEqual(table.WriteRows(writer, 3, &in, 12), 2, "WriteRows of 3 rows into 2");
    CheckEqual(table.WriteRows(writer, 1, &in, 12), 0, "WriteRows once all rows are in");
    CheckEqual(table.GetStatus(writer), StatusUnspecified, "status after rows past the height");
    table.Release(writer);
    CheckEqual(static_cast<int64_t>(file.data.size()), 54 + 2 * 12, "file of 2 rows");
    CheckEqual(GetLe32(file.data, 2), 54 + 2 * 12, "its bfSize");
    log.Line("rows past the height: " + Hex(file.data.data(), file.data.size()));
}

// A BeginWrite takes its row order from its own options alone: after a top-down one, a file
// begun without options, or asking for RLE, is bottom-up (and so may be compressed).
void CheckRowOrderPerBeginWrite(const PlugIn &plugIn, TextFile &log)
{
    const WriteOptions topDown = Options(8, 0, 1, 0), rle8 = Options(8, 1, 0, 0);
    struct Case {
        const char *name;
        WriteDesc first, second;
        int32_t height; // stored in the second header
        uint32_t compression;
    };
    WriteDesc topDownRgb = RgbDesc(4, 2);
    topDownRgb.options = &topDown;
    // Both directions are covered: a top-down order must not linger and block RLE, and an RLE
    // request must not linger into a top-down file, which is stored uncompressed.
    const Case cases[] = {
        {"top-down, then no options", topDownRgb, RgbDesc(4, 2), 2, 0},
        {"top-down, then RLE8", IndexedDesc(4, 2, 256, &topDown), IndexedDesc(4, 2, 256, &rle8), 2, 1},
        {"RLE8, then top-down", IndexedDesc(4, 2, 256, &rle8), IndexedDesc(4, 2, 256, &topDown), -2, 0},
    };
    for (const Case &c : cases) {
        const std::string what = Format("row order of %s", c.name);
        MemoryStream file;
        PlugStruct *writer = plugIn.getPlugStruct(file.Stream(), 1, 0);
        if (!Check(writer != nullptr, what + ": GetPlugStruct"))
            continue;
        const PlugTable &table = TableOf(writer);
        WriteParams params{};
        CheckEqual(table.BeginWrite(writer, &c.first, &params), 1, what + ": first BeginWrite");
        // The same instance takes the second description with no header in between, so anything
        // kept from the first would show in the header written next.
        CheckEqual(table.BeginWrite(writer, &c.second, &params), 1, what + ": second BeginWrite");
        CheckEqual(table.WriteHeader(writer), 1, what + ": WriteHeader");
        table.Release(writer);
        CheckEqual(static_cast<int32_t>(GetLe32(file.data, 22)), c.height, what + ": biHeight");
        CheckEqual(GetLe32(file.data, 30), c.compression, what + ": biCompression");
        log.Line(Format("%s: height %d, compression %u", what.c_str(), static_cast<int32_t>(GetLe32(file.data, 22)),
                        GetLe32(file.data, 30)));
    }
}

// The records of an RLE4 row describe exactly width pixels: a row of 5 ends with a lone pixel,
// a row of red, green, blue is an absolute run of 3.
void CheckOddWidthRle4(const PlugIn &plugIn, TextFile &log)
{
    const WriteOptions rle4 = Options(4, 1, 0, 0);
    struct Case {
        int32_t width;
        Bytes row;
        Bytes records; // of each row
    };
    // Width 5: {4, 0x11} is four pixels of 1 and {1, 0x10} the fifth, in the high half of its
    // byte. Width 3: {0, 3} announces three pixels, held in 0x01 0x20 with the last low half
    // unused; two bytes are an even number, so no padding follows. The final 0 of each row lies
    // beyond the width and is not a pixel.
    const Case cases[] = {{5, {1, 1, 1, 1, 1, 0}, {4, 0x11, 1, 0x10, 0, 0}},
                          {3, {0, 1, 2, 0}, {0, 3, 0x01, 0x20, 0, 0}}};
    for (const Case &c : cases) {
        const std::string what = Format("RLE4 of width %d", c.width);
        MemoryStream file;
        PlugStruct *writer = plugIn.getPlugStruct(file.Stream(), 1, 0);
        if (!Check(writer != nullptr, what + ": GetPlugStruct"))
            continue;
        const PlugTable &table = TableOf(writer);
        const WriteDesc desc = IndexedDesc(c.width, 2, 3, &rle4);
        WriteParams params{};
        CheckEqual(table.BeginWrite(writer, &desc, &params), 1, what + ": BeginWrite");
        CheckEqual(table.WriteHeader(writer), 1, what + ": WriteHeader");
        const uint8_t *in = c.row.data();
        // A pitch of 0 will do for a call with one row, as there is no next row to step to.
        CheckEqual(table.WriteRows(writer, 1, &in, 0), 1, what + ": first row");
        CheckEqual(table.WriteRows(writer, 1, &in, 0), 1, what + ": second row");
        table.Release(writer);
        Bytes expected = c.records;
        expected.insert(expected.end(), c.records.begin(), c.records.end());
        expected.insert(expected.end(), {0, 1});
        // Pixels start at 118, after 54 bytes of headers and 16 palette entries of 4 bytes. The
        // min keeps a shorter file from giving an iterator past its end; `pixels` is then empty
        // and the comparison fails.
        const Bytes pixels(file.data.begin() + std::min<size_t>(118, file.data.size()), file.data.end());
        Check(pixels == expected, what + ": records " + Hex(pixels.data(), pixels.size()) + ", expected " +
                                      Hex(expected.data(), expected.size()));
        log.Line(what + ": " + Hex(pixels.data(), pixels.size()));
    }
}
