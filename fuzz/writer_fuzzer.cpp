// Writes one bitmap file the way a host does, with hostile host choices: control bytes pick the
// image description (input depth, palette, sizes up to a bound), the write options (tag, depth,
// compress, top-down, 16-bit layout), resolutions, the row pitch (also negative), rows per
// call, failing allocations, a schedule of short, empty and failing Writes, a failing Seek of
// the finish and read slots called on the writing instance; the rest of the input supplies the
// pixels. It drives BeginWrite, SetProperty, WriteHeader, WriteRows and Release, and then:
// - BeginWrite's choice of file layout and its WriteParams match the decision table of the
//   format's writer, worked out here on its own, heights of 0 or less refused;
// - ReadHeader and ReadRows on the writing instance, before and after its configuration,
//   header and rows, return 0 and make no stream call;
// - WriteHeader makes its row buffer after the header's Writes: a platform that refuses it
//   leaves the whole header in the stream;
// - WriteRows writes nothing before the header of the current configuration and no more rows
//   than the height; Release finishes only a file whose header went out, and writes nothing
//   after a Seek that fails or lands elsewhere; a finish whose own calls go through stores the
//   sizes of what the file holds, whatever short Writes left in it;
// - when every Write went through, the file is checked byte by byte against what the host
//   handed over (headers, table, and for uncompressed files every row byte; RLE rows are
//   decoded here), then read back through the module's reader, whose rows must give the host's
//   pixels reduced to the file's depth;
// - the whole input runs twice with different fills of the platform's fresh blocks, and the
//   files must be identical: no byte the module never wrote reaches the stream.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bmp_builder.h"
#include "bmpplug.h"
#include "fuzz_input.h"
#include "hostile_host.h"
#include "read_area.h"
#include "stored_palette.h"

