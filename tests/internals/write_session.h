// What the writer's tests share: image descriptions, write options, and one writing instance
// over a memory stream, released when it goes out of scope.
#pragma once

#include <cstdint>
#include <vector>

#include "bmp_builder.h"
#include "plugin_test.h"

// File offsets of the header fields the writer fills.
enum HeaderField : size_t {
    kBfType = 0,
    kBfSize = 2,
    kBfReserved = 6,
    kBfOffBits = 10,
    kBiSize = 14,
    kBiWidth = 18,
    kBiHeight = 22,
    kBiPlanes = 26,
    kBiBitCount = 28,
    kBiCompression = 30,
    kBiSizeImage = 34,
    kBiXPelsPerMeter = 38,
    kBiYPelsPerMeter = 42,
    kBiClrUsed = 46,
    kBiClrImportant = 50,
};

inline WriteOptions Tagged(int32_t depth, int32_t compress = 0, int32_t topDown = 0, int32_t layout = 0)
{
    return WriteOptions{WriteOptionsTag, depth, compress, topDown, layout};
}

// The same fields behind a tag that is not "DIB1": topDown and layout must not be read.
inline WriteOptions Untagged(int32_t depth, int32_t compress = 0, int32_t topDown = 0, int32_t layout = 0)
{
    return WriteOptions{0x31424945u, depth, compress, topDown, layout};
}

// Palette entry i is (i, 255 - i, i ^ 0x5A, 0x80 | i): every byte of the block tells its place,
// the fourth byte included.
inline WriteDesc MakeDesc(int32_t bitsPerPixel, int32_t width, int32_t height, int32_t hasPalette = 0,
                          int32_t paletteCount = 0, const WriteOptions *options = nullptr)
{
    WriteDesc desc{};
    desc.colorType = bitsPerPixel == 24 ? ColorRgb : hasPalette != 0 ? ColorIndexed : ColorGray;
    desc.bitsPerPixel = bitsPerPixel;
    desc.hasPalette = hasPalette;
    desc.paletteCount = paletteCount;
    for (int i = 0; i < 256; ++i)
        desc.palette[i] = PaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                       static_cast<uint8_t>(i ^ 0x5A), static_cast<uint8_t>(0x80 | i)};
    desc.width = width;
    desc.height = height;
    desc.options = options;
    return desc;
}

class WriteSession {
public:
    WriteSession() : instance(GetPlugStruct(stream.Stream(), 1, 0)) { EXPECT_NE(instance, nullptr); }
    ~WriteSession() { Release(); }
    WriteSession(const WriteSession &) = delete;
    WriteSession &operator=(const WriteSession &) = delete;

    const PlugTable &Table() const { return *BmpPlugTableOf(instance); }

    int32_t Begin(const WriteDesc &desc)
    {
        WriteParams params{};
        return Table().BeginWrite(instance, &desc, &params);
    }
    int32_t Begin(const WriteDesc &desc, WriteParams *params) { return Table().BeginWrite(instance, &desc, params); }
    int32_t Header() { return Table().WriteHeader(instance); }
    int32_t Rows(const uint8_t *first, int32_t rowCount, int32_t pitch)
    {
        return Table().WriteRows(instance, rowCount, &first, pitch);
    }
    void SetDpi(int32_t x, int32_t y)
    {
        EXPECT_EQ(Table().SetProperty(instance, PropertyXResolution, &x, 0), 1);
        EXPECT_EQ(Table().SetProperty(instance, PropertyYResolution, &y, 0), 1);
    }
    void Release()
    {
        if (instance != nullptr)
            Table().Release(instance);
        instance = nullptr;
    }

    // Stream calls made since the given count of calls.
    std::vector<StreamCall> CallsSince(size_t from) const
    {
        return std::vector<StreamCall>(stream.calls.begin() + static_cast<std::ptrdiff_t>(from), stream.calls.end());
    }

    MemoryStream stream;
    PlugStruct *instance;
};
