#include "write/header_writer.h"

#include "bmp/bitmap_file.h"
#include "host/host_stream.h"
#include "plugin/instance.h"
#include "plugin/interface_rules.h"
#include "plugin/row_buffer.h"
#include "write/row_writer.h"

namespace {

constexpr int32_t kGreyLevels = 256;

// Bytes between the info header and the pixel data: one palette entry per possible pixel value,
// or the three masks of a bit-field file.
int32_t TableBytes(int32_t fileBpp, int32_t compression)
{
    switch (HeaderTableOf(fileBpp, compression)) {
    case HeaderTable::Palette:
        return kInfoPaletteEntrySize << fileBpp;
    case HeaderTable::Masks:
        return kMaskBytes;
    case HeaderTable::None:
        break;
    }
    return 0;
}

// Palette entries in use, as stored in biClrUsed. Only a count the stored palette can back is
// written: a larger one, or any count in a file deeper than 8 bits (which stores no palette),
// would make readers look for palette entries that are not there.
uint32_t ColoursUsed(const ImageInfo &info, int32_t fileBpp)
{
    const int32_t stored = fileBpp <= kMaxPaletteDepth ? 1 << fileBpp : 0;
    if (info.hasPalette != 1 || info.paletteCount < 1 || info.paletteCount > stored)
        return 0;
    return static_cast<uint32_t>(info.paletteCount);
}

BITMAPINFOHEADER MakeInfoHeader(const PlugStruct &instance)
{
    const ImageInfo &info = instance.info;
    BITMAPINFOHEADER header{};
    header.biSize = kInfoHeaderSize;
    header.biWidth = info.width;
    header.biHeight =
        instance.topDown == 1 ? static_cast<int32_t>(0u - static_cast<uint32_t>(info.height)) : info.height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<uint16_t>(instance.fileBpp);
    header.biCompression = static_cast<uint32_t>(instance.compression);
    header.biSizeImage = static_cast<uint32_t>(info.height) * static_cast<uint32_t>(instance.stride);
    header.biXPelsPerMeter = DpiToPelsPerMeter(instance.xDpi);
    header.biYPelsPerMeter = DpiToPelsPerMeter(instance.yDpi);
    header.biClrUsed = ColoursUsed(info, instance.fileBpp);
    header.biClrImportant = 0;
    return header;
}

BITMAPFILEHEADER MakeFileHeader(const BITMAPINFOHEADER &header, int32_t tableBytes)
{
    BITMAPFILEHEADER fileHeader{};
    fileHeader.bfType = kBitmapSignature;
    fileHeader.bfOffBits = static_cast<uint32_t>(kPixelDataOffsetBase + tableBytes);
    // Until the file is finished, the size uncompressed rows would take.
    fileHeader.bfSize = fileHeader.bfOffBits + header.biSizeImage;
    return fileHeader;
}

// One Write of the header's bytes; false when the stream takes fewer.
bool WriteWhole(HostStream *stream, const void *bytes, int32_t count)
{
    return StreamWrite(stream, bytes, count) == count;
}

// The host's palette entries with the fourth byte 0, as the format has it: whatever the host
// keeps there, the same picture gives the same file.
bool WritePalette(HostStream *stream, const PaletteEntry *palette, int32_t tableBytes)
{
    PaletteEntry entries[256];
    const int32_t count = tableBytes / kInfoPaletteEntrySize;
    for (int32_t i = 0; i < count; ++i)
        entries[i] = PaletteEntry{palette[i].blue, palette[i].green, palette[i].red, 0};
    return WriteWhole(stream, entries, tableBytes);
}

// False as soon as one Write of the table comes back short; nothing more is written then.
bool WriteTable(PlugStruct *instance, int32_t tableBytes)
{
    HostStream *stream = instance->stream;
    if (HeaderTableOf(instance->fileBpp, instance->compression) == HeaderTable::Masks) {
        const uint32_t masks[3] = {instance->masks.redMask, instance->masks.greenMask, instance->masks.blueMask};
        return WriteWhole(stream, masks, kMaskBytes);
    }
    if (instance->info.hasPalette != 0)
        return WritePalette(stream, instance->info.palette, tableBytes);
    // Grey levels without a palette: the file gets the identity ramp, one entry per Write.
    for (int32_t level = 0; level < kGreyLevels; ++level) {
        const uint8_t entry[kInfoPaletteEntrySize] = {static_cast<uint8_t>(level), static_cast<uint8_t>(level),
                                                      static_cast<uint8_t>(level), 0};
        if (!WriteWhole(stream, entry, kInfoPaletteEntrySize))
            return false;
    }
    return true;
}

} // namespace

int32_t BMP_STDCALL WriteHeader(PlugStruct *instance)
{
    // A header needs a configuration from BeginWrite and a stream to go to.
    if (instance->writeState == WriteState::Unconfigured || instance->stream == nullptr)
        return 0;
    // No row follows until this header is out whole with its row buffer.
    instance->writeState = WriteState::Configured;
    const int32_t tableBytes = TableBytes(instance->fileBpp, instance->compression);
    const BITMAPINFOHEADER header = MakeInfoHeader(*instance);
    const BITMAPFILEHEADER fileHeader = MakeFileHeader(header, tableBytes);
    instance->dataOffset = static_cast<int32_t>(fileHeader.bfOffBits);

    if (!WriteWhole(instance->stream, &fileHeader, BmpFileHeaderBytes) ||
        !WriteWhole(instance->stream, &header, kInfoHeaderSize) ||
        (tableBytes != 0 && !WriteTable(instance, tableBytes)))
        return RecordFailure(instance, StatusWriteFailed);
    instance->rowsWritten = 0;
    // The work buffer holds a packed row, or an RLE row with room for its worst case.
    if (!AllocateRowBuffer(instance, 3 * instance->stride, WorkRowBytes(*instance)))
        return 0;
    instance->writeState = WriteState::HeaderWritten;
    return 1;
}