namespace {

constexpr int32_t kMostWidth = 700;
constexpr int32_t kMostHeight = 24;

constexpr int32_t kPaletteCounts[16] = {-1, 0, 1, 2, 3, 4, 8, 15, 16, 17, 100, 255, 256, 257, 300, 2};
constexpr int32_t kDepths[8] = {0, 1, 4, 8, 16, 24, 32, 2};

enum class Packing16 { None, Rgb555, Rgb565, Rgb444 };

struct Scenario {
    WriteDesc desc;
    bool hasOptions;
    WriteOptions options;
    uint8_t resolutionFlags; // bit 0: set x; 1: set y; 2: raw values; 3: set before BeginWrite; 4: id 14003
    int32_t xDpi;
    int32_t yDpi;
    uint8_t pitchMode;
    uint8_t pitchExtra;
    uint8_t rowsPerCall;
    int32_t rowsGiven;
    uint8_t failures;
    int32_t mode;
    bool rowsBeforeBegin;  // WriteRows before BeginWrite
    bool streamlessFirst;  // a writing instance without a stream, released unused, first
    bool rehearsalFirst;   // another layout begun and its header written first, then the stream emptied
    bool readSlotsFirst;   // ReadHeader and ReadRows before BeginWrite
    bool readSlotsBetween; // the same after BeginWrite, after WriteHeader and between row calls
    int failingSeek;       // 1 to 3: that Seek of the finish fails (2: lands elsewhere); 0: none
    std::vector<uint8_t> writePlan;
    std::vector<uint8_t> pixels;
};

int32_t InputBits(uint8_t selector)
{
    const uint8_t s = selector % 16;
    return s < 7 ? 8 : s < 14 ? 24 : s == 14 ? 16 : 32;
}

void MakePalette(PaletteEntry *palette, uint8_t seed)
{
    for (int i = 0; i < 256; ++i)
        palette[i] = {static_cast<uint8_t>(i * 3 + seed), static_cast<uint8_t>(i * 5 + seed * 7),
                      static_cast<uint8_t>(i * 11 + seed * 3), static_cast<uint8_t>(seed ^ i)};
}

Scenario ParseScenario(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    Scenario s{};
    WriteDesc &d = s.desc;
    d.bitsPerPixel = InputBits(in.Byte());
    const uint8_t palette = in.Byte();
    d.hasPalette = (palette & 3) == 3 ? 2 : (palette & 3) != 0 ? 1 : 0;
    d.colorType = d.bitsPerPixel == 24 ? ColorRgb : d.hasPalette ? ColorIndexed : ColorGray;
    const uint8_t count = in.Byte();
    d.paletteCount = (count & 0x80) ? (count & 0x7F) : kPaletteCounts[count & 15];
    MakePalette(d.palette, in.Byte());
    const uint16_t width = in.Le16();
    d.width = width >= 0xFFF0 ? 0xFFF8 - width : 1 + width % kMostWidth; // a few widths of 0 or less
    const uint8_t height = in.Byte();
    d.height = height >= 0xFC ? 0xFB - height : height % (kMostHeight + 1); // a few negative heights
    d.host28 = 0x28282828;
    d.host1064 = 0x10641064;
    const uint8_t options = in.Byte();
    s.hasOptions = options & 1;
    s.options.tag = (options & 2) ? WriteOptionsTag : 0x31424945;
    s.options.compress = (options >> 2) & 1;
    s.options.topDown = (options >> 3) & 1;
    s.options.layout = (options >> 4) & 3;
    const uint8_t depth = in.Byte();
    s.options.depth = (depth & 0x80) ? depth : kDepths[depth & 7];
    s.resolutionFlags = in.Byte();
    s.xDpi = static_cast<int32_t>(in.Le32());
    s.yDpi = static_cast<int32_t>(in.Le32());
    if (!(s.resolutionFlags & 4)) {
        s.xDpi = static_cast<int32_t>(static_cast<uint32_t>(s.xDpi) % 1201);
        s.yDpi = static_cast<int32_t>(static_cast<uint32_t>(s.yDpi) % 1201);
    }
    s.pitchMode = in.Byte();
    s.pitchExtra = in.Byte();
    s.rowsPerCall = in.Byte();
    const uint8_t rows = in.Byte() % 4;
    s.rowsGiven = std::max(rows == 0 ? d.height - 1 : rows == 1 ? d.height + 1 : d.height, 0); // + 1: beyond the height
    s.failures = in.Byte();
    const uint8_t mode = in.Byte();
    s.mode = (mode & 1) ? 2 : 0;
    s.rowsBeforeBegin = mode & 2;
    s.streamlessFirst = mode & 4;
    s.rehearsalFirst = mode & 8;
    s.readSlotsFirst = mode & 0x10;
    s.readSlotsBetween = mode & 0x20;
    s.failingSeek = mode >> 6;
    s.writePlan = in.Bytes(in.Byte() % 32);
    s.pixels = in.Rest();
    return s;
}

// The file layout the format's writer chooses for the description and the request.
struct Layout {
    bool refused;
    int32_t fileBpp;
    int32_t compression;
    Packing16 packing;
    bool topDown;
    int64_t stride;
};

// Whether the host asks for a top-down file: only options of the current tag carry the row order.
bool TopDownAsked(const Scenario &s)
{
    return s.hasOptions && s.options.tag == WriteOptionsTag && s.options.topDown != 0;
}

Layout ExpectLayout(const Scenario &s)
{
    const WriteDesc &d = s.desc;
    Layout l{};
    if ((d.bitsPerPixel != 8 && d.bitsPerPixel != 24) || d.width <= 0 || d.height <= 0) {
        l.refused = true;
        return l;
    }
    int32_t depth = d.bitsPerPixel;
    bool compress = false;
    int32_t layout = 0;
    if (s.hasOptions) {
        depth = s.options.depth;
        compress = s.options.compress != 0;
        if (s.options.tag == WriteOptionsTag)
            layout = s.options.layout;
    }
    l.topDown = TopDownAsked(s);
    if (d.bitsPerPixel == 24) {
        l.fileBpp = depth == 16 || depth == 32 ? depth : 24;
        if (l.fileBpp == 16) {
            l.packing = layout == 1 ? Packing16::Rgb565 : layout == 2 ? Packing16::Rgb444 : Packing16::Rgb555;
            l.compression = layout == 1 || layout == 2 ? 3 : 0;
        }
    } else {
        const int32_t count = d.paletteCount;
        if (d.hasPalette == 0 || count > 16)
            l.fileBpp = 8;
        else if (count <= 2)
            l.fileBpp = depth == 8 ? 8 : depth == 4 ? 4 : 1;
        else
            l.fileBpp = depth == 8 ? 8 : 4;
        if (compress && !l.topDown)
            l.compression = l.fileBpp == 8 ? 1 : l.fileBpp == 4 ? 2 : 0;
    }
    l.stride = FileStride(l.fileBpp, d.width);
    return l;
}

// Bytes WriteRows reads from each input row on the layout's path.
int64_t InputRowBytes(const Layout &l, int32_t width)
{
    if (l.compression == 1)
        return width;
    if (l.compression == 2)
        return 2 * ((width + 1) / 2);
    switch (l.fileBpp) {
    case 1:
        return 8 * l.stride;
    case 4:
        return 2 * l.stride;
    case 16:
    case 32:
        return 3 * width;
    default:
        return l.stride;
    }
}

// The host's rows: one exact allocation, rows |pitch| apart, walked backwards for a negative
// pitch; every byte comes from the fuzz input's pixel bytes.
struct InputRows {
    uint8_t *area = nullptr;
    int64_t rowBytes = 0;
    int64_t pitch = 0;
    int32_t count = 0;

