#include "read/header_reader.h"

#include <cstring>

#include "bmp/bit_fields.h"
#include "bmp/layout.h"
#include "host/host_stream.h"
#include "host/platform.h"
#include "plugin/instance.h"
#include "plugin/interface_rules.h"
#include "plugin/row_buffer.h"
#include "read/read_params.h"
#include "read/rle_decoder.h"

namespace {

constexpr int32_t kMaxPaletteDepth = 8;

bool IsReadableDepth(int32_t depth)
{
    // 48-bit files have no conversion to the exchanged 24-bit rows and are refused.
    switch (depth) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        return true;
    default:
        return false;
    }
}

int32_t ExchangedBitsPerPixel(int32_t fileBpp)
{
    return fileBpp <= kMaxPaletteDepth ? 8 : 24;
}

// The file row (plus the work buffer's 4 spare bytes) and the host's row size must all be
// representable, or the row reader would read more than any row the host can hold.
bool RowSizesFit(int32_t fileBpp, int32_t width)
{
    if (width <= 0)
        return false;
    const int64_t stride = RowStride64(fileBpp, width);
    return FitsInt32(stride + 4) && FitsInt32(HostRowSize(width, ExchangedBitsPerPixel(fileBpp)));
}

// A core header's fields, spread into the info header's, so the rest of the reader sees one
// layout. biSize keeps its value: it still places the palette and selects 3-byte entries.
void ConvertCoreHeader(BITMAPINFOHEADER *header)
{
    BITMAPCOREHEADER core;
    std::memcpy(&core, header, sizeof core);
    header->biWidth = core.bcWidth;
    header->biHeight = core.bcHeight;
    header->biPlanes = core.bcPlanes;
    header->biBitCount = core.bcBitCount;
    header->biCompression = BI_RGB;
    header->biClrUsed = core.bcBitCount <= kMaxPaletteDepth ? 1u << core.bcBitCount : 0;
    header->biXPelsPerMeter = 0;
    header->biYPelsPerMeter = 0;
}

void SetResolution(PlugStruct *instance, const BITMAPINFOHEADER &header)
{
    if (header.biXPelsPerMeter != 0 && header.biYPelsPerMeter != 0) {
        instance->xDpi = PelsPerMeterToDpi(header.biXPelsPerMeter);
        instance->yDpi = PelsPerMeterToDpi(header.biYPelsPerMeter);
    } else {
        instance->xDpi = kDefaultDpi;
        instance->yDpi = kDefaultDpi;
    }
}

void ReadMasks(PlugStruct *instance, int32_t compression)
{
    uint32_t masks[3] = {0, 0, 0}; // what a short stream does not deliver reads as 0
    if (compression == BI_BITFIELDS)
        StreamRead(instance->stream, masks, kMaskBytes);
    else
        std::memcpy(masks, instance->fileBpp == 16 ? kRgb555Masks : kRgb888Masks, sizeof masks);
    AnalyzeMasks(instance->fileBpp, masks, &instance->masks);
    const int32_t bytesPerPixel = instance->fileBpp / 8;
    if (ClassifyMasks(instance->masks, bytesPerPixel) == MaskKind::Tables)
        BuildMaskTables(instance->masks, bytesPerPixel, &instance->maskTables);
}

// An offset at or above 2^31 cannot lie in a file a 32-bit Seek reaches; hosts' streams differ
// in what a Seek to the negative value it becomes does, so such files are refused before any.
bool SeekableOffset(int64_t offset)
{
    return offset >= 0 && offset <= INT32_MAX;
}

int64_t PaletteOffset(const BITMAPINFOHEADER &header)
{
    // The palette follows the header's stated size.
    return static_cast<int64_t>(kFileHeaderSize) + header.biSize;
}

