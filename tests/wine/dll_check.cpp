// A host's-eye check of the built plug-in: loads the shipped library (bmpplug.dll with
// LoadLibrary on Windows, libbmpplug.so with dlopen on Linux), finds its two exports, and drives
// instances through the function table only, with the calling conventions a host uses: reads
// bitmaps of many layouts built here, writes bitmaps of many layouts into memory and reads them
// back. Everything it learns goes into the output directory named on the command line (the
// written files and a text dump of every row read), so the Windows and Linux runs can be
// compared byte for byte. Exits with 1 on any failed call or inconsistency.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "bmp_builder.h"
#include "bmpplug.h"
#include "memory_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;
using RowList = std::vector<Bytes>;

// ---------------------------------------------------------------------------------------------
// Reporting

int failures = 0;

std::string Format(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

bool Check(bool ok, const std::string &what)
{
    if (!ok) {
        std::fprintf(stderr, "FAIL: %s\n", what.c_str());
        ++failures;
    }
    return ok;
}

bool CheckEqual(int64_t actual, int64_t expected, const std::string &what)
{
    return Check(actual == expected,
                 Format("%s: %lld, expected %lld", what.c_str(), static_cast<long long>(actual),
                        static_cast<long long>(expected)));
}

std::string Hex(const uint8_t *bytes, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += Format(i == 0 ? "%02x" : " %02x", bytes[i]);
    return text;
}

// A text file of the output directory, written in binary so line ends match on every system.
struct TextFile {
    std::string text;
    void Line(const std::string &line) { text += line + "\n"; }
};

std::string outputDirectory;

void SaveFile(const std::string &name, const void *data, size_t size)
{
    const std::string path = outputDirectory + "/" + name;
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!Check(file != nullptr, "cannot create " + path))
        return;
    Check(std::fwrite(data, 1, size, file) == size, "cannot write " + path);
    Check(std::fclose(file) == 0, "cannot close " + path);
}

void SaveText(const std::string &name, const TextFile &file)
{
    SaveFile(name, file.text.data(), file.text.size());
}

// ---------------------------------------------------------------------------------------------
// Loading the plug-in

struct PlugIn {
    GetPlugInfoFn getPlugInfo = nullptr;
    GetPlugStructFn getPlugStruct = nullptr;
};

#if defined(_WIN32)

std::string ExecutableDirectory()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string full(path, length);
    return full.substr(0, full.find_last_of("\\/"));
}

template <typename Fn>
Fn ExportOf(HMODULE module, const char *name, WORD ordinal)
{
    const FARPROC byName = GetProcAddress(module, name);
    const FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
    Check(byName != nullptr, Format("%s not exported by name", name));
    Check(byOrdinal != nullptr, Format("nothing exported at ordinal %u", ordinal));
    Check(byName == byOrdinal, Format("%s by name and ordinal %u differ", name, ordinal));
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(byName));
}

HMODULE module = nullptr;

bool LoadPlugIn(PlugIn *plugIn)
{
    // The plug-in's own import, kroPltfm.dll, lies beside it in the application directory.
    const std::string path = ExecutableDirectory() + "\\bmpplug.dll";
    module = LoadLibraryA(path.c_str());
    if (!Check(module != nullptr, Format("LoadLibrary %s: error %lu", path.c_str(), GetLastError())))
        return false;
    plugIn->getPlugInfo = ExportOf<GetPlugInfoFn>(module, "GetPlugInfo", 1);
    plugIn->getPlugStruct = ExportOf<GetPlugStructFn>(module, "GetPlugStruct", 2);
    Check(GetProcAddress(module, MAKEINTRESOURCEA(3)) == nullptr, "an export at ordinal 3");
    return plugIn->getPlugInfo != nullptr && plugIn->getPlugStruct != nullptr;
}

void UnloadPlugIn()
{
    Check(FreeLibrary(module) != 0, "FreeLibrary failed");
}

void MakeDirectory(const std::string &path)
{
    CreateDirectoryA(path.c_str(), nullptr); // an existing directory is fine
}

#else

std::string ExecutableDirectory()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string full(path, length > 0 ? static_cast<size_t>(length) : 0);
    return full.substr(0, full.find_last_of('/'));
}

void *module = nullptr;

template <typename Fn>
Fn ExportOf(const char *name)
{
    void *symbol = dlsym(module, name);
    Check(symbol != nullptr, Format("%s not exported", name));
    return reinterpret_cast<Fn>(symbol);
}

bool LoadPlugIn(PlugIn *plugIn)
{
    // The plug-in finds the stand-in platform library beside it through its $ORIGIN run path.
    const std::string path = ExecutableDirectory() + "/libbmpplug.so";
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Check(module != nullptr, Format("dlopen %s: %s", path.c_str(), dlerror())))
        return false;
    plugIn->getPlugInfo = ExportOf<GetPlugInfoFn>("GetPlugInfo");
    plugIn->getPlugStruct = ExportOf<GetPlugStructFn>("GetPlugStruct");
    return plugIn->getPlugInfo != nullptr && plugIn->getPlugStruct != nullptr;
}

void UnloadPlugIn()
{
    Check(dlclose(module) == 0, "dlclose failed");
}

void MakeDirectory(const std::string &path)
{
    mkdir(path.c_str(), 0777); // an existing directory is fine
}

#endif

const PlugTable &TableOf(PlugStruct *instance)
{
    return *PlugTableOf(instance);
}