    InputRows(const Scenario &s, int64_t bytesPerRow) : rowBytes(bytesPerRow), count(s.rowsGiven)
    {
        const int64_t spacing = bytesPerRow + (s.pitchMode & 1 ? s.pitchExtra : 0);
        pitch = s.pitchMode & 2 ? -spacing : spacing;
        const int64_t size = count == 0 ? 1 : (count - 1) * spacing + bytesPerRow;
        area = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(size)));
        for (int64_t i = 0; i < size; ++i)
            area[i] = s.pixels.empty() ? 0 : s.pixels[static_cast<size_t>(i) % s.pixels.size()];
    }
    ~InputRows() { std::free(area); }
    InputRows(const InputRows &) = delete;
    InputRows &operator=(const InputRows &) = delete;

    const uint8_t *Row(int32_t r) const { return pitch >= 0 ? area + r * pitch : area + (count - 1 - r) * -pitch; }
};

// Nearest whole pixels per metre (halves away from zero), kept within int32; returned as the
// field's 32-bit pattern.
uint32_t PelsPerMeter(int32_t dpi)
{
    const int64_t hundredths = static_cast<int64_t>(dpi) * 3937;
    const int64_t nearest = (hundredths + (hundredths < 0 ? -50 : 50)) / 100;
    return static_cast<uint32_t>(static_cast<int32_t>(std::clamp<int64_t>(nearest, INT32_MIN, INT32_MAX)));
}

int32_t TableBytes(const Layout &l)
{
    if (l.fileBpp <= 8)
        return 4 << l.fileBpp;
    return l.compression == 3 ? 12 : 0;
}

// The pixel data follows the file header (14 bytes), the 40-byte info header and the table.
size_t PixelDataOffset(const Layout &l)
{
    return 54 + static_cast<size_t>(TableBytes(l));
}

int32_t StoredPaletteCount(const WriteDesc &d, const Layout &l)
{
    return d.hasPalette == 1 && l.fileBpp <= 8 && d.paletteCount >= 1 && d.paletteCount <= (1 << l.fileBpp)
               ? d.paletteCount
               : 0;
}

// The palette entry the file must hold at index i: the host's entry, or the grey level i, with
// the fourth byte 0.
PaletteEntry FilePaletteEntry(const WriteDesc &d, int i)
{
    if (d.hasPalette != 0)
        return StoredPaletteEntry(d.palette[i]);
    const uint8_t level = static_cast<uint8_t>(i);
    return {level, level, level, 0};
}

uint16_t Pack16(Packing16 packing, const uint8_t *bgr)
{
    const uint32_t b = bgr[0], g = bgr[1], r = bgr[2];
    switch (packing) {
    case Packing16::Rgb565:
        return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    case Packing16::Rgb444:
        return static_cast<uint16_t>((r >> 4) << 8 | (g >> 4) << 4 | b >> 4);
    default:
        return static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
    }
}

// The stored bytes of one uncompressed file row built from the host's input row: every bit
// beyond the row's pixels is 0.
std::vector<uint8_t> ExpectedFileRow(const Layout &l, int32_t width, const uint8_t *in)
{
    std::vector<uint8_t> row(static_cast<size_t>(l.stride), 0);
    switch (l.fileBpp) {
    case 1:
        for (int32_t x = 0; x < width; ++x)
            row[x / 8] |= static_cast<uint8_t>((in[x] & 1) << (7 - x % 8));
        break;
    case 4:
        for (int32_t x = 0; x < width; ++x)
            row[x / 2] |= static_cast<uint8_t>((in[x] & 15) << (x % 2 == 0 ? 4 : 0));
        break;
    case 16:
        for (int32_t x = 0; x < width; ++x) {
            const uint16_t v = Pack16(l.packing, in + 3 * x);
            row[2 * x] = static_cast<uint8_t>(v);
            row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        }
        break;
    case 32:
        for (int32_t x = 0; x < width; ++x)
            std::memcpy(&row[4 * x], in + 3 * x, 3);
        break;
    default:
        std::memcpy(row.data(), in, static_cast<size_t>(width) * (l.fileBpp / 8));
        break;
    }
    return row;
}

