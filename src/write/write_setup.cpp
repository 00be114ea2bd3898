#include "write/write_setup.h"

#include <cstddef>

#include "bmp/bit_fields.h"
#include "bmp/bitmap_file.h"
#include "host/platform.h"
#include "plugin/instance.h"
#include "plugin/interface_rules.h"

namespace {

// WriteHeader's work buffer holds 3 x stride bytes; both must be representable.
bool RowBufferFits(uint64_t stride)
{
    return stride != 0 && 3 * stride <= INT32_MAX;
}

// A 16-bit file's packing comes from its masks. The masks of a 5-5-5 file are implied and not
// stored, so whatever an earlier call set is kept.
void SetPacking(PlugStruct *instance, const BmpWriteLayout &file)
{
    if (file.depth != 16)
        return;
    const MaskFields packing = PackingOf(ChannelMasks{file.masks[0], file.masks[1], file.masks[2]});
    MaskFields &m = instance->masks;
    if (file.compression == BI_BITFIELDS) {
        m = packing;
        return;
    }
    m.redShift = packing.redShift;
    m.greenShift = packing.greenShift;
    m.blueShift = packing.blueShift;
    m.redScale = packing.redScale;
    m.greenScale = packing.greenScale;
    m.blueScale = packing.blueScale;
}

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
    SetPacking(instance, file);
    instance->stride = static_cast<int32_t>(stride);
    CopyDescription(&instance->info, *desc);
    instance->xDpi = kDefaultDpi;
    instance->yDpi = kDefaultDpi;
    FillWriteParams(params, instance->stride);
    // Rows follow only a header of this configuration, made with its row buffer.
    instance->writeState = WriteState::Configured;
    return 1;
}
