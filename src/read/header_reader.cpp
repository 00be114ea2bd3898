#include "read/header_reader.h"

#include <algorithm>
#include <cstring>

#include "bmp/bit_fields.h"
#include "bmp/bitmap_file.h"
#include "host/host_stream.h"
#include "host/platform.h"
#include "plugin/instance.h"
#include "plugin/interface_rules.h"
#include "plugin/row_buffer.h"
#include "read/masked_pixels.h"
#include "read/read_params.h"
#include "read/read_table.h"
#include "read/rle_decoder.h"

namespace {

// The file row (plus the work buffer's 4 spare bytes) and the host's row size must all be
// representable, or the row reader would read more than any row the host can hold.
bool RowSizesFit(const ReadDepth &stored, int32_t width)
{
    if (width <= 0)
        return false;
    return BmpFileStride(stored.depth, width) + 4 <= INT32_MAX && HostRowSize(width, stored.hostBits) <= INT32_MAX;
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
    if (compression == BI_BITFIELDS) {
        StreamRead(instance->stream, masks, kMaskBytes);
    } else {
        const ChannelMasks implied = MasksOf(ImpliedBitFields(instance->fileBpp));
        masks[0] = implied.red;
        masks[1] = implied.green;
        masks[2] = implied.blue;
    }
    AnalyzeMasks(instance->fileBpp, masks, &instance->masks);
    const BitFields fields = BitFieldsOfFile(instance->fileBpp, compression, MasksIn(instance->masks));
    if (!ConvertsWithShifts(fields))
        BuildMaskTables(instance->masks, instance->fileBpp / 8, &instance->maskTables);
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

bool HasCoreHeader(const BITMAPINFOHEADER &header)
{
    return header.biSize <= kCoreHeaderSize;
}

// The palette entries in use: biClrUsed when the depth's entries can hold it, else all of them.
int32_t PaletteEntriesInUse(const BITMAPINFOHEADER &header, int32_t depth)
{
    const uint32_t entries = 1u << depth;
    return static_cast<int32_t>(header.biClrUsed >= 1 && header.biClrUsed <= entries ? header.biClrUsed : entries);
}

// Where the pixel data starts: at bfOffBits, unless that lies inside what the file declares
// ahead of its pixels (the file header, biSize bytes of header, the masks behind the first 40
// bytes, the palette entries in use), where no pixel can be; then right after all of that.
int64_t PixelDataOffset(const BITMAPFILEHEADER &fileHeader, const BITMAPINFOHEADER &header, int32_t depth)
{
    int64_t declared = PaletteOffset(header);
    switch (HeaderTableOf(depth, static_cast<int32_t>(header.biCompression))) {
    case HeaderTable::Masks:
        declared = std::max<int64_t>(declared, kPixelDataOffsetBase + kMaskBytes);
        break;
    case HeaderTable::Palette: {
        const int32_t entrySize = HasCoreHeader(header) ? kCorePaletteEntrySize : kInfoPaletteEntrySize;
        declared += static_cast<int64_t>(PaletteEntriesInUse(header, depth)) * entrySize;
        break;
    }
    case HeaderTable::None:
        break;
    }
    return std::max<int64_t>(fileHeader.bfOffBits, declared);
}

// False when the Seek to the palette fails.
bool ReadPalette(PlugStruct *instance, const BITMAPINFOHEADER &header)
{
    // ReadHeader has refused header sizes that put the palette beyond the reach of a Seek.
    const int32_t at = static_cast<int32_t>(PaletteOffset(header));
    if (StreamSeek(instance->stream, at, SeekFromStart) != at)
        return false;
    const uint32_t entries = 1u << instance->fileBpp;
    ImageInfo &info = instance->info;
    info.hasPalette = 1;
    info.paletteCount = PaletteEntriesInUse(header, instance->fileBpp);
    if (!HasCoreHeader(header)) {
        // All 2^depth entries are read whatever biClrUsed says; unused ones carry no meaning.
        StreamRead(instance->stream, info.palette, static_cast<int32_t>(entries) * kInfoPaletteEntrySize);
    } else {
        for (uint32_t i = 0; i < entries; ++i)
            StreamRead(instance->stream, &info.palette[i], kCorePaletteEntrySize);
    }
    return true;
}

// Everything ReadHeader derives goes back to what a fresh instance holds, so that a second
// header read on one instance owes nothing to the file read before.
void ForgetEarlierFile(PlugStruct *instance)
{
    ReleaseRowBuffer(instance);
    instance->rowsReady = 0;
    instance->info = ImageInfo{};
    instance->info.size = sizeof(ImageInfo);
    instance->xDpi = 0;
    instance->yDpi = 0;
    instance->dataOffset = 0;
    instance->compression = BI_RGB;
    instance->fillIndex = 0;
    instance->headerWidth = 0;
    instance->headerHeight = 0;
    instance->pendingFill = 0;
    instance->pendingEndsRow = 0;
    instance->stride = 0;
    instance->rleStream = nullptr;
    instance->rlePos = 0;
    instance->rleFill = 0;
    instance->fileBpp = 0;
    instance->masks = MaskFields{};
    instance->topDown = 0;
}

// A Seek that fails or lands elsewhere: the stream gives no specific cause.
int32_t StreamFailed(PlugStruct *instance)
{
    return RecordFailure(instance, StatusUnspecified);
}

} // namespace

int32_t BMP_STDCALL ReadHeader(PlugStruct *instance, ImageInfo *hostInfo)
{
    if (instance == nullptr || hostInfo == nullptr || !MadeForReading(*instance))
        return 0;
    ForgetEarlierFile(instance);
    HostStream *stream = instance->stream;

    // Zero-filled, so what a stream ending inside the headers does not deliver reads as 0.
    BITMAPFILEHEADER fileHeader{};
    BITMAPINFOHEADER header{};
    if (StreamSeek(stream, 0, SeekFromStart) != 0)
        return StreamFailed(instance);
    StreamRead(stream, &fileHeader, kFileHeaderSize);
    StreamRead(stream, &header, kInfoHeaderSize);
    if (HasCoreHeader(header))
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
    const ReadDepth *stored = ReadDepthOf(instance->fileBpp);
    if (stored == nullptr || !heightRepresentable || !RowSizesFit(*stored, instance->headerWidth))
        return Refuse(instance);

    ImageInfo &info = instance->info;
    const bool indexed = stored->hostBits == 8;
    info.bitsPerPixel = stored->hostBits;
    info.colorType = indexed ? ColorIndexed : ColorRgb;
    info.height = instance->headerHeight;
    info.width = instance->headerWidth;
    SetResolution(instance, header);
    instance->compression = static_cast<int32_t>(header.biCompression);

    // Codes above BI_BITFIELDS (JPEG, PNG, RLE24, alpha bit fields) carry pixel data this
    // reader cannot decode; reading them as plain rows would report garbage as success. The
    // pixel data lies behind the palette, so a reachable pixel offset makes the palette's too.
    const int64_t pixelData = PixelDataOffset(fileHeader, header, instance->fileBpp);
    if (header.biCompression > static_cast<uint32_t>(BI_BITFIELDS) || !SeekableOffset(pixelData))
        return Refuse(instance);
    instance->dataOffset = static_cast<int32_t>(pixelData);
    if (!ReadsCompression(*stored, instance->compression))
        return Refuse(instance);
    if (stored->path == ReadPath::Masked)
        ReadMasks(instance, instance->compression);
    else if (indexed && !ReadPalette(instance, header))
        return StreamFailed(instance);
    const bool isRle = instance->compression == BI_RLE8 || instance->compression == BI_RLE4;
    info.isCompressed = isRle ? 1 : 0;

    if (StreamSeek(stream, instance->dataOffset, SeekFromStart) != instance->dataOffset)
        return StreamFailed(instance);
    instance->stride = RowStride(instance->fileBpp, instance->headerWidth);
    if (isRle)
        ResetRleReadAhead(instance);
    if (stored->workRow && !AllocateRowBuffer(instance, instance->stride + 4, instance->stride + 4))
        return 0;
    CopyToHost(hostInfo, info);
    instance->rowsReady = 1;
    return 1;
}