// Decodes the RLE pixel data the writer produced, which may hold only encoded runs, absolute
// runs, one end of line per row and one closing end of bitmap; rows of exactly `pixels` pixels
// each. An RLE4 count is odd only in the last record of a row of odd width, whose unused nibble
// (the low one of its last byte) is 0.
std::vector<std::vector<uint8_t>> DecodeWrittenRle(const std::vector<uint8_t> &file, size_t at, bool rle4,
                                                   int64_t pixels)
{
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint8_t> row;
    for (;;) {
        FUZZ_EXPECT(at + 2 <= file.size(), "RLE data ends without an end of bitmap");
        const uint8_t a = file[at], b = file[at + 1];
        at += 2;
        const auto expectEvenUnlessLast = [&](uint8_t count, uint8_t lastByte) {
            if (!rle4 || count % 2 == 0)
                return;
            FUZZ_EXPECT(static_cast<int64_t>(row.size()) == pixels && pixels % 2 != 0,
                        "odd RLE4 count %u before the row's end", count);
            FUZZ_EXPECT((lastByte & 15) == 0, "the unused nibble of an odd-width RLE4 row is %u", lastByte & 15);
        };
        if (a != 0) {
            for (int i = 0; i < a; ++i)
                row.push_back(rle4 ? (i % 2 == 0 ? b >> 4 : b & 15) : b);
            expectEvenUnlessLast(a, b);
        } else if (b == 0) {
            FUZZ_EXPECT(static_cast<int64_t>(row.size()) == pixels, "encoded row of %zu pixels, expected %lld",
                        row.size(), static_cast<long long>(pixels));
            rows.push_back(row);
            row.clear();
        } else if (b == 1) {
            FUZZ_EXPECT(row.empty() && at == file.size(), "end of bitmap inside a row or before the file's end");
            return rows;
        } else {
            FUZZ_EXPECT(b != 2, "the writer wrote a delta");
            const size_t bytes = rle4 ? (b + 1) / 2 : b;
            FUZZ_EXPECT(at + bytes + (bytes & 1) <= file.size(), "absolute run beyond the file");
            for (int i = 0; i < b; ++i)
                row.push_back(rle4 ? (i % 2 == 0 ? file[at + i / 2] >> 4 : file[at + i / 2] & 15) : file[at + i]);
            expectEvenUnlessLast(b, file[at + bytes - 1]);
            FUZZ_EXPECT((bytes & 1) == 0 || file[at + bytes] == 0, "padding byte %u", file[at + bytes]);
            at += bytes + (bytes & 1);
        }
    }
}

void CheckHeaders(const std::vector<uint8_t> &file, const Scenario &s, const Layout &l, int32_t xDpi, int32_t yDpi)
{
    const WriteDesc &d = s.desc;
    const size_t offBits = PixelDataOffset(l);
    FUZZ_EXPECT(file.size() >= offBits, "file of %zu bytes", file.size());
    FUZZ_EXPECT(file[0] == 'B' && file[1] == 'M', "signature");
    FUZZ_EXPECT(GetLe32(file, 2) == file.size(), "bfSize %u for a file of %zu bytes", GetLe32(file, 2), file.size());
    FUZZ_EXPECT(GetLe32(file, 6) == 0, "reserved fields");
    FUZZ_EXPECT(GetLe32(file, 10) == offBits, "bfOffBits %u, expected %zu", GetLe32(file, 10), offBits);
    FUZZ_EXPECT(GetLe32(file, 14) == 40, "biSize");
    FUZZ_EXPECT(static_cast<int32_t>(GetLe32(file, 18)) == d.width, "biWidth");
    const int32_t height = l.topDown ? -d.height : d.height;
    FUZZ_EXPECT(static_cast<int32_t>(GetLe32(file, 22)) == height, "biHeight %d, expected %d",
                static_cast<int32_t>(GetLe32(file, 22)), height);
    FUZZ_EXPECT(GetLe16(file, 26) == 1, "biPlanes");
    FUZZ_EXPECT(GetLe16(file, 28) == l.fileBpp, "biBitCount %u, expected %d", GetLe16(file, 28), l.fileBpp);
    FUZZ_EXPECT(GetLe32(file, 30) == static_cast<uint32_t>(l.compression), "biCompression %u, expected %d",
                GetLe32(file, 30), l.compression);
    FUZZ_EXPECT(GetLe32(file, 34) == file.size() - offBits, "biSizeImage %u for %zu bytes of pixel data",
                GetLe32(file, 34), file.size() - offBits);
    FUZZ_EXPECT(GetLe32(file, 38) == PelsPerMeter(xDpi) && GetLe32(file, 42) == PelsPerMeter(yDpi), "resolution");
    FUZZ_EXPECT(GetLe32(file, 46) == static_cast<uint32_t>(StoredPaletteCount(d, l)), "biClrUsed %u, expected %d",
                GetLe32(file, 46), StoredPaletteCount(d, l));
    FUZZ_EXPECT(GetLe32(file, 50) == 0, "biClrImportant");
    if (l.compression == 3) {
        const uint32_t masks565[3] = {0xF800, 0x07E0, 0x001F}, masks444[3] = {0x0F00, 0x00F0, 0x000F};
        const uint32_t *masks = l.packing == Packing16::Rgb565 ? masks565 : masks444;
        for (int i = 0; i < 3; ++i)
            FUZZ_EXPECT(GetLe32(file, 54 + 4 * i) == masks[i], "mask %d is 0x%x", i, GetLe32(file, 54 + 4 * i));
    } else if (l.fileBpp <= 8) {
        for (int i = 0; i < (1 << l.fileBpp); ++i) {
            const PaletteEntry e = FilePaletteEntry(d, i);
            FUZZ_EXPECT(std::memcmp(&file[54 + 4 * i], &e, 4) == 0, "palette entry %d", i);
        }
    }
}