// ---------------------------------------------------------------------------------------------
// Properties through the host's callback

struct Property {
    int32_t id;
    int32_t size;
    int32_t value;
};

struct PropertySink {
    std::vector<Property> properties;
};

int32_t BMP_STDCALL CollectProperty(int32_t id, int32_t size, const int32_t *value, void *userData)
{
    auto *sink = static_cast<PropertySink *>(userData);
    sink->properties.push_back({id, size, *value});
    return 1;
}

std::vector<Property> EnumerateProperties(PlugStruct *instance)
{
    PropertySink sink;
    TableOf(instance).EnumProperties(instance, CollectProperty, &sink);
    return sink.properties;
}

std::string Describe(const std::vector<Property> &properties)
{
    std::string text;
    for (const Property &p : properties)
        text += Format("%s%d/%d=%d", text.empty() ? "" : " ", p.id, p.size, p.value);
    return text;
}

// ---------------------------------------------------------------------------------------------
// The descriptor, instance creation, status codes and release

std::u16string Utf16(const uint16_t *units)
{
    std::u16string text;
    for (int i = 0; i < 260 && units[i] != 0; ++i)
        text.push_back(static_cast<char16_t>(units[i]));
    return text;
}

void CheckPlugInfo(const PlugIn &plugIn, TextFile &log)
{
    PlugInfo info;
    std::memset(&info, 0x77, sizeof info);
    info.size = sizeof info;
    CheckEqual(plugIn.getPlugInfo(&info), 1, "GetPlugInfo");
    CheckEqual(info.size, 1080, "PlugInfo size");
    const int32_t words[9] = {1, 2, 0, 1, 1, 0, 1, 0, 0};
    Check(std::memcmp(info.host4, words, sizeof words) == 0, "PlugInfo words");
    Check(Utf16(info.filterName) == u"BMP(*.BMP;*.RLE;*.DIB)", "PlugInfo filter name");
    Check(Utf16(info.filterPattern) == u"*.BMP;*.RLE;*.DIB", "PlugInfo filter pattern");
    log.Line("PlugInfo " + Hex(reinterpret_cast<const uint8_t *>(&info), 40));

    // A host that knows only the first 40 bytes gets exactly those.
    Bytes small(1080, 0x55);
    PutLe32(small, 0, 40);
    CheckEqual(plugIn.getPlugInfo(reinterpret_cast<PlugInfo *>(small.data())), 1, "GetPlugInfo of 40 bytes");
    CheckEqual(GetLe32(small, 0), 1080, "size after a 40-byte copy");
    CheckEqual(small[40], 0x55, "byte 40 after a 40-byte copy");
    CheckEqual(plugIn.getPlugInfo(nullptr), 0, "GetPlugInfo(null)");
}

Bytes SignatureOnly()
{
    Bytes bytes(14, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    return bytes;
}

void CheckInstances(const PlugIn &plugIn, TextFile &log)
{
    MemoryStream reading(SignatureOnly());
    PlugStruct *reader = plugIn.getPlugStruct(reading.Stream(), 0, 0);
    if (Check(reader != nullptr, "GetPlugStruct for reading")) {
        CheckEqual(reading.position, 14, "stream position after the probe");
        const PlugTable &table = TableOf(reader);
        const void *const *slots = reinterpret_cast<const void *const *>(&table);
        for (int slot = 1; slot < 16; slot += 2)
            Check(slots[slot] == nullptr, Format("slot %d is not null", slot));
        CheckEqual(table.GetStatus(reader), StatusUnspecified, "GetStatus of a fresh reader");
        CheckEqual(table.GetStatus(reader), StatusUnspecified, "GetStatus again");
        log.Line("reader properties " + Describe(EnumerateProperties(reader)));
        PixelFormat formats[4];
        std::memset(formats, 0x5A, sizeof formats);
        CheckEqual(table.GetPixelFormats(0, formats), 3, "GetPixelFormats(0)");
        CheckEqual(formats[0].colorType, 0x5A5A5A5A, "GetPixelFormats(0) wrote");
        CheckEqual(table.GetPixelFormats(-1, formats), 3, "GetPixelFormats(-1)");
        log.Line("pixel formats " + Hex(reinterpret_cast<const uint8_t *>(formats), sizeof formats));
        table.Release(nullptr);
        table.Release(reader);
    }

    PlugStruct *writer = plugIn.getPlugStruct(nullptr, 1, 2);
    if (Check(writer != nullptr, "GetPlugStruct for writing without a stream")) {
        CheckEqual(TableOf(writer).GetStatus(writer), StatusUnspecified, "GetStatus of a fresh writer");
        log.Line("writer properties " + Describe(EnumerateProperties(writer)));
        TableOf(writer).Release(writer);
    }

    MemoryStream swapped(SignatureOnly());
    std::swap(swapped.data[0], swapped.data[1]);
    MemoryStream tooShort(SignatureOnly());
    tooShort.data.pop_back();
    MemoryStream good(SignatureOnly());
    Check(plugIn.getPlugStruct(swapped.Stream(), 0, 0) == nullptr, "a stream starting with MB is accepted");
    Check(plugIn.getPlugStruct(tooShort.Stream(), 0, 0) == nullptr, "a 13-byte stream is accepted");
    Check(plugIn.getPlugStruct(good.Stream(), 0, 1) == nullptr, "mode 1 is accepted");
    CheckEqual(good.position, 0, "stream moved by a refused mode");
}

// ---------------------------------------------------------------------------------------------
// Bitmap files built here

// Palette entries as the test palette has them, each with a fourth byte of its own, which the
// reader passes on as stored.
Bytes PaletteWithFourthBytes(int entries)
{
    Bytes palette = TestPalette(entries);
    for (int i = 0; i < entries; ++i)
        palette[4 * i + 3] = static_cast<uint8_t>(i & 3);
    return palette;
}

// Palette indices of an image: runs on the left half, varied values on the right.
RowList IndexImage(int32_t width, int32_t height, int levels)
{
    RowList rows(static_cast<size_t>(height), Bytes(static_cast<size_t>(width)));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            rows[y][x] = static_cast<uint8_t>(x < width / 2 ? (y * 5 + x / 3) % levels : (x * 7 + y * 3) % levels);
    return rows;
}

// Blue, green, red pixels of an image, every channel value different from its neighbours'.
RowList RgbImage(int32_t width, int32_t height)
{
    RowList rows(static_cast<size_t>(height), Bytes(static_cast<size_t>(3 * width)));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            rows[y][3 * x] = static_cast<uint8_t>(x * 37 + y * 11);
            rows[y][3 * x + 1] = static_cast<uint8_t>(x * 53 + y * 97 + 1);
            rows[y][3 * x + 2] = static_cast<uint8_t>(255 - x * 19 - y * 41);
        }
    return rows;
}

