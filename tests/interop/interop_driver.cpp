// A minimal host for the interoperability tests: it loads the plug-in at run time, as a host
// application does, and drives one instance per file over the harnesses' memory stream, holding
// the whole file. It knows the plug-in only through bmpplug.h and the function table. Built for
// Linux and, run under Wine, for Windows.
//
//   interop_driver PLUGIN decode IN.bmp OUT.dump
//   interop_driver PLUGIN encode IN.raw OUT.bmp
//   interop_driver PLUGIN batch LIST      one "decode IN OUT" or "encode IN OUT" per line
//
// Every command prints one result line; a decode's tells whether the Reads during ReadRows showed
// the file to be truncated (BmpTruncatedRead) and what BmpDescribeStoredFile says of the file's first
// bytes. The formats of the dump and of the raw image are
// described in interop_support.py, which produces and parses them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bmpplug.h"
#include "le_bytes.h"
#include "memory_stream.h"
#include "plugin_loader.h"

namespace {

struct Plugin {
    GetPlugStructFn getPlugStruct = nullptr;
};

// Whether a Read from call `from` on (0-based) showed the file to be truncated.
bool TruncatedSince(const MemoryStream &stream, size_t from, const ImageInfo &info)
{
    for (const StreamCall &read : stream.CallsOf(StreamOp::Read, from))
        if (BmpTruncatedRead(&info, read.arg, read.result))
            return true;
    return false;
}

bool WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

bool ReadBytes(const std::string &path, std::vector<uint8_t> &bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// ---------------------------------------------------------------------------------------------
// decode

struct Properties {
    int32_t xDpi = 0;
    int32_t yDpi = 0;
};

int32_t BMP_STDCALL CollectProperty(int32_t id, int32_t, const int32_t *value, void *userData)
{
    auto *properties = static_cast<Properties *>(userData);
    if (id == PropertyXResolution)
        properties->xDpi = *value;
    else if (id == PropertyYResolution)
        properties->yDpi = *value;
    return 1;
}

// Rows are fetched a few at a time, so each ReadRows call continues where the last one stopped.
constexpr uint32_t RowsPerReadCall = 3;

// Largest image whose pixels the dump carries; larger ones are described only.
constexpr int64_t MaxDumpPixels = 1 << 24;

// The exchanged rows, top row first: RGB after the palette, and the indices of indexed rows.
struct DecodedPixels {
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> indices;
};

void StoreRow(const ImageInfo &info, const uint8_t *row, int32_t y, DecodedPixels &pixels)
{
    const size_t width = static_cast<size_t>(info.width);
    uint8_t *rgb = &pixels.rgb[static_cast<size_t>(y) * width * 3];
    for (size_t x = 0; x < width; ++x) {
        if (info.bitsPerPixel == 24) {
            rgb[3 * x] = row[3 * x + 2];
            rgb[3 * x + 1] = row[3 * x + 1];
            rgb[3 * x + 2] = row[3 * x];
        } else {
            const PaletteEntry &entry = info.palette[row[x]];
            rgb[3 * x] = entry.red;
            rgb[3 * x + 1] = entry.green;
            rgb[3 * x + 2] = entry.blue;
            pixels.indices[static_cast<size_t>(y) * width + x] = row[x];
        }
    }
}

void ReadAllRows(PlugStruct *instance, const ImageInfo &info, const ReadParams &params, DecodedPixels &pixels)
{
    const size_t width = static_cast<size_t>(info.width);
    const size_t height = static_cast<size_t>(info.height);
    pixels.rgb.assign(width * height * 3, 0);
    if (info.bitsPerPixel == 8)
        pixels.indices.assign(width * height, 0);
    const uint32_t pitch = BmpReadRowPitch(&info);
    for (size_t done = 0; done < height;) {
        uint32_t count = static_cast<uint32_t>(std::min<size_t>(RowsPerReadCall, height - done));
        // Exactly the area the host promises, so a sanitizer sees any write beyond it.
        std::vector<uint8_t> area(static_cast<size_t>(BmpReadStripBytes(&info, pitch, count)));
        uint8_t *first = area.data();
        BmpPlugTableOf(instance)->ReadRows(instance, count, &first, pitch);
        for (uint32_t r = 0; r < count; ++r) {
            size_t fileRow = done + r;
            int32_t y = static_cast<int32_t>(params.rowOrder == RowOrderTopDown ? fileRow : height - 1 - fileRow);
            StoreRow(info, first + static_cast<size_t>(r) * pitch, y, pixels);
        }
        done += count;
    }
}

bool PixelsDeliverable(const ImageInfo &info)
{
    return (info.bitsPerPixel == 8 || info.bitsPerPixel == 24) && info.width > 0 && info.height > 0 &&
           static_cast<int64_t>(info.width) * info.height <= MaxDumpPixels;
}

// The header's description of the file from its first bytes (BmpDescribeStoredFile), as
// result-line fields.
std::string StoredFileFields(const std::vector<uint8_t> &file)
{
    BmpStoredFile stored;
    const int result = BmpDescribeStoredFile(file.data(), std::min<size_t>(file.size(), BmpStoredFileBytes), &stored);
    std::ostringstream fields;
    fields << " stored=" << result << " storedKind=" << stored.headerKind << " storedHeaderSize=" << stored.headerSize
           << " storedWidth=" << stored.width << " storedHeight=" << stored.height
           << " storedRowOrder=" << stored.rowOrder << " storedBitCount=" << stored.bitCount
           << " storedCompression=" << stored.compression << " storedPaletteEntries=" << stored.paletteEntries
           << " storedMasksStored=" << stored.masksStored;
    for (int i = 0; i < 4; ++i)
        fields << " storedMask" << i << "=" << stored.masks[i];
    fields << " storedPixelOffset=" << stored.pixelOffset << " storedPixelDataOffset=" << stored.pixelDataOffset;
    return fields.str();
}

// Dump: "BPD1", then int32 created, readHeader, status, width, height, colorType, bitsPerPixel,
// hasPalette, paletteCount, isCompressed, rowOrder, rowSize, xDpi, yDpi; the 1024 palette bytes;
// then, when the header was read, the RGB pixels and, for indexed rows, the indices.
std::string Decode(const Plugin &plugin, const std::string &inPath, const std::string &outPath)
{
    std::vector<uint8_t> bytes;
    if (!ReadBytes(inPath, bytes))
        return "error cannot open input";
    const std::string stored = StoredFileFields(bytes);
    MemoryStream stream(std::move(bytes));
    PlugStruct *instance = plugin.getPlugStruct(stream.Stream(), 0, 0);

    ImageInfo info{};
    info.size = sizeof info;
    ReadParams params{};
    params.size = sizeof params;
    Properties properties;
    int32_t readHeader = 0;
    int32_t status = 0;
    bool truncated = false;
    DecodedPixels pixels;
    if (instance != nullptr) {
        const PlugTable *table = BmpPlugTableOf(instance);
        readHeader = table->ReadHeader(instance, &info);
        status = table->GetStatus(instance);
        if (readHeader == 1) {
            table->GetReadParams(instance, &params);
            table->EnumProperties(instance, CollectProperty, &properties);
            const size_t rowsFrom = stream.calls.size();
            if (PixelsDeliverable(info))
                ReadAllRows(instance, info, params, pixels);
            truncated = TruncatedSince(stream, rowsFrom, info);
        }
        table->Release(instance);
    }

    std::vector<uint8_t> dump = {'B', 'P', 'D', '1'};
    for (int32_t value : {instance != nullptr ? 1 : 0, readHeader, status, info.width, info.height, info.colorType,
                          info.bitsPerPixel, info.hasPalette, info.paletteCount, info.isCompressed, params.rowOrder,
                          params.rowSize, properties.xDpi, properties.yDpi})
        PutLe32(dump, dump.size(), static_cast<uint32_t>(value));
    const auto *palette = reinterpret_cast<const uint8_t *>(info.palette);
    dump.insert(dump.end(), palette, palette + sizeof info.palette);
    dump.insert(dump.end(), pixels.rgb.begin(), pixels.rgb.end());
    dump.insert(dump.end(), pixels.indices.begin(), pixels.indices.end());
    if (!WriteBytes(outPath, dump))
        return "error cannot write dump";
    std::ostringstream result;
    result << "ok created=" << (instance != nullptr) << " readHeader=" << readHeader << " status=" << status
           << " truncated=" << truncated << stored;
    return result.str();
}

// ---------------------------------------------------------------------------------------------
// encode

// Raw image: "BPE1", then int32 bitsPerPixel, hasPalette, paletteCount, width, height,
// hasOptions, tag, depth, compress, topDown, layout, pitch (0: the bytes WriteRows reads),
// rowsPerCall; the 1024 palette bytes; then height rows of width * bitsPerPixel / 8 bytes, in
// the order they are handed over.
struct RawImage {
    int32_t bitsPerPixel, hasPalette, paletteCount, width, height;
    int32_t hasOptions;
    WriteOptions options;
    int32_t pitch, rowsPerCall;
    const uint8_t *palette;
    const uint8_t *rows;
};

constexpr size_t RawHeaderInts = 13;
constexpr size_t RawPixelsOffset = 4 + 4 * RawHeaderInts + 1024;

bool ParseRaw(const std::vector<uint8_t> &bytes, RawImage &raw)
{
    if (bytes.size() < RawPixelsOffset || std::memcmp(bytes.data(), "BPE1", 4) != 0)
        return false;
    int32_t v[RawHeaderInts];
    for (size_t i = 0; i < RawHeaderInts; ++i)
        v[i] = static_cast<int32_t>(LoadLe32(&bytes[4 + 4 * i]));
    raw = RawImage{v[0],
                   v[1],
                   v[2],
                   v[3],
                   v[4],
                   v[5],
                   WriteOptions{static_cast<uint32_t>(v[6]), v[7], v[8], v[9], v[10]},
                   v[11],
                   v[12],
                   &bytes[4 + 4 * RawHeaderInts],
                   &bytes[RawPixelsOffset]};
    if (raw.width <= 0 || raw.height <= 0 || raw.rowsPerCall <= 0 || (raw.bitsPerPixel != 8 && raw.bitsPerPixel != 24))
        return false;
    const size_t rowBytes = static_cast<size_t>(raw.width) * (raw.bitsPerPixel / 8);
    return (raw.pitch == 0 || raw.pitch >= static_cast<int32_t>(rowBytes)) &&
           bytes.size() == RawPixelsOffset + rowBytes * static_cast<size_t>(raw.height);
}

WriteDesc DescribeRaw(const RawImage &raw)
{
    WriteDesc desc{};
    desc.colorType = raw.bitsPerPixel == 24 ? ColorRgb : (raw.hasPalette ? ColorIndexed : ColorGray);
    desc.bitsPerPixel = raw.bitsPerPixel;
    desc.hasPalette = raw.hasPalette;
    desc.paletteCount = raw.paletteCount;
    std::memcpy(desc.palette, raw.palette, sizeof desc.palette);
    desc.width = raw.width;
    desc.height = raw.height;
    desc.options = raw.hasOptions ? &raw.options : nullptr;
    return desc;
}

// Hands the rows over a few per call, each call's rows laid out `pitch` bytes apart (0: the bytes
// WriteRows reads of a row) in an area of exactly the bytes WriteRows reads for them, the bytes
// beyond each row's pixels 0.
int32_t WriteAllRows(PlugStruct *instance, const RawImage &raw, const WriteDesc &desc, const WriteParams &params)
{
    const size_t rowBytes = static_cast<size_t>(raw.width) * (raw.bitsPerPixel / 8);
    const int32_t pitch = raw.pitch != 0 ? raw.pitch : static_cast<int32_t>(BmpWriteRowBytes(&desc, &params));
    int32_t written = 0;
    for (int32_t done = 0; done < raw.height;) {
        int32_t count = std::min(raw.rowsPerCall, raw.height - done);
        std::vector<uint8_t> area(static_cast<size_t>(BmpWriteStripBytes(&desc, &params, pitch, count)), 0);
        for (int32_t r = 0; r < count; ++r)
            std::memcpy(&area[static_cast<size_t>(r) * static_cast<size_t>(pitch)],
                        raw.rows + static_cast<size_t>(done + r) * rowBytes, rowBytes);
        const uint8_t *first = area.data();
        int32_t result = BmpPlugTableOf(instance)->WriteRows(instance, count, &first, pitch);
        if (result != count)
            break;
        written += result;
        done += count;
    }
    return written;
}

std::string Encode(const Plugin &plugin, const std::string &inPath, const std::string &outPath)
{
    std::vector<uint8_t> bytes;
    RawImage raw{};
    if (!ReadBytes(inPath, bytes) || !ParseRaw(bytes, raw))
        return "error bad raw image";
    MemoryStream stream;
    PlugStruct *instance = plugin.getPlugStruct(stream.Stream(), 1, 0);
    if (instance == nullptr)
        return "error no instance";
    const PlugTable *table = BmpPlugTableOf(instance);
    WriteDesc desc = DescribeRaw(raw);
    WriteParams params{};
    int32_t begin = table->BeginWrite(instance, &desc, &params);
    int32_t header = begin == 1 ? table->WriteHeader(instance) : 0;
    int32_t rows = header == 1 ? WriteAllRows(instance, raw, desc, params) : 0;
    int32_t status = table->GetStatus(instance);
    table->Release(instance);
    const bool saved = WriteBytes(outPath, stream.data);

    std::ostringstream result;
    result << (saved ? "ok" : "error cannot write output") << " begin=" << begin << " stride=" << params.stride
           << " header=" << header << " rows=" << rows << " status=" << status;
    return result.str();
}

// ---------------------------------------------------------------------------------------------

std::string Run(const Plugin &plugin, const std::string &command, const std::string &in, const std::string &out)
{
    if (command == "decode")
        return Decode(plugin, in, out);
    if (command == "encode")
        return Encode(plugin, in, out);
    return "error unknown command " + command;
}

int RunBatch(const Plugin &plugin, const char *listPath)
{
    std::ifstream list(listPath);
    if (!list) {
        std::fprintf(stderr, "cannot open %s\n", listPath);
        return 2;
    }
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream words(line);
        std::string command, in, out;
        if (!(words >> command >> in >> out))
            continue;
        std::printf("%s\n", Run(plugin, command, in, out).c_str());
        std::fflush(stdout); // should a later command crash, the host sees how far it got
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PLUGIN decode IN OUT | encode IN OUT | batch LIST\n", argv[0]);
        return 2;
    }
    LoadedPlugin library(argv[1]);
    if (!library.Loaded()) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], library.Error().c_str());
        return 2;
    }
    const Plugin plugin{library.GetPlugStruct()};
    if (plugin.getPlugStruct == nullptr) {
        std::fprintf(stderr, "%s exports no GetPlugStruct\n", argv[1]);
        return 2;
    }
    const std::string command = argv[2];
    if (command == "batch")
        return RunBatch(plugin, argv[3]);
    if (argc < 5) {
        std::fprintf(stderr, "%s needs an input and an output\n", command.c_str());
        return 2;
    }
    std::string result = Run(plugin, command, argv[3], argv[4]);
    std::printf("%s\n", result.c_str());
    return result.rfind("ok", 0) == 0 ? 0 : 1;
}