// Rows beyond the height are not written.
int32_t RowsInFile(const Scenario &s, const InputRows &rows)
{
    return std::min(rows.count, s.desc.height);
}

void CheckPixelData(const std::vector<uint8_t> &file, const Scenario &s, const Layout &l, const InputRows &rows)
{
    const size_t offBits = PixelDataOffset(l);
    const int32_t width = s.desc.width;
    const int32_t written = RowsInFile(s, rows);
    if (l.compression == 1 || l.compression == 2) {
        const bool rle4 = l.compression == 2;
        const auto decoded = DecodeWrittenRle(file, offBits, rle4, width);
        FUZZ_EXPECT(static_cast<int32_t>(decoded.size()) == written, "%zu encoded rows for %d written", decoded.size(),
                    written);
        for (int32_t r = 0; r < written; ++r)
            for (int64_t x = 0; x < width; ++x)
                FUZZ_EXPECT(decoded[r][x] == (rle4 ? rows.Row(r)[x] & 15 : rows.Row(r)[x]), "encoded row %d pixel %lld",
                            r, static_cast<long long>(x));
        return;
    }
    FUZZ_EXPECT(file.size() == offBits + static_cast<size_t>(written * l.stride), "pixel data of %zu bytes",
                file.size() - offBits);
    for (int32_t r = 0; r < written; ++r) {
        const std::vector<uint8_t> expected = ExpectedFileRow(l, width, rows.Row(r));
        const size_t at = offBits + static_cast<size_t>(r * l.stride);
        const auto [a, b] = std::mismatch(expected.begin(), expected.end(), file.begin() + at);
        FUZZ_EXPECT(a == expected.end(), "file row %d byte %zu is %u, expected %u", r,
                    static_cast<size_t>(a - expected.begin()), *b, *a);
    }
}

// The host byte x of a row read back: the input reduced to what the file's depth keeps.
uint8_t ReadBackByte(const Layout &l, int32_t width, const uint8_t *in, int64_t x)
{
    // Whatever the host held beyond the row's pixels was written as 0.
    if (x >= static_cast<int64_t>(width) * (l.fileBpp >= 16 ? 3 : 1))
        return 0;
    if (l.compression == 1)
        return in[x];
    switch (l.fileBpp) {
    case 1:
        return in[x] & 1;
    case 4:
        return in[x] & 15;
    case 16: {
        const int channel = static_cast<int>(x % 3); // blue, green, red
        const uint8_t keep = l.packing == Packing16::Rgb444                   ? 0xF0
                             : l.packing == Packing16::Rgb565 && channel == 1 ? 0xFC
                                                                              : 0xF8;
        return in[x] & keep;
    }
    default:
        return in[x];
    }
}

struct Property {
    int32_t id;
    int32_t value;
};

int32_t BMP_STDCALL CollectProperty(int32_t id, int32_t, const int32_t *value, void *userData)
{
    static_cast<std::vector<Property> *>(userData)->push_back({id, *value});
    return 1;
}

int32_t DpiReadBack(uint32_t x, uint32_t y, bool wantX)
{
    if (x == 0 || y == 0)
        return 72;
    const int32_t stored = static_cast<int32_t>(wantX ? x : y);
    return static_cast<int32_t>((static_cast<int64_t>(stored) * 100 + 1969) / 3937);
}

