#include "write/write_setup.h"

#include <cstddef>

#include "bmp/bit_fields.h"
#include "bmp/layout.h"
#include "host/platform.h"
#include "plugin/instance.h"
#include "plugin/interface_rules.h"

namespace {

// What the host asks for: its WriteOptions, or the input's own depth without them.
struct WriteRequest {
    int32_t depth;
    bool compress;
    int32_t layout; // 0 unless the options carry the "DIB1" tag
    bool topDown;
};

// The file the request leads to.
struct DepthAndCompression {
    int32_t fileBpp;
    int32_t compression;
};

constexpr MaskFields kPacking565 = PackingOf(kRgb565Masks);
constexpr MaskFields kPacking444 = PackingOf(kRgb444Masks);
constexpr MaskFields kPacking555 = PackingOf(kRgb555Masks); // only its shifts: BI_RGB stores no masks

WriteRequest ReadRequest(const WriteDesc &desc)
{
    const WriteOptions *options = desc.options;
    if (options == nullptr)
        return {desc.bitsPerPixel, false, 0, false};
    WriteRequest request = {options->depth, options->compress != 0, 0, false};
    if (options->tag == WriteOptionsTag) {
        request.layout = options->layout;
        request.topDown = options->topDown != 0;
    }
    return request;
}

DepthAndCompression ChooseTruecolorLayout(const WriteRequest &request)
{
    if (request.depth == 16) {
        const bool bitFields = request.layout == Layout565 || request.layout == Layout444;
        return {16, bitFields ? BI_BITFIELDS : BI_RGB};
    }
    return {request.depth == 32 ? 32 : 24, BI_RGB};
}

DepthAndCompression ChooseIndexedLayout(const WriteDesc &desc, const WriteRequest &request, bool topDown)
{
    const DepthAndCompression eightBit = {8, request.compress ? BI_RLE8 : BI_RGB};
    const DepthAndCompression fourBit = {4, request.compress ? BI_RLE4 : BI_RGB};
    DepthAndCompression layout;
    if (desc.hasPalette == 0 || desc.paletteCount > 16)
        layout = eightBit;
    else if (desc.paletteCount <= 2)
        layout = request.depth == 8 ? eightBit : request.depth == 4 ? fourBit : DepthAndCompression{1, BI_RGB};
    else
        layout = request.depth == 8 ? eightBit : fourBit;
    if (topDown)
        layout.compression = BI_RGB; // a top-down file is never run-length encoded
    return layout;
}

DepthAndCompression ChooseLayout(const WriteDesc &desc, const WriteRequest &request, bool topDown)
{
    return desc.bitsPerPixel == 24 ? ChooseTruecolorLayout(request) : ChooseIndexedLayout(desc, request, topDown);
}

// WriteHeader's work buffer holds 3 x stride bytes; both must be representable.
bool RowBufferFits(int32_t fileBpp, int32_t width)
{
    return width > 0 && FitsInt32(3 * RowStride64(fileBpp, width));
}

void SetPacking(PlugStruct *instance, const DepthAndCompression &layout, int32_t requestedLayout)
{
    if (layout.fileBpp != 16)
        return;
    MaskFields &m = instance->masks;
    if (layout.compression == BI_BITFIELDS) {
        m = requestedLayout == Layout565 ? kPacking565 : kPacking444;
        return;
    }
    // The masks of a 5-5-5 file are implied, so whatever an earlier call set is kept.
    m.redShift = kPacking555.redShift;
    m.greenShift = kPacking555.greenShift;
    m.blueShift = kPacking555.blueShift;
    m.redScale = kPacking555.redScale;
    m.greenScale = kPacking555.greenScale;
    m.blueScale = kPacking555.blueScale;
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
    if (desc->bitsPerPixel != 8 && desc->bitsPerPixel != 24)
        return Refuse(instance);
    const WriteRequest request = ReadRequest(*desc);
    // topDown, once set, stays set across further calls.
    const bool topDown = instance->topDown == 1 || request.topDown;
    const DepthAndCompression layout = ChooseLayout(*desc, request, topDown);
    // Top-down files come from the options; a height of 0 or less describes no rows to write.
    if (!RowBufferFits(layout.fileBpp, desc->width) || desc->height <= 0)
        return Refuse(instance);

    instance->compression = layout.compression;
    instance->fileBpp = layout.fileBpp;
    if (topDown)
        instance->topDown = 1;
    SetPacking(instance, layout, request.layout);
    instance->stride = RowStride(layout.fileBpp, desc->width);
    CopyDescription(&instance->info, *desc);
    instance->xDpi = kDefaultDpi;
    instance->yDpi = kDefaultDpi;
    FillWriteParams(params, instance->stride);
    // Rows follow only a header of this configuration, made with its row buffer.
    instance->writeState = WriteState::Configured;
    return 1;
}
