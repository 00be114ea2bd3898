#include "read/header_reader.h"

#include "bmp/bit_fields.h"
#include "bmp/bitmap_file.h"
#include "host/host_stream.h"
#include "host/platform.h"
#include "plugin/instance.h"
#include "plugin/interface_rules.h"
#include "plugin/row_buffer.h"
#include "read/masked_pixels.h"
#include "read/read_table.h"
#include "read/rle_decoder.h"

namespace {

void SetResolution(PlugStruct *instance, const BmpStoredFile &file)
{
    if (file.xPelsPerMeter != 0 && file.yPelsPerMeter != 0) {
        instance->xDpi = PelsPerMeterToDpi(file.xPelsPerMeter);
        instance->yDpi = PelsPerMeterToDpi(file.yPelsPerMeter);
    } else {
        instance->xDpi = kDefaultDpi;
        instance->yDpi = kDefaultDpi;
    }
}

// The masks stored behind the first 40 header bytes, or those the file's depth implies.
void ReadMasks(PlugStruct *instance, const BmpStoredFile &file)
{
    uint32_t masks[3] = {file.masks[0], file.masks[1], file.masks[2]};
    if (instance->compression == BI_BITFIELDS) {
        masks[0] = masks[1] = masks[2] = 0; // what a short stream does not deliver reads as 0
        StreamRead(instance->stream, masks, kMaskBytes);
    }
    AnalyzeMasks(instance->fileBpp, masks, &instance->masks);
    const BitFields fields = BitFieldsOfFile(instance->fileBpp, instance->compression, MasksIn(instance->masks));
    if (!ConvertsWithShifts(fields))
        BuildMaskTables(instance->masks, instance->fileBpp / 8, &instance->maskTables);
}

// False when the Seek to the palette fails.
bool ReadPalette(PlugStruct *instance, const BmpStoredFile &file)
{
    // The palette lies before the pixel data, whose offset the refusal rule has found within
    // the reach of a Seek.
    const int32_t at = static_cast<int32_t>(file.paletteOffset);
    if (StreamSeek(instance->stream, at, SeekFromStart) != at)
        return false;
    const uint32_t entries = 1u << instance->fileBpp;
    ImageInfo &info = instance->info;
    info.hasPalette = 1;
    info.paletteCount = static_cast<int32_t>(file.paletteEntries);
    if (file.headerKind == BmpHeaderInfo) {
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
    instance->pendingRows = 0;
    instance->stride = 0;
    instance->rleStream = nullptr;
    instance->rlePos = 0;
    instance->rleFill = 0;
    instance->fileBpp = 0;
    instance->masks = MaskFields{};
    instance->topDown = 0;
}

// A file of a depth and size the reader takes, refused for its compression or for where its
// pixels lie, is refused with its image described (the exchanged rows, the size, the resolution
// EnumProperties then reports, the compression and the pixel offset); one refused for its depth
// or its size is refused before that.
bool DescribedWhenRefused(int32_t refusal, const ReadDepth *stored)
{
    return stored != nullptr && refusal != BmpRefusedHeaderCut && refusal != BmpRefusedWidth &&
           refusal != BmpRefusedRowSize && refusal != BmpRefusedHeight;
}

void DescribeImage(PlugStruct *instance, const ReadDepth &stored, const BmpStoredFile &file)
{
    ImageInfo &info = instance->info;
    info.bitsPerPixel = stored.hostBits;
    info.colorType = stored.hostBits == 8 ? ColorIndexed : ColorRgb;
    info.height = instance->headerHeight;
    info.width = instance->headerWidth;
    SetResolution(instance, file);
    instance->compression = static_cast<int32_t>(file.compression);
    if (file.pixelDataOffset <= INT32_MAX)
        instance->dataOffset = static_cast<int32_t>(file.pixelDataOffset);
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

    // The file header and the first 40 bytes of the bitmap header, whatever its kind, zero-filled
    // so that what a stream ending inside them does not deliver reads as 0. The header's
    // description of a file (bmpplug.h) tells the kinds apart, converts a core header, and
    // places the palette and the pixel data.
    uint8_t headers[BmpFileHeaderBytes + kInfoHeaderSize] = {};
    if (StreamSeek(stream, 0, SeekFromStart) != 0)
        return StreamFailed(instance);
    StreamRead(stream, headers, BmpFileHeaderBytes);
    StreamRead(stream, headers + BmpFileHeaderBytes, kInfoHeaderSize);
    // The probe made this instance for a stream that began with "BM"; what the stream hands over
    // there now (a short or lying Read) is not looked at again, so the rest of the header is
    // described as it arrived.
    headers[0] = 'B';
    headers[1] = 'M';
    BmpStoredFile file;
    const int described = BmpDescribeStoredFile(headers, sizeof headers, &file);

    // The stored size and row order stay for EnumProperties when the file is refused; -2^31 has
    // no absolute value, and such a height is refused and not recorded.
    if (file.rowOrder == RowOrderTopDown)
        instance->topDown = 1;
    instance->headerHeight = file.height <= INT32_MAX ? static_cast<int32_t>(file.height) : 0;
    instance->headerWidth = file.width;
    instance->fileBpp = file.bitCount;
    // Which files are refused is the host interface's rule (bmpplug.h), so that a host can ask it
    // why and find the same answer: the depths, compressions, sizes and offsets this reader
    // takes, and none whose rows would be read as something they are not.
    const int32_t refusal = BmpRefusalOf(&file, described);
    const ReadDepth *stored = ReadDepthOf(instance->fileBpp);
    if (refusal != BmpAccepted && !DescribedWhenRefused(refusal, stored))
        return Refuse(instance);
    DescribeImage(instance, *stored, file);
    if (refusal != BmpAccepted)
        return Refuse(instance);

    ImageInfo &info = instance->info;
    const bool indexed = stored->hostBits == 8;
    if (stored->path == ReadPath::Masked)
        ReadMasks(instance, file);
    else if (indexed && !ReadPalette(instance, file))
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