void ReadBack(const std::vector<uint8_t> &file, const Scenario &s, const Layout &l, const InputRows &rows, int32_t xDpi,
              int32_t yDpi, std::vector<uint8_t> &transcript)
{
    const WriteDesc &d = s.desc;
    MemoryStream stream(file);
    PlugStruct *instance = GetPlugStruct(&stream.host, 0, 0);
    FUZZ_EXPECT(instance != nullptr, "no reading instance for the written file");
    const PlugTable &t = *BmpPlugTableOf(instance);
    ImageInfo info{};
    info.size = sizeof info;
    FUZZ_EXPECT(t.ReadHeader(instance, &info) == 1, "the written file's header is refused (status %d)",
                t.GetStatus(instance));
    FUZZ_EXPECT(info.width == d.width && info.height == d.height, "size %d x %d read back", info.width, info.height);
    FUZZ_EXPECT(info.bitsPerPixel == (l.fileBpp <= 8 ? 8 : 24), "bitsPerPixel %d", info.bitsPerPixel);
    FUZZ_EXPECT(info.isCompressed == (l.compression == 1 || l.compression == 2), "isCompressed");
    if (l.fileBpp <= 8) {
        const int32_t entries = 1 << l.fileBpp;
        const int32_t stored = StoredPaletteCount(d, l);
        FUZZ_EXPECT(info.paletteCount == (stored != 0 ? stored : entries), "paletteCount %d", info.paletteCount);
        for (int i = 0; i < entries; ++i) {
            const PaletteEntry e = FilePaletteEntry(d, i);
            FUZZ_EXPECT(std::memcmp(&info.palette[i], &e, 4) == 0, "palette entry %d read back", i);
        }
    }
    ReadParams params{};
    params.size = sizeof params;
    t.GetReadParams(instance, &params);
    FUZZ_EXPECT(params.rowOrder == (l.topDown ? RowOrderTopDown : RowOrderBottomUp), "rowOrder %d", params.rowOrder);
    std::vector<Property> properties;
    t.EnumProperties(instance, CollectProperty, &properties);
    const uint32_t xPels = PelsPerMeter(xDpi), yPels = PelsPerMeter(yDpi);
    FUZZ_EXPECT(properties.size() >= 2 && properties[0].value == DpiReadBack(xPels, yPels, true) &&
                    properties[1].value == DpiReadBack(xPels, yPels, false),
                "resolution read back");

    const ReadArea host{ReadPathOf(l.fileBpp, l.compression), l.stride, d.width, 0};
    ReadArea natural = host;
    natural.pitch = static_cast<uint32_t>(host.NaturalPitch());
    std::vector<uint8_t> row(static_cast<size_t>(natural.Promised()));
    for (int32_t r = 0; r < d.height; ++r) {
        uint8_t *at = row.data();
        FUZZ_EXPECT(t.ReadRows(instance, 1, &at, natural.pitch) == 1, "ReadRows");
        for (size_t x = 0; x < row.size(); ++x) {
            const uint8_t expected =
                r < rows.count ? ReadBackByte(l, d.width, rows.Row(r), static_cast<int64_t>(x)) : 0;
            FUZZ_EXPECT(row[x] == expected, "row %d byte %zu read back as %u, expected %u", r, x, row[x], expected);
        }
        transcript.insert(transcript.end(), row.begin(), row.end());
    }
    t.Release(instance);
}

struct Outcome {
    bool headerWritten = false;
    int32_t xDpi = 72;
    int32_t yDpi = 72;
};

void SetResolutions(PlugStruct *instance, const Scenario &s, Outcome &o)
{
    const PlugTable &t = *BmpPlugTableOf(instance);
    if (s.resolutionFlags & 1) {
        FUZZ_EXPECT(t.SetProperty(instance, PropertyXResolution, &s.xDpi, 0) == 1, "SetProperty x");
        o.xDpi = s.xDpi;
    }
    if (s.resolutionFlags & 2) {
        FUZZ_EXPECT(t.SetProperty(instance, PropertyYResolution, &s.yDpi, 0) == 1, "SetProperty y");
        o.yDpi = s.yDpi;
    }
    if (s.resolutionFlags & 16)
        FUZZ_EXPECT(t.SetProperty(instance, PropertyWidth, &s.xDpi, 0) == 0, "SetProperty of the width");
    std::vector<Property> properties;
    t.EnumProperties(instance, CollectProperty, &properties);
    FUZZ_EXPECT(properties.size() == 2 && properties[0].id == PropertyXResolution && properties[0].value == o.xDpi &&
                    properties[1].id == PropertyYResolution && properties[1].value == o.yDpi,
                "a writing instance reports its two resolutions");
}

// A host that began a file of another layout (compression and row order the other way) and
// wrote its header, then rewound and emptied its stream: the file it writes next must not show
// it, its row order included, nor must the work buffer left behind. Returns whether that header
// went out.
bool RehearseOtherLayout(PlugStruct *instance, const Scenario &s, MemoryStream &stream, uint8_t fill)
{
    const PlugTable &t = *BmpPlugTableOf(instance);
    WriteOptions options = s.options;
    options.compress = !options.compress;
    options.tag = WriteOptionsTag;
    options.topDown = TopDownAsked(s) ? 0 : 1;
    WriteDesc desc = s.desc;
    desc.options = &options;
    WriteParams params;
    std::memset(&params, fill, sizeof params);
    const bool headed = t.BeginWrite(instance, &desc, &params) == 1 && t.WriteHeader(instance) == 1;
    // The schedule starts again with the file that follows.
    stream.data.clear();
    stream.position = 0;
    stream.calls.clear();
    stream.writes = 0;
    return headed;
}

// Writes logged from call `from` on that returned anything but the count asked for.
int ShortWritesSince(const MemoryStream &stream, size_t from)
{
    int shortWrites = 0;
    for (const StreamCall &write : stream.CallsOf(StreamOp::Write, from))
        shortWrites += write.result != write.arg ? 1 : 0;
    return shortWrites;
}

