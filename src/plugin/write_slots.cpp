#include "plugin/write_slots.h"

#include <cstddef>

#include "bmp/bitmap_file.h"
#include "host/platform.h"
#include "plugin/instance.h"
#include "plugin/interface_rules.h"
#include "plugin/row_buffer.h"
#include "write/header_writer.h"
#include "write/row_writer.h"
#include "write/write_setup.h"

namespace {

void CopyDescription(ImageInfo *info, const WriteDesc &desc)
{
    info->colorType = desc.colorType;
    info->bitsPerPixel = desc.bitsPerPixel;
    info->hasPalette = desc.hasPalette;
    info->width = desc.width;
    info->height = desc.height;
    info->host28 = desc.host1064;
    // paletteCount, the host word beside it and the palette share one arrangement in both.
    constexpr int32_t kPaletteBlockBytes = offsetof(WriteDesc, width) - offsetof(WriteDesc, paletteCount);
    static_assert(kPaletteBlockBytes == 1032);
    static_assert(offsetof(ImageInfo, width) - offsetof(ImageInfo, paletteCount) == kPaletteBlockBytes);
    kroMemCopy(&info->paletteCount, &desc.paletteCount, kPaletteBlockBytes);
}

void FillWriteParams(WriteParams *params, int32_t stride)
{
    params->host4 = 0;
    params->host8 = 0;
    params->host12 = 0;
    params->host16 = 1;
    params->host20 = 2;
    params->host24 = 1;
    params->stride = stride;
}

HeaderFields HeaderFieldsOf(const PlugStruct &instance)
{
    const ImageInfo &info = instance.info;
    const MaskFields &m = instance.masks;
    return {instance.fileBpp, instance.compression, info.width,    info.height,
            instance.topDown, instance.stride,      instance.xDpi, instance.yDpi,
            info.hasPalette,  info.paletteCount,    info.palette,  {m.redMask, m.greenMask, m.blueMask}};
}

RowsOut RowsOutOf(const PlugStruct &instance)
{
    return {instance.stream,  instance.rowBuf,      instance.stride, instance.info.width,
            instance.fileBpp, instance.compression, &instance.masks};
}

} // namespace

int32_t BMP_STDCALL BeginWrite(PlugStruct *instance, const WriteDesc *desc, WriteParams *params)
{
    if (MadeForReading(*instance))
        return 0;
    // The layout is the interface's own rule (bmpplug.h), so that a host can work it out too;
    // each call takes it, the row order included, from its own description and options.
    BmpWriteLayout file;
    if (!BmpWriteLayoutOf(desc, 0, &file))
        return Refuse(instance);
    // Top-down files come from the options; a height of 0 or less describes no rows to write.
    const uint64_t stride = BmpFileStride(file.depth, desc->width); // 0 for widths of 0 or less
    if (!RowBufferFits(stride) || desc->height <= 0)
        return Refuse(instance);

    instance->compression = file.compression;
    instance->fileBpp = file.depth;
    instance->topDown = file.topDown;
    SetPacking(file, &instance->masks);
    instance->stride = static_cast<int32_t>(stride);
    CopyDescription(&instance->info, *desc);
    instance->xDpi = kDefaultDpi;
    instance->yDpi = kDefaultDpi;
    FillWriteParams(params, instance->stride);
    // Rows follow only a header of this configuration, made with its row buffer.
    instance->writeState = WriteState::Configured;
    return 1;
}

int32_t BMP_STDCALL WriteHeader(PlugStruct *instance)
{
    // A header needs a configuration from BeginWrite and a stream to go to.
    if (instance->writeState == WriteState::Unconfigured || instance->stream == nullptr)
        return 0;
    // No row follows until this header is out whole with its row buffer.
    instance->writeState = WriteState::Configured;
    instance->dataOffset = PixelDataOffset(instance->fileBpp, instance->compression);
    if (!WriteHeaders(instance->stream, HeaderFieldsOf(*instance)))
        return RecordFailure(instance, StatusWriteFailed);
    instance->rowsWritten = 0;
    // The work buffer holds a packed row, or an RLE row with room for its worst case.
    const int32_t used = WorkRowBytes(instance->fileBpp, instance->compression, instance->info.width, instance->stride);
    if (!AllocateRowBuffer(instance, 3 * instance->stride, used))
        return 0;
    instance->writeState = WriteState::HeaderWritten;
    return 1;
}

int32_t BMP_STDCALL WriteRows(PlugStruct *instance, int32_t rowCount, const uint8_t *const *rowsIn, int32_t pitch)
{
    // Rows follow the header of the current configuration, whose row buffer fits its stride.
    if (instance->writeState != WriteState::HeaderWritten)
        return 0;
    if (rowCount <= 0)
        return rowCount;
    // Rows beyond the declared height would lie outside the image the header describes.
    const int32_t rowsLeft = instance->info.height - instance->rowsWritten;
    if (rowCount > rowsLeft)
        rowCount = rowsLeft;
    // A short Write stops the call; the failing row is not counted (the stream may hold part
    // of it).
    const int32_t written = WriteFileRows(RowsOutOf(*instance), rowCount, *rowsIn, pitch);
    instance->rowsWritten += written;
    if (written != rowCount)
        return RecordFailure(instance, StatusWriteFailed);
    return rowCount;
}