void ReadPalette(PlugStruct *instance, const BITMAPINFOHEADER &header)
{
    const uint32_t entries = 1u << instance->fileBpp;
    ImageInfo &info = instance->info;
    // ReadHeader has refused header sizes that put the palette beyond the reach of a Seek.
    StreamSeek(instance->stream, static_cast<int32_t>(PaletteOffset(header)), SeekFromStart);
    info.hasPalette = 1;
    info.paletteCount = static_cast<int32_t>(
        header.biClrUsed >= 1 && header.biClrUsed <= entries ? header.biClrUsed : entries);
    std::memset(info.palette, 0, sizeof info.palette);
    if (header.biSize > kCoreHeaderSize) {
        // All 2^depth entries are read whatever biClrUsed says; unused ones carry no meaning.
        StreamRead(instance->stream, info.palette, static_cast<int32_t>(entries) * kInfoPaletteEntrySize);
    } else {
        for (uint32_t i = 0; i < entries; ++i)
            StreamRead(instance->stream, &info.palette[i], kCorePaletteEntrySize);
    }
}

} // namespace

int32_t BMP_STDCALL ReadHeader(PlugStruct *instance, ImageInfo *hostInfo)
{
    if (instance == nullptr || hostInfo == nullptr)
        return 0;
    instance->rowsReady = 0;
    HostStream *stream = instance->stream;

    // Zero-filled, so what a stream ending inside the headers does not deliver reads as 0.
    BITMAPFILEHEADER fileHeader{};
    BITMAPINFOHEADER header{};
    StreamSeek(stream, 0, SeekFromStart);
    StreamRead(stream, &fileHeader, kFileHeaderSize);
    StreamRead(stream, &header, kInfoHeaderSize);
    if (header.biSize <= kCoreHeaderSize)
        ConvertCoreHeader(&header);

    // -2^31 has no absolute value; such a height is refused below and not recorded.
    const bool heightRepresentable = header.biHeight != INT32_MIN;
    int32_t height = header.biHeight;
    if (height < 0) {
        instance->topDown = 1;
        height = heightRepresentable ? -height : 0;
    }
    instance->headerHeight = height;
    instance->headerWidth = header.biWidth;
    instance->fileBpp = header.biBitCount;
    if (!IsReadableDepth(instance->fileBpp) || !heightRepresentable ||
        !RowSizesFit(instance->fileBpp, instance->headerWidth))
        return Refuse(instance);

    ImageInfo &info = instance->info;
    info.bitsPerPixel = ExchangedBitsPerPixel(instance->fileBpp);
    info.colorType = instance->fileBpp <= kMaxPaletteDepth ? ColorIndexed : ColorRgb;
    info.height = instance->headerHeight;
    info.width = instance->headerWidth;
    SetResolution(instance, header);
    instance->compression = static_cast<int32_t>(header.biCompression);
    instance->dataOffset = static_cast<int32_t>(fileHeader.bfOffBits);

    // Codes above BI_BITFIELDS (JPEG, PNG, RLE24, alpha bit fields) carry pixel data this
    // reader cannot decode; reading them as plain rows would report garbage as success.
    if (header.biCompression > static_cast<uint32_t>(BI_BITFIELDS) || !SeekableOffset(fileHeader.bfOffBits))
        return Refuse(instance);
    switch (instance->fileBpp) {
    case 16:
    case 32:
        if (instance->compression != BI_RGB && instance->compression != BI_BITFIELDS)
            return Refuse(instance);
        ReadMasks(instance, instance->compression);
        break;
    case 24:
        break;
    default:
        if (!SeekableOffset(PaletteOffset(header)))
            return Refuse(instance);
        ReadPalette(instance, header);
        break;
    }
    const bool isRle = instance->compression == BI_RLE8 || instance->compression == BI_RLE4;
    info.isCompressed = isRle ? 1 : 0;

    StreamSeek(stream, instance->dataOffset, SeekFromStart);
    instance->pendingFill = 0;
    instance->pendingEndsRow = 0;
    instance->stride = RowStride(instance->fileBpp, instance->headerWidth);
    if (isRle)
        ResetRleReadAhead(instance);
    // 8- and 24-bit rows go straight into the host's memory; every other depth is read into a
    // work buffer first.
    if (instance->fileBpp != 8 && instance->fileBpp != 24 &&
        !AllocateRowBuffer(instance, instance->stride + 4, instance->stride + 4))
        return 0;
    CopyToHost(hostInfo, info);
    instance->rowsReady = 1;
    return 1;
}