// ReadHeader and ReadRows on a writing instance return 0, make no stream call, record nothing
// and write nothing into the host's record or rows; what the file holds afterwards shows that
// they changed nothing either.
void CallReadSlots(PlugStruct *instance, const MemoryStream &stream, uint8_t fill)
{
    const PlugTable &t = *BmpPlugTableOf(instance);
    const size_t calls = stream.calls.size();
    const int32_t status = t.GetStatus(instance);
    ImageInfo info;
    std::memset(&info, fill, sizeof info);
    info.size = sizeof info;
    uint8_t rows[64];
    std::memset(rows, fill, sizeof rows);
    uint8_t *first = rows;
    FUZZ_EXPECT(t.ReadHeader(instance, &info) == 0 && t.ReadRows(instance, 2, &first, 32) == 0,
                "a read slot of a writing instance succeeded");
    FUZZ_EXPECT(stream.calls.size() == calls, "a read slot of a writing instance called the stream");
    FUZZ_EXPECT(t.GetStatus(instance) == status, "a read slot of a writing instance recorded a status");
    const auto *infoBytes = reinterpret_cast<const uint8_t *>(&info);
    FUZZ_EXPECT(FirstByteOtherThan(infoBytes + 4, sizeof info - 4, fill) == sizeof info - 4 &&
                    FirstByteOtherThan(rows, sizeof rows, fill) == sizeof rows,
                "a read slot of a writing instance wrote into the host's memory");
}

bool ConfigureWrite(PlugStruct *instance, const Scenario &s, const Layout &l, uint8_t fill)
{
    const PlugTable &t = *BmpPlugTableOf(instance);
    if (s.resolutionFlags & 8) {
        const int32_t early = 300;
        t.SetProperty(instance, PropertyXResolution, &early, 0);
    }
    Scenario withOptions = s;
    withOptions.desc.options = s.hasOptions ? &s.options : nullptr;
    WriteParams params;
    std::memset(&params, fill, sizeof params);
    const int32_t begun = t.BeginWrite(instance, &withOptions.desc, &params);
    if (l.refused) {
        FUZZ_EXPECT(begun == 0 && t.GetStatus(instance) == StatusUnsupportedFormat,
                    "BeginWrite accepted %d-bit rows of width %d", s.desc.bitsPerPixel, s.desc.width);
        for (size_t i = 0; i < sizeof params; ++i)
            FUZZ_EXPECT(reinterpret_cast<uint8_t *>(&params)[i] == fill, "a refused BeginWrite wrote WriteParams");
        return false;
    }
    FUZZ_EXPECT(begun == 1, "BeginWrite refused (status %d)", t.GetStatus(instance));
    uint32_t host0;
    std::memset(&host0, fill, sizeof host0);
    FUZZ_EXPECT(static_cast<uint32_t>(params.host0) == host0 && params.host4 == 0 && params.host8 == 0 &&
                    params.host12 == 0 && params.host16 == 1 && params.host20 == 2 && params.host24 == 1,
                "WriteParams host fields");
    FUZZ_EXPECT(params.stride == l.stride, "stride %d, expected %lld for a %d-bit file", params.stride,
                static_cast<long long>(l.stride), l.fileBpp);
    return true;
}

// Rows go out only after the header, and no more than the height in all: WriteRows returns the
// rows it wrote, or 0 when a Write comes back short (the rows before it stay written).
void WriteAllRows(PlugStruct *instance, const Scenario &s, const InputRows &rows, bool headerWritten,
                  MemoryStream &stream, uint8_t fill)
{
    const PlugTable &t = *BmpPlugTableOf(instance);
    const uint8_t *none = nullptr;
    const size_t before = stream.data.size();
    FUZZ_EXPECT(t.WriteRows(instance, 0, &none, 0) == 0 &&
                    t.WriteRows(instance, -3, &none, 0) == (headerWritten ? -3 : 0) && stream.data.size() == before,
                "WriteRows of no rows");
    const int32_t perCall = s.rowsPerCall >= 240 ? std::max(rows.count, 1) : 1 + s.rowsPerCall % 8;
    int32_t written = 0;
    for (int32_t done = 0; done < rows.count;) {
        const int32_t n = std::min(perCall, rows.count - done);
        // The pointer to the first row of this call; rows follow at the host's pitch.
        const uint8_t *first = rows.Row(done);
        const size_t callsBefore = stream.calls.size();
        const int writesBefore = stream.writes;
        const int32_t result = t.WriteRows(instance, n, &first, static_cast<int32_t>(rows.pitch));
        const bool cutNow = ShortWritesSince(stream, callsBefore) != 0;
        const int32_t expected = headerWritten ? std::min(n, s.desc.height - written) : 0;
        FUZZ_EXPECT(result == expected || (result == 0 && cutNow), "WriteRows returned %d for %d rows, expected %d",
                    result, n, expected);
        if (result == 0 && cutNow)
            FUZZ_EXPECT(t.GetStatus(instance) == StatusWriteFailed, "a short Write records StatusWriteFailed");
        // One Write per row: the rows written are the Writes that went through.
        const int32_t writes = stream.writes - writesBefore;
        if (!cutNow)
            FUZZ_EXPECT(writes == expected, "%d Writes for %d rows", writes, expected);
        written += writes - (cutNow ? 1 : 0);
        if (s.readSlotsBetween && done == 0)
            CallReadSlots(instance, stream, fill);
        done += n;
    }
}