// Packs indices of `bits` bits each, the leftmost pixel in the high bits, padded to the stride.
Bytes PackIndexRows(const RowList &rows, int bits)
{
    Bytes out;
    for (const Bytes &row : rows) {
        Bytes packed(static_cast<size_t>(StrideOf(bits, static_cast<int32_t>(row.size()))), 0);
        for (size_t x = 0; x < row.size(); ++x) {
            const size_t bit = x * bits;
            packed[bit / 8] |= static_cast<uint8_t>(row[x] << (8 - bits - bit % 8));
        }
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Reading through the plug-in

struct ReadResult {
    bool ok = false;
    ImageInfo info{};
    ReadParams params{};
    std::vector<Property> properties;
    RowList rows; // the pixels of each row, in the order the file stores them
};

// Reads every row as a host would: rows of the size GetReadParams asks for (for 24-bit rows
// also a multiple of 3 bytes, so pixels continue row after row), one row in the first call and
// all the others in a second.
ReadResult ReadThrough(const PlugIn &plugIn, const Bytes &bytes, const std::string &what)
{
    ReadResult result;
    MemoryStream file(bytes);
    PlugStruct *instance = plugIn.getPlugStruct(file.Stream(), 0, 0);
    if (!Check(instance != nullptr, what + ": GetPlugStruct"))
        return result;
    const PlugTable &table = TableOf(instance);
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
        if (result.info.bitsPerPixel == 24)
            pitch = (pitch + 11) / 12 * 12;
        constexpr size_t kGuard = 64;
        Bytes host(static_cast<size_t>(height) * pitch + kGuard, 0xCC);
        uint8_t *first = host.data();
        uint8_t *second = host.data() + pitch;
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
    for (size_t y = 0; y < read.rows.size(); ++y)
        dump.Line(Format("row %3zu: ", y) + Hex(read.rows[y].data(), read.rows[y].size()));
    SaveText(name, dump);
}

struct Expected {
    int32_t colorType;
    int32_t paletteCount; // 0 for RGB rows
    Bytes palette;        // the first paletteCount entries, 4 bytes each
    int32_t isCompressed;
    int32_t rowOrder;
    int32_t xDpi;
    int32_t yDpi;
    int32_t width;
    int32_t height;
    RowList rows;
};

void CheckRead(const ReadResult &read, const Expected &expected, const std::string &what)
{
    const ImageInfo &info = read.info;
    const bool indexed = expected.colorType == ColorIndexed;
    CheckEqual(info.colorType, expected.colorType, what + ": colorType");
    CheckEqual(info.bitsPerPixel, indexed ? 8 : 24, what + ": bitsPerPixel");
    CheckEqual(info.hasPalette, indexed ? 1 : 0, what + ": hasPalette");
    CheckEqual(info.paletteCount, expected.paletteCount, what + ": paletteCount");
    CheckEqual(info.width, expected.width, what + ": width");
    CheckEqual(info.height, expected.height, what + ": height");
    CheckEqual(info.isCompressed, expected.isCompressed, what + ": isCompressed");
    const Bytes words = Bytes(reinterpret_cast<const uint8_t *>(&info) + 4, reinterpret_cast<const uint8_t *>(&info) + 20);
    Check(words == Bytes(16, 0) && info.host28 == 0 && info.host40 == 0 && info.host1076 == 0,
          what + ": host-defined words of the image record are not 0");
    Check(expected.palette.size() <= sizeof info.palette &&
              std::equal(expected.palette.begin(), expected.palette.end(), &info.palette[0].blue),
          what + ": palette");
    CheckEqual(read.params.size, 1604, what + ": params size");
    CheckEqual(read.params.width, expected.width, what + ": params width");
    CheckEqual(read.params.height, expected.height, what + ": params height");
    CheckEqual(read.params.rowSize, StrideOf(indexed ? 8 : 24, expected.width) + 32, what + ": rowSize");
    CheckEqual(read.params.rowOrder, expected.rowOrder, what + ": rowOrder");
    std::vector<Property> properties = {{PropertyXResolution, 4, expected.xDpi}, {PropertyYResolution, 4, expected.yDpi}};
    if (expected.width != 0 && expected.height != 0) {
        properties.push_back({PropertyWidth, 4, expected.width});
        properties.push_back({PropertyHeight, 4, expected.height});
    }
    Check(Describe(read.properties) == Describe(properties),
          what + ": properties " + Describe(read.properties) + ", expected " + Describe(properties));
    CheckEqual(static_cast<int64_t>(read.rows.size()), static_cast<int64_t>(expected.rows.size()), what + ": rows");
    for (size_t y = 0; y < read.rows.size() && y < expected.rows.size(); ++y)
        Check(read.rows[y] == expected.rows[y], Format("%s: row %zu is %s, expected %s", what.c_str(), y,
                                                       Hex(read.rows[y].data(), read.rows[y].size()).c_str(),
                                                       Hex(expected.rows[y].data(), expected.rows[y].size()).c_str()));
}

// ---------------------------------------------------------------------------------------------
// Files to read, one per layout

struct ReadCase {
    std::string name;
    Bytes file;
    Expected expected;
};

constexpr int32_t kPelsFor96Dpi = 3780; // (96 x 3937 + 50) div 100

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
    const Bytes palette(recipe.palette.begin(), recipe.palette.begin() + 4 * count);
    return {name, BuildBmp(recipe), {ColorIndexed, count, palette, 0, 2, 96, 96, width, height, indices}};
}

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

// RLE8, width 8: a run, an absolute run with its padding byte and another run; an absolute
// run of even length and a run; a short row ended early; then the end of the bitmap.
ReadCase Rle8Case()
{
    BmpRecipe recipe;
    recipe.width = 8;
    recipe.height = 4;
    recipe.bitCount = 8;
    recipe.compression = 1;
    recipe.palette = PaletteWithFourthBytes(256);
    recipe.pixels = {3, 5, 0, 3, 1, 2, 3, 0xEE, 2, 9, 0, 0,
                   0, 4, 10, 11, 12, 13, 4, 7, 0, 0,
                   2, 4, 0, 0,
                   0, 1};
    const RowList rows = {{5, 5, 5, 1, 2, 3, 9, 9}, {10, 11, 12, 13, 7, 7, 7, 7}, {4, 4, 0, 0, 0, 0, 0, 0},
                          Bytes(8, 0)};
    return {"rle8", BuildBmp(recipe), {ColorIndexed, 256, recipe.palette, 1, 2, 72, 72, 8, 4, rows}};
}

// RLE4, width 9: a delta within the row, a padded absolute run, a delta to the next row that
// leaves pixels of the following row pending, and the end of the bitmap.
ReadCase Rle4Case()
{
    BmpRecipe recipe;
    recipe.width = 9;
    recipe.height = 5;
    recipe.bitCount = 4;
    recipe.compression = 2;
    recipe.clrUsed = 16;
    recipe.palette = PaletteWithFourthBytes(16);
    recipe.pixels = {2, 0x12, 0, 2, 3, 0, 4, 0x34, 0, 0,
                   0, 5, 0x34, 0x56, 0x70, 0xEE, 4, 0xAB, 0, 0,
                   2, 0xCD, 0, 2, 3, 1,
                   4, 0xEF, 0, 0,
                   0, 1};
    const RowList rows = {{1, 2, 0, 0, 0, 3, 4, 3, 4},
                          {3, 4, 5, 6, 7, 10, 11, 10, 11},
                          {12, 13, 0, 0, 0, 0, 0, 0, 0},
                          {0, 0, 0, 0, 0, 14, 15, 14, 15},
                          Bytes(9, 0)};
    return {"rle4", BuildBmp(recipe), {ColorIndexed, 16, recipe.palette, 1, 2, 72, 72, 9, 5, rows}};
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
            Rle4Case(),
            Rgb565Case(),
            Rgb24TopDownCase(),
            Rgb32Case(),
            CoreHeaderCase()};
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

// ---------------------------------------------------------------------------------------------
// Writing through the plug-in

struct WriteCase {
    std::string name;
    int32_t inputBits;      // 8: palette indices or grey levels; 24: blue, green, red
    int32_t paletteCount;   // 8-bit input with a palette; 0 means grey levels
    int32_t width;
    int32_t height;
    bool withOptions;
    WriteOptions options;
    int32_t xDpi;           // 0 keeps the 72 BeginWrite sets
    int32_t yDpi;
    // The file expected
    int32_t fileBpp;
    int32_t compression;
    std::vector<uint32_t> masks; // stored behind the info header
    int channelBits[3];     // blue, green, red bits kept by a 16-bit layout; 8 elsewhere
};

WriteOptions Options(int32_t depth, int32_t compress, int32_t topDown, int32_t layout)
{
    return {WriteOptionsTag, depth, compress, topDown, layout};
}

std::vector<WriteCase> WriteCases()
{
    const WriteOptions none{};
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
                const int drop = 8 - c.channelBits[i % 3];
                row[i] = static_cast<uint8_t>(row[i] >> drop << drop);
            }
    return rows;
}

