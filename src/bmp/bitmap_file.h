// The Windows bitmap file as stored on disk, shared by the reader and the writer: the headers,
// what lies between the header and the pixels, the row size and the resolution conversions. The
// compression codes (BI_RGB, ...) and the file header's size are the host interface's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bmpplug.h"

constexpr uint16_t kBitmapSignature = 0x4D42; // "BM" read as a little-endian 16-bit value

#pragma pack(push, 2)
struct BITMAPFILEHEADER {
    uint16_t bfType;
    uint32_t bfSize;
    uint16_t bfReserved1;
    uint16_t bfReserved2;
    uint32_t bfOffBits;
};
#pragma pack(pop)

struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight; // negative: the top row is stored first
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed; // 0 means 2 to the power of the depth
    uint32_t biClrImportant;
};

BMP_CHECK_SIZE(BITMAPFILEHEADER, BmpFileHeaderBytes);
BMP_CHECK_OFFSET(BITMAPFILEHEADER, bfSize, 2);
BMP_CHECK_OFFSET(BITMAPFILEHEADER, bfReserved1, 6);
BMP_CHECK_OFFSET(BITMAPFILEHEADER, bfReserved2, 8);
BMP_CHECK_OFFSET(BITMAPFILEHEADER, bfOffBits, 10);
BMP_CHECK_SIZE(BITMAPINFOHEADER, 40);
BMP_CHECK_OFFSET(BITMAPINFOHEADER, biWidth, 4);
BMP_CHECK_OFFSET(BITMAPINFOHEADER, biHeight, 8);
BMP_CHECK_OFFSET(BITMAPINFOHEADER, biPlanes, 12);
BMP_CHECK_OFFSET(BITMAPINFOHEADER, biBitCount, 14);
BMP_CHECK_OFFSET(BITMAPINFOHEADER, biCompression, 16);
BMP_CHECK_OFFSET(BITMAPINFOHEADER, biSizeImage, 20);
BMP_CHECK_OFFSET(BITMAPINFOHEADER, biXPelsPerMeter, 24);
BMP_CHECK_OFFSET(BITMAPINFOHEADER, biYPelsPerMeter, 28);
BMP_CHECK_OFFSET(BITMAPINFOHEADER, biClrUsed, 32);
BMP_CHECK_OFFSET(BITMAPINFOHEADER, biClrImportant, 36);

constexpr int32_t kInfoHeaderSize = sizeof(BITMAPINFOHEADER);
constexpr int32_t kCorePaletteEntrySize = 3;
constexpr int32_t kInfoPaletteEntrySize = 4;
// The three bit-field masks, stored directly behind the first 40 header bytes in every header
// generation from the info header on.
constexpr int32_t kMaskBytes = 12;
constexpr int32_t kPixelDataOffsetBase = BmpFileHeaderBytes + kInfoHeaderSize; // 54
// The two header fields the writer patches when the file is finished.
constexpr int32_t kFileSizeOffset = offsetof(BITMAPFILEHEADER, bfSize);                            // 2
constexpr int32_t kImageSizeOffset = BmpFileHeaderBytes + offsetof(BITMAPINFOHEADER, biSizeImage); // 34

// Bytes per file row are the host interface's BmpFileStride, exact in 64 bits: the row's bit
// count leaves 32 bits long before its byte count does (24 bits at 200 million pixels). This is
// the stride as stored in the instance; callers refuse widths for which it leaves int32 first.
inline int32_t RowStride(int32_t bitsPerPixel, int32_t width)
{
    return static_cast<int32_t>(BmpFileStride(bitsPerPixel, width));
}

// What a file stores between its info header and its pixel data: a palette at depths up to 8,
// the three masks of BI_BITFIELDS at 16 and 32 bits, or nothing.
enum class HeaderTable { None, Palette, Masks };

constexpr int32_t kMaxPaletteDepth = 8;

constexpr HeaderTable HeaderTableOf(int32_t depth, int32_t compression)
{
    if (depth <= kMaxPaletteDepth)
        return HeaderTable::Palette;
    return (depth == 16 || depth == 32) && compression == BI_BITFIELDS ? HeaderTable::Masks : HeaderTable::None;
}

// The resolution conversions are the host interface's own (bmpplug.h), so that a host that
// converts as well gets the same figures.
inline int32_t PelsPerMeterToDpi(int32_t pelsPerMeter)
{
    return BmpDpiFromPelsPerMeter(pelsPerMeter);
}

inline int32_t DpiToPelsPerMeter(int32_t dpi)
{
    return BmpPelsPerMeterFromDpi(dpi);
}

constexpr int32_t kDefaultDpi = 72;
