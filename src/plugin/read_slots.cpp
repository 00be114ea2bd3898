#include "plugin/read_slots.h"

#include "bmp/bitmap_file.h"
#include "host/host_stream.h"
#include "plugin/instance.h"
#include "plugin/interface_rules.h"
#include "plugin/row_buffer.h"
#include "read/header_reader.h"
#include "read/read_table.h"
#include "read/rle_decoder.h"
#include "read/row_reader.h"

namespace {

// Everything ReadHeader derives goes back to what a fresh instance holds, so that a second
// header read on one instance owes nothing to the file read before.
void ForgetEarlierFile(PlugStruct *instance)
{
    ReleaseRowBuffer(instance);
    instance->readState = ReadState::NoHeader;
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

// The exchanged rows, the size, the resolution EnumProperties reports, the compression and the
// pixel offset.
void DescribeImage(PlugStruct *instance, const ReadDepth &stored, const BmpStoredFile &file)
{
    ImageInfo &info = instance->info;
    info.bitsPerPixel = stored.hostBits;
    info.colorType = stored.hostBits == 8 ? ColorIndexed : ColorRgb;
    info.height = instance->headerHeight;
    info.width = instance->headerWidth;
    const Resolution resolution = ResolutionOf(file);
    instance->xDpi = resolution.xDpi;
    instance->yDpi = resolution.yDpi;
    instance->compression = static_cast<int32_t>(file.compression);
    if (file.pixelDataOffset <= INT32_MAX)
        instance->dataOffset = static_cast<int32_t>(file.pixelDataOffset);
}

// A Seek that fails or lands elsewhere: the stream gives no specific cause.
int32_t StreamFailed(PlugStruct *instance)
{
    return RecordFailure(instance, StatusUnspecified);
}

bool IsRle(int32_t compression)
{
    return compression == BI_RLE8 || compression == BI_RLE4;
}

// The RLE rows of a call: the decoders work on the instance's RLE fields through a copy.
void ReadRleRowsOf(PlugStruct *instance, RowDecoder decode, uint32_t rowCount, uint8_t *row, uint32_t pitch)
{
    RleState rle = RleStateOf(*instance);
    ReadRleRows(rle, static_cast<uint32_t>(instance->info.width), decode, rowCount, row, pitch);
    KeepRleState(instance, rle);
}

FileRows FileRowsOf(const PlugStruct &instance)
{
    return {instance.stream,  instance.rowBuf,      instance.stride, instance.info.width,
            instance.fileBpp, instance.compression, &instance.masks, &instance.maskTables};
}

} // namespace

void ResetRleReadAheadOf(PlugStruct *instance, HostStream *stream)
{
    RleState rle = RleStateOf(*instance);
    ResetRleReadAhead(rle, stream);
    KeepRleState(instance, rle);
}

int32_t BMP_STDCALL ReadHeader(PlugStruct *instance, ImageInfo *hostInfo)
{
    if (instance == nullptr || hostInfo == nullptr || !MadeForReading(*instance))
        return 0;
    ForgetEarlierFile(instance);
    HostStream *stream = instance->stream;
    BmpStoredFile file;
    int described;
    if (!ReadStoredHeaders(stream, &file, &described))
        return StreamFailed(instance);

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

    // What lies between the headers and the pixel data: the bit fields of a 16- or 32-bit file, or
    // the palette of an indexed one.
    ImageInfo &info = instance->info;
    const bool bitFields =
        ReadBitFields(stream, file, instance->fileBpp, instance->compression, &instance->masks, &instance->maskTables);
    if (!bitFields && stored->hostBits == 8) {
        if (!ReadPalette(stream, file, instance->fileBpp, info.palette, &info.paletteCount))
            return StreamFailed(instance);
        info.hasPalette = 1;
    }
    const bool isRle = IsRle(instance->compression);
    info.isCompressed = isRle ? 1 : 0;

    if (StreamSeek(stream, instance->dataOffset, SeekFromStart) != instance->dataOffset)
        return StreamFailed(instance);
    instance->stride = RowStride(instance->fileBpp, instance->headerWidth);
    if (isRle)
        ResetRleReadAheadOf(instance, stream);
    if (stored->workRow && !AllocateRowBuffer(instance, instance->stride + 4, instance->stride + 4))
        return 0;
    CopyToHost(hostInfo, info);
    instance->readState = ReadState::HeaderRead;
    return 1;
}

uint32_t BMP_STDCALL ReadRows(PlugStruct *instance, uint32_t rowCount, uint8_t *const *rowsOut, uint32_t pitch)
{
    // Nothing is read before a header has been read successfully (never on a writing
    // instance, whose ReadHeader fails).
    if (instance->readState != ReadState::HeaderRead || rowCount == 0)
        return 0;
    uint8_t *row = *rowsOut;
    switch (ReadPathOf(instance->fileBpp, instance->compression)) {
    case ReadPath::Rle8:
        ReadRleRowsOf(instance, DecodeRle8Row, rowCount, row, pitch);
        return rowCount;
    case ReadPath::Rle4:
        ReadRleRowsOf(instance, DecodeRle4Row, rowCount, row, pitch);
        return rowCount;
    case ReadPath::Bits:
        ReadBitRows(FileRowsOf(*instance), rowCount, row, pitch);
        return rowCount;
    case ReadPath::Nibbles:
        ReadNibbleRows(FileRowsOf(*instance), rowCount, row, pitch);
        return rowCount;
    case ReadPath::Direct:
        ReadDirectRows(instance->stream, instance->stride, rowCount, row, pitch);
        return rowCount;
    case ReadPath::Masked:
        ReadMaskedRows(FileRowsOf(*instance), rowCount, row, pitch);
        return rowCount;
    case ReadPath::None:
        break;
    }
    return 0;
}
