// The shared part of the host's-eye check: reporting, the calls around the function table,
// properties, and the images and descriptions the other parts write and read.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "bmp_builder.h"
#include "dll_check.h"

namespace {

int failures = 0;
std::string outputDirectory;

} // namespace

// Text longer than 511 characters is cut without notice, so long hex is better joined to the
// result than passed through it.
std::string Format(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Reports and counts a failure without ending the run, and hands `ok` back so that a caller can
// stop when its next steps depend on it.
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
    return Check(actual == expected, Format("%s: %lld, expected %lld", what.c_str(), static_cast<long long>(actual),
                                            static_cast<long long>(expected)));
}

int Failures()
{
    return failures;
}

std::string Hex(const uint8_t *bytes, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += Format(i == 0 ? "%02x" : " %02x", bytes[i]);
    return text;
}

void SetOutputDirectory(const std::string &path)
{
    outputDirectory = path;
#if defined(_WIN32)
    CreateDirectoryA(path.c_str(), nullptr); // an existing directory is fine
#else
    mkdir(path.c_str(), 0777); // an existing directory is fine
#endif
}

// Needs SetOutputDirectory to have run. A directory that could not be made shows up here, as a
// file that cannot be created.
void SaveFile(const std::string &name, const void *data, size_t size)
{
    const std::string path = outputDirectory + "/" + name;
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!Check(file != nullptr, "cannot create " + path))
        return;
    Check(std::fwrite(data, 1, size, file) == size, "cannot write " + path);
    // Buffered data may reach the disk only on closing, so a failed write can show here after a
    // good fwrite.
    Check(std::fclose(file) == 0, "cannot close " + path);
}

void SaveText(const std::string &name, const TextFile &file)
{
    SaveFile(name, file.text.data(), file.text.size());
}

const PlugTable &TableOf(PlugStruct *instance)
{
    return *BmpPlugTableOf(instance);
}

// Copies the value during the call, as one 32-bit number whatever `size` says.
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

// Fourth bytes run 0, 1, 2, 3, 0 and so on. The reading checks want them back as stored, while the
// writing checks want 0 in the file.
Bytes PaletteWithFourthBytes(int entries)
{
    Bytes palette = TestPalette(entries);
    for (int i = 0; i < entries; ++i)
        palette[4 * i + 3] = static_cast<uint8_t>(i & 3);
    return palette;
}

// The left half holds each index for three pixels and the right half changes from pixel to pixel,
// so encoders meet both runs and absolute stretches. With 16 levels and width 11 the second row
// starts 5 5 5 6 6, then 6 13 4. More than 256 levels would not fit the byte.
RowList IndexImage(int32_t width, int32_t height, int levels)
{
    RowList rows(static_cast<size_t>(height), Bytes(static_cast<size_t>(width)));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            rows[y][x] = static_cast<uint8_t>(x < width / 2 ? (y * 5 + x / 3) % levels : (x * 7 + y * 3) % levels);
    return rows;
}

// Rows are blue, green, red without padding. The casts keep the low 8 bits, so values above 255 or
// below 0 wrap round.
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

WriteOptions Options(int32_t depth, int32_t compress, int32_t topDown, int32_t layout)
{
    return {WriteOptionsTag, depth, compress, topDown, layout};
}

WriteDesc RgbDesc(int32_t width, int32_t height)
{
    WriteDesc desc{};
    desc.colorType = ColorRgb;
    desc.bitsPerPixel = 24;
    desc.width = width;
    desc.height = height;
    return desc;
}

// A paletteCount of 0 describes grey levels; the 256 entries are filled in even then, with
// hasPalette 0. `options` is kept as a pointer and must outlive the description.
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