Bytes GreyRamp()
{
    Bytes ramp;
    for (int i = 0; i < 256; ++i)
        ramp.insert(ramp.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0});
    return ramp;
}

Expected ReadBackExpectation(const WriteCase &c, const WriteDesc &desc, const RowList &source)
{
    Expected e{};
    const bool topDown = c.withOptions && c.options.topDown != 0;
    e.colorType = c.fileBpp <= 8 ? ColorIndexed : ColorRgb;
    if (c.fileBpp <= 8) {
        const int32_t entries = 1 << c.fileBpp;
        e.paletteCount = c.paletteCount >= 1 && c.paletteCount <= entries ? c.paletteCount : entries;
        e.palette = desc.hasPalette ? Bytes(&desc.palette[0].blue, &desc.palette[0].blue + 4 * e.paletteCount)
                                    : GreyRamp();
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
    std::memset(&params, 0xCC, sizeof params);
    bool ok = Check(table.BeginWrite(instance, &desc, &params) == 1, what + ": BeginWrite");
    const int32_t stride = StrideOf(c.fileBpp, c.width);
    CheckEqual(params.stride, stride, what + ": stride");
    CheckEqual(static_cast<uint32_t>(params.host0), 0xCCCCCCCCu, what + ": first WriteParams word touched");
    const int32_t words[6] = {0, 0, 0, 1, 2, 1};
    Check(std::memcmp(&params.host4, words, sizeof words) == 0, what + ": WriteParams words");
    if (c.xDpi != 0)
        ok = Check(table.SetProperty(instance, PropertyXResolution, &c.xDpi, 0) == 1, what + ": SetProperty x") && ok;
    if (c.yDpi != 0)
        ok = Check(table.SetProperty(instance, PropertyYResolution, &c.yDpi, 0) == 1, what + ": SetProperty y") && ok;
    ok = Check(table.WriteHeader(instance) == 1, what + ": WriteHeader") && ok;

    const int32_t pitch = 8 * stride;
    Bytes host(static_cast<size_t>(pitch) * c.height, 0);
    for (int32_t y = 0; y < c.height; ++y)
        std::memcpy(host.data() + static_cast<size_t>(y) * pitch, source[y].data(), source[y].size());
    const uint8_t *first = host.data();
    const uint8_t *rest = host.data() + pitch;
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
    const uint32_t tableBytes = c.fileBpp <= 8 ? 4u << c.fileBpp : c.compression == 3 ? 12 : 0;
    const uint32_t offBits = 54 + tableBytes;
    const bool rle = c.compression == 1 || c.compression == 2;
    const uint32_t clrUsed =
        c.fileBpp <= 8 && c.paletteCount >= 1 && c.paletteCount <= (1 << c.fileBpp) ? c.paletteCount : 0;
    if (!Check(file.size() > offBits && file[0] == 'B' && file[1] == 'M', what + ": no bitmap signature"))
        return;
    CheckEqual(GetLe32(file, 2), file.size(), what + ": bfSize");
    CheckEqual(GetLe32(file, 10), offBits, what + ": bfOffBits");
    CheckEqual(GetLe32(file, 14), 40, what + ": biSize");
    CheckEqual(static_cast<int32_t>(GetLe32(file, 18)), c.width, what + ": biWidth");
    CheckEqual(static_cast<int32_t>(GetLe32(file, 22)), topDown ? -c.height : c.height, what + ": biHeight");
    CheckEqual(GetLe32(file, 26), 1u | static_cast<uint32_t>(c.fileBpp) << 16, what + ": biPlanes and biBitCount");
    CheckEqual(GetLe32(file, 30), c.compression, what + ": biCompression");
    CheckEqual(GetLe32(file, 34), file.size() - offBits, what + ": biSizeImage");
    if (!rle)
        CheckEqual(GetLe32(file, 34), static_cast<int64_t>(StrideOf(c.fileBpp, c.width)) * c.height,
                   what + ": biSizeImage of full rows");
    CheckEqual(GetLe32(file, 46), clrUsed, what + ": biClrUsed");
    for (size_t i = 0; i < c.masks.size(); ++i)
        CheckEqual(GetLe32(file, 54 + 4 * i), c.masks[i], what + Format(": mask %zu", i));
    if (rle)
        Check(file.size() >= 4 && file[file.size() - 4] == 0 && file[file.size() - 3] == 0 &&
                  file[file.size() - 2] == 0 && file[file.size() - 1] == 1,
              what + ": does not end with an end of line and the end of the bitmap");
}

void CheckWrites(const PlugIn &plugIn)
{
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

// ---------------------------------------------------------------------------------------------
// Calling conventions, seen from the stack. A function that leaves its arguments on the stack
// where the host expects them gone (or removes them twice) goes unnoticed by a caller that
// restores the stack from its frame pointer, so the bytes removed are measured directly.

// Calls `function` as a host calls a standard-convention function: the arguments pushed last
// to first, from a stack aligned to 16 bytes. Returns its result and, in *removed, the bytes
// of arguments the function took off the stack.
uint32_t CallMeasuringStack(const void *function, std::initializer_list<uint32_t> arguments, int32_t *removed)
{
    const std::vector<uint32_t> args(arguments);
    uint32_t result;
    uint32_t count = static_cast<uint32_t>(args.size());
    const uint32_t *last = args.data();
    asm volatile("movl %%esp, %%esi\n\t"       // the caller's stack, restored at the end
                 "leal (,%%ecx,4), %%eax\n\t"  // aligned once the arguments are pushed
                 "subl %%eax, %%esp\n\t"
                 "andl $-16, %%esp\n\t"
                 "addl %%eax, %%esp\n\t"
                 "jecxz 2f\n"
                 "1:\n\t"
                 "pushl -4(%%edi,%%ecx,4)\n\t"
                 "loop 1b\n"
                 "2:\n\t"
                 "movl %%esp, %%edi\n\t"
                 "call *%%ebx\n\t"
                 "movl %%esp, %%ecx\n\t"
                 "subl %%edi, %%ecx\n\t"
                 "movl %%esi, %%esp\n\t"
                 : "=a"(result), "+c"(count), "+D"(last)
                 : "b"(function)
                 : "edx", "esi", "memory", "cc");
    *removed = static_cast<int32_t>(count);
    return result;
}

template <typename Fn>
const void *Code(Fn function)
{
    return reinterpret_cast<const void *>(function);
}

uint32_t Word(const void *pointer)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// Calls a slot or export and checks that it removed all of its arguments.
uint32_t CallStandard(const void *function, std::initializer_list<uint32_t> arguments, const char *name)
{
    int32_t removed = 0;
    const uint32_t result = CallMeasuringStack(function, arguments, &removed);
    CheckEqual(removed, static_cast<int64_t>(4 * arguments.size()), Format("argument bytes %s removed", name));
    return result;
}

void MeasureReadingCalls(const PlugIn &plugIn)
{
    PlugInfo info{};
    info.size = sizeof info;
    CheckEqual(CallStandard(Code(plugIn.getPlugInfo), {Word(&info)}, "GetPlugInfo"), 1, "GetPlugInfo result");

    BmpRecipe recipe;
    recipe.width = 3;
    recipe.height = 2;
    recipe.bitCount = 4;
    recipe.palette = TestPalette(16);
    recipe.pixels = Bytes(8, 0x12);
    MemoryStream reading(BuildBmp(recipe));
    auto *reader = reinterpret_cast<PlugStruct *>(
        CallStandard(Code(plugIn.getPlugStruct), {Word(reading.Stream()), 0, 0}, "GetPlugStruct"));
    if (!Check(reader != nullptr, "GetPlugStruct measured"))
        return;
    const PlugTable &table = TableOf(reader);
    ImageInfo image{};
    image.size = sizeof image;
    CheckEqual(CallStandard(Code(table.ReadHeader), {Word(reader), Word(&image)}, "ReadHeader"), 1, "ReadHeader");
    ReadParams params{};
    params.size = sizeof params;
    CheckEqual(CallStandard(Code(table.GetReadParams), {Word(reader), Word(&params)}, "GetReadParams"), 1,
               "GetReadParams");
    PropertySink sink;
    CallStandard(Code(table.EnumProperties), {Word(reader), Word(Code(CollectProperty)), Word(&sink)},
                 "EnumProperties");
    CheckEqual(static_cast<int64_t>(sink.properties.size()), 4, "properties reported");
    const int32_t dpi = 200;
    CheckEqual(CallStandard(Code(table.SetProperty), {Word(reader), PropertyXResolution, Word(&dpi), 0}, "SetProperty"),
               1, "SetProperty");
    Bytes rows(2 * 64, 0);
    uint8_t *first = rows.data();
    CheckEqual(CallStandard(Code(table.ReadRows), {Word(reader), 2, Word(&first), 64}, "ReadRows"), 2, "ReadRows");
    CheckEqual(rows[64], 1, "second row's first pixel");
    CheckEqual(CallStandard(Code(table.GetPixelFormats), {0, 0}, "GetPixelFormats"), 3, "GetPixelFormats");
    CheckEqual(static_cast<int32_t>(CallStandard(Code(table.GetStatus), {Word(reader)}, "GetStatus")),
               StatusUnspecified, "GetStatus");
    CallStandard(Code(table.Release), {Word(reader)}, "Release of a reader");
}

void MeasureWritingCalls(const PlugIn &plugIn, TextFile &log)
{
    MemoryStream writing;
    auto *writer = reinterpret_cast<PlugStruct *>(
        CallStandard(Code(plugIn.getPlugStruct), {Word(writing.Stream()), 1, 0}, "GetPlugStruct"));
    if (!Check(writer != nullptr, "GetPlugStruct measured for writing"))
        return;
    const PlugTable &writerTable = TableOf(writer);
    WriteDesc desc{};
    desc.colorType = ColorRgb;
    desc.bitsPerPixel = 24;
    desc.width = 2;
    desc.height = 1;
    WriteParams answer{};
    CheckEqual(CallStandard(Code(writerTable.BeginWrite), {Word(writer), Word(&desc), Word(&answer)}, "BeginWrite"), 1,
               "BeginWrite");
    CheckEqual(CallStandard(Code(writerTable.WriteHeader), {Word(writer)}, "WriteHeader"), 1, "WriteHeader");
    const uint8_t row[8] = {1, 2, 3, 4, 5, 6, 0, 0};
    const uint8_t *in = row;
    CheckEqual(CallStandard(Code(writerTable.WriteRows), {Word(writer), 1, Word(&in), 8}, "WriteRows"), 1, "WriteRows");
    CallStandard(Code(writerTable.Release), {Word(writer)}, "Release of a writer");
    log.Line("measured file " + Hex(writing.data.data(), writing.data.size()));
}

// ---------------------------------------------------------------------------------------------
// Refusals and failures reported through GetStatus

void CheckRefusedFile(const PlugIn &plugIn, TextFile &log)
{
    BmpRecipe twoBit;
    twoBit.width = 4;
    twoBit.height = 1;
    twoBit.bitCount = 2;
    twoBit.pixels = Bytes(4, 0);
    MemoryStream refusedFile(BuildBmp(twoBit));
    PlugStruct *reader = plugIn.getPlugStruct(refusedFile.Stream(), 0, 0);
    if (Check(reader != nullptr, "GetPlugStruct for the 2-bit file")) {
        ImageInfo info{};
        info.size = sizeof info;
        CheckEqual(TableOf(reader).ReadHeader(reader, &info), 0, "ReadHeader of a 2-bit file");
        CheckEqual(TableOf(reader).GetStatus(reader), StatusUnsupportedFormat, "status after a 2-bit file");
        log.Line(Format("2-bit file: status %d", TableOf(reader).GetStatus(reader)));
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
    for (const Patch &patch : {Patch{"pixel data at 2^31", 10, 0x80000000u},
                               Patch{"palette at 2^31", 14, 0x7FFFFFF2u}}) {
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

void CheckRefusedDescription(const PlugIn &plugIn, TextFile &log)
{
    MemoryStream refusedWrite;
    PlugStruct *writer = plugIn.getPlugStruct(refusedWrite.Stream(), 1, 0);
    if (Check(writer != nullptr, "GetPlugStruct for a 16-bit description")) {
        WriteDesc desc{};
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
        CheckEqual(table.WriteRows(writer, 3, &first, 12), 0, "WriteRows into a short stream");
        CheckEqual(table.GetStatus(writer), StatusWriteFailed, "status after a short write");
        table.Release(writer);
        CheckEqual(GetLe32(shortFile.data, 34), 12, "biSizeImage counts the one complete row");
        log.Line(Format("short write: %zu bytes, biSizeImage %u", shortFile.data.size(), GetLe32(shortFile.data, 34)));
    }
}

// ---------------------------------------------------------------------------------------------
// The host's contract on misuse and failing streams

WriteDesc RgbDesc(int32_t width, int32_t height)
{
    WriteDesc desc{};
    desc.colorType = ColorRgb;
    desc.bitsPerPixel = 24;
    desc.width = width;
    desc.height = height;
    return desc;
}

WriteDesc IndexedDesc(int32_t width, int32_t height, int32_t paletteCount, const WriteOptions *options)
{
    WriteDesc desc{};
    desc.colorType = paletteCount != 0 ? ColorIndexed : ColorGray;
    desc.bitsPerPixel = 8;
    desc.hasPalette = paletteCount != 0 ? 1 : 0;
    desc.paletteCount = paletteCount;
    const Bytes palette = PaletteWithFourthBytes(256);
    std::memcpy(desc.palette, palette.data(), palette.size());
    desc.width = width;
    desc.height = height;
    desc.options = options;
    return desc;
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
    const Case cases[] = {
        {"file header", RgbDesc(5, 2), 1, 13},         {"info header", RgbDesc(5, 2), 2, 0},
        {"masks", masked, 3, 11},                      {"palette", IndexedDesc(5, 2, 256, nullptr), 3, 1023},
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
        CheckEqual(file.CountOf(StreamOp::Write), c.nth, what + ": Writes");
        const Bytes row(64, 0);
        const uint8_t *first = row.data();
        CheckEqual(table.WriteRows(writer, 1, &first, 64), 0, what + ": WriteRows after it");
        const size_t calls = file.calls.size();
        table.Release(writer);
        CheckEqual(static_cast<int64_t>(file.calls.size()), static_cast<int64_t>(calls), what + ": calls of Release");
        log.Line(Format("%s: %zu bytes in the stream", what.c_str(), file.data.size()));
    }
}

// A reading instance's write slots and a writing instance's read slots return 0 and make no
// stream call, before and after the instance's own first call; what follows is unchanged.
void CheckCrossKindCalls(const PlugIn &plugIn, TextFile &log)
{
    const Bytes bitmap = BuildBmp(Uncompressed(16, 3, 2, Bytes(16, 0x5D)));
    const WriteOptions depth32 = Options(32, 0, 0, 0);
    WriteDesc wide = RgbDesc(1000, 3);
    wide.options = &depth32;
    const Bytes input(4096, 0x11);
    for (const bool afterHeader : {false, true}) {
        const std::string what = afterHeader ? "write slots after ReadHeader" : "write slots before ReadHeader";
        MemoryStream file(bitmap);
        PlugStruct *reader = plugIn.getPlugStruct(file.Stream(), 0, 0);
        if (!Check(reader != nullptr, what + ": GetPlugStruct"))
            continue;
        const PlugTable &table = TableOf(reader);
        ImageInfo info{};
        info.size = sizeof info;
        if (afterHeader)
            CheckEqual(table.ReadHeader(reader, &info), 1, what + ": ReadHeader");
        const size_t calls = file.calls.size();
        WriteParams params{};
        const uint8_t *in = input.data();
        CheckEqual(table.BeginWrite(reader, &wide, &params), 0, what + ": BeginWrite");
        CheckEqual(table.WriteHeader(reader), 0, what + ": WriteHeader");
        CheckEqual(table.WriteRows(reader, 1, &in, 3000), 0, what + ": WriteRows");
        CheckEqual(static_cast<int64_t>(file.calls.size()), static_cast<int64_t>(calls), what + ": stream calls");
        if (!afterHeader)
            CheckEqual(table.ReadHeader(reader, &info), 1, what + ": ReadHeader");
        Bytes rows(2 * 9 + 16, 0xCC);
        uint8_t *first = rows.data();
        CheckEqual(table.ReadRows(reader, 2, &first, 9), 2, what + ": ReadRows");
        CheckEqual(table.GetStatus(reader), StatusUnspecified, what + ": status");
        table.Release(reader);
        log.Line(what + ": rows " + Hex(rows.data(), 18) + ", file " + (file.data == bitmap ? "unchanged" : "CHANGED"));
        Check(file.data == bitmap, what + ": the file changed");
    }
    for (const bool afterBegin : {false, true}) {
        const std::string what = afterBegin ? "read slots after BeginWrite" : "read slots before BeginWrite";
        MemoryStream file;
        PlugStruct *writer = plugIn.getPlugStruct(file.Stream(), 1, 0);
        if (!Check(writer != nullptr, what + ": GetPlugStruct"))
            continue;
        const PlugTable &table = TableOf(writer);
        const WriteDesc desc = RgbDesc(4, 1);
        WriteParams params{};
        if (afterBegin)
            CheckEqual(table.BeginWrite(writer, &desc, &params), 1, what + ": BeginWrite");
        ImageInfo info{};
        info.size = sizeof info;
        Bytes rows(64, 0xCC);
        uint8_t *first = rows.data();
        CheckEqual(table.ReadHeader(writer, &info), 0, what + ": ReadHeader");
        CheckEqual(table.ReadRows(writer, 1, &first, 12), 0, what + ": ReadRows");
        Check(file.calls.empty() && rows == Bytes(64, 0xCC), what + ": stream or rows touched");
        table.Release(writer);
        log.Line(Format("%s: %zu stream calls", what.c_str(), file.calls.size()));
    }
}

// WriteHeader needs BeginWrite, Release of a header-less writer makes no stream call, heights
// of 0 or less are refused, rows follow only the header of the latest configuration, and rows
// beyond the height are dropped.
void CheckWriteOrders(const PlugIn &plugIn, TextFile &log)
{
    {
        MemoryStream file;
        PlugStruct *writer = plugIn.getPlugStruct(file.Stream(), 1, 0);
        if (Check(writer != nullptr, "header before BeginWrite: GetPlugStruct")) {
            const PlugTable &table = TableOf(writer);
            CheckEqual(table.WriteHeader(writer), 0, "WriteHeader before BeginWrite");
            WriteParams params{};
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
    const WriteDesc first = RgbDesc(8, 2), second = RgbDesc(4, 2);
    WriteParams params{};
    CheckEqual(table.BeginWrite(writer, &first, &params), 1, "first BeginWrite");
    CheckEqual(table.WriteHeader(writer), 1, "first WriteHeader");
    file.data.clear();
    file.position = 0;
    CheckEqual(table.BeginWrite(writer, &second, &params), 1, "second BeginWrite");
    const Bytes rows(3 * 12, 0x6E);
    const uint8_t *in = rows.data();
    CheckEqual(table.WriteRows(writer, 1, &in, 12), 0, "WriteRows before the second header");
    CheckEqual(table.WriteHeader(writer), 1, "second WriteHeader");
    CheckEqual(table.WriteRows(writer, 3, &in, 12), 2, "WriteRows of 3 rows into 2");
    CheckEqual(table.WriteRows(writer, 1, &in, 12), 0, "WriteRows once all rows are in");
    CheckEqual(table.GetStatus(writer), StatusUnspecified, "status after rows past the height");
    table.Release(writer);
    CheckEqual(static_cast<int64_t>(file.data.size()), 54 + 2 * 12, "file of 2 rows");
    CheckEqual(GetLe32(file.data, 2), 54 + 2 * 12, "its bfSize");
    log.Line("rows past the height: " + Hex(file.data.data(), file.data.size()));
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
        CheckEqual(table.WriteRows(writer, 1, &in, 0), 1, what + ": first row");
        CheckEqual(table.WriteRows(writer, 1, &in, 0), 1, what + ": second row");
        table.Release(writer);
        Bytes expected = c.records;
        expected.insert(expected.end(), c.records.begin(), c.records.end());
        expected.insert(expected.end(), {0, 1});
        const Bytes pixels(file.data.begin() + std::min<size_t>(118, file.data.size()), file.data.end());
        Check(pixels == expected, what + ": records " + Hex(pixels.data(), pixels.size()) + ", expected " +
                                      Hex(expected.data(), expected.size()));
        log.Line(what + ": " + Hex(pixels.data(), pixels.size()));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    outputDirectory = argv[1];
    MakeDirectory(outputDirectory);
    PlugIn plugIn;
    if (LoadPlugIn(&plugIn)) {
        TextFile frame;
        CheckPlugInfo(plugIn, frame);
        CheckInstances(plugIn, frame);
        CheckRefusedFile(plugIn, frame);
        CheckUnreachableOffsets(plugIn, frame);
        CheckRefusedDescription(plugIn, frame);
        CheckShortWrite(plugIn, frame);
        CheckShortHeaderWrites(plugIn, frame);
        CheckCrossKindCalls(plugIn, frame);
        CheckWriteOrders(plugIn, frame);
        CheckOddWidthRle4(plugIn, frame);
        MeasureReadingCalls(plugIn);
        MeasureWritingCalls(plugIn, frame);
        SaveText("frame.txt", frame);
        CheckReads(plugIn);
        CheckWrites(plugIn);
        UnloadPlugIn();
    }
    if (failures != 0) {
        std::fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    std::printf("all checks passed\n");
    return 0;
}