void Run(const Scenario &s, uint8_t fill, std::vector<uint8_t> &transcript)
{
    fakeheap::Reset(RunSettings(fill, s.failures));
    MemoryStream stream;
    stream.writeRule = FollowPlan(s.writePlan, false);
    if (s.streamlessFirst) {
        // Releasing it finishes no file: there is no stream to finish (its blocks must go all the same).
        PlugStruct *unused = GetPlugStruct(nullptr, 1, s.mode);
        if (unused != nullptr)
            BmpPlugTableOf(unused)->Release(unused);
    }
    PlugStruct *instance = GetPlugStruct(&stream.host, 1, s.mode);
    FUZZ_EXPECT(instance != nullptr || fakeheap::AnyFailure(), "no writing instance");
    if (instance == nullptr)
        return;
    const PlugTable &t = *BmpPlugTableOf(instance);
    if (s.rowsBeforeBegin) {
        const uint8_t row[4] = {1, 2, 3, 4};
        const uint8_t *first = row;
        FUZZ_EXPECT(t.WriteRows(instance, 1, &first, sizeof row) == 0 && stream.data.empty() && stream.writes == 0,
                    "WriteRows before BeginWrite returns 0 and writes nothing");
    }
    if (s.readSlotsFirst)
        CallReadSlots(instance, stream, fill);
    // Whether the header of the instance's current configuration went out: Release finishes
    // that file, and only that one. A refused BeginWrite keeps the configuration before it.
    bool headed = s.rehearsalFirst && RehearseOtherLayout(instance, s, stream, fill);
    const Layout l = ExpectLayout(s);
    Outcome o;
    if (ConfigureWrite(instance, s, l, fill)) {
        if (s.readSlotsBetween)
            CallReadSlots(instance, stream, fill);
        SetResolutions(instance, s, o);
        o.headerWritten = t.WriteHeader(instance) == 1;
        headed = o.headerWritten;
        const bool headerCut = ShortWritesSince(stream, 0) != 0;
        FUZZ_EXPECT(o.headerWritten || headerCut || fakeheap::AnyFailure(), "WriteHeader failed");
        if (!o.headerWritten && !headerCut)
            FUZZ_EXPECT(stream.data.size() == PixelDataOffset(l) &&
                            stream.position == static_cast<int64_t>(stream.data.size()),
                        "a row buffer the platform refused left %zu bytes of a %zu-byte header", stream.data.size(),
                        PixelDataOffset(l));
        if (s.readSlotsBetween)
            CallReadSlots(instance, stream, fill);
    }
    const InputRows rows(s, l.refused ? 1 : InputRowBytes(l, s.desc.width));
    if (!l.refused)
        WriteAllRows(instance, s, rows, o.headerWritten, stream, fill);

    const size_t callsBefore = stream.calls.size();
    const std::vector<uint8_t> unfinished = stream.data;
    if (s.failingSeek != 0)
        stream.seekRule =
            FailSeek(stream.seeks + s.failingSeek, s.failingSeek == 2 ? SeekFailure::Elsewhere : SeekFailure::Error);
    t.Release(instance);
    fakeheap::ExpectNoBlocks();
    transcript = stream.data;
    if (!headed) {
        FUZZ_EXPECT(stream.calls.size() == callsBefore && stream.data == unfinished,
                    "Release of a writer whose header did not go out called the stream");
        return;
    }
    if (stream.SeekMissedSince(callsBefore)) {
        const StreamCall &failed = stream.calls.back();
        FUZZ_EXPECT(failed.op == StreamOp::Seek && failed.result != failed.at,
                    "the finish wrote after a Seek to %lld returned %d", static_cast<long long>(failed.at),
                    failed.result);
        return;
    }
    if (l.refused)
        return;
    if (ShortWritesSince(stream, callsBefore) == 0) {
        const size_t offBits = PixelDataOffset(l);
        FUZZ_EXPECT(GetLe32(stream.data, 2) == stream.data.size() &&
                        GetLe32(stream.data, 34) == stream.data.size() - offBits,
                    "the finish stored bfSize %u and biSizeImage %u for a file of %zu bytes", GetLe32(stream.data, 2),
                    GetLe32(stream.data, 34), stream.data.size());
    }
    if (ShortWritesSince(stream, 0) != 0 || fakeheap::AnyFailure())
        return;

    CheckHeaders(stream.data, s, l, o.xDpi, o.yDpi);
    CheckPixelData(stream.data, s, l, rows);
    fakeheap::Reset(RunSettings(fill, 0));
    ReadBack(stream.data, s, l, rows, o.xDpi, o.yDpi, transcript);
    fakeheap::ExpectNoBlocks();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ExpectIndependentOfFreshMemory(ParseScenario(data, size), data, size, Run, "the file");
    return 0;
}
