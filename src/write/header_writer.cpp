#include "write/header_writer.h"

#include "bmp/bitmap_file.h"
#include "host/host_stream.h"

namespace {

constexpr int32_t kGreyLevels = 256;

// Palette entries in use, as stored in biClrUsed. Only a count the stored palette can back is
// written: a larger one, or any count in a file deeper than 8 bits (which stores no palette),
// would make readers look for palette entries that are not there.
uint32_t ColoursUsed(const HeaderFields &fields)
{
    const int32_t stored = fields.depth <= kMaxPaletteDepth ? 1 << fields.depth : 0;
    if (fields.hasPalette != 1 || fields.paletteCount < 1 || fields.paletteCount > stored)
        return 0;
    return static_cast<uint32_t>(fields.paletteCount);
}

BITMAPINFOHEADER MakeInfoHeader(const HeaderFields &fields)
{
    BITMAPINFOHEADER header{};
    header.biSize = kInfoHeaderSize;
    header.biWidth = fields.width;
    header.biHeight =
        fields.topDown == 1 ? static_cast<int32_t>(0u - static_cast<uint32_t>(fields.height)) : fields.height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<uint16_t>(fields.depth);
    header.biCompression = static_cast<uint32_t>(fields.compression);
    header.biSizeImage = static_cast<uint32_t>(fields.height) * static_cast<uint32_t>(fields.stride);
    header.biXPelsPerMeter = DpiToPelsPerMeter(fields.xDpi);
    header.biYPelsPerMeter = DpiToPelsPerMeter(fields.yDpi);
    header.biClrUsed = ColoursUsed(fields);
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
bool WriteTable(HostStream *stream, const HeaderFields &fields, int32_t tableBytes)
{
    if (HeaderTableOf(fields.depth, fields.compression) == HeaderTable::Masks) {
        const uint32_t masks[3] = {fields.masks.red, fields.masks.green, fields.masks.blue};
        return WriteWhole(stream, masks, kMaskBytes);
    }
    if (fields.hasPalette != 0)
        return WritePalette(stream, fields.palette, tableBytes);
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

bool WriteHeaders(HostStream *stream, const HeaderFields &fields)
{
    const int32_t tableBytes = TableBytes(fields.depth, fields.compression);
    const BITMAPINFOHEADER header = MakeInfoHeader(fields);
    const BITMAPFILEHEADER fileHeader = MakeFileHeader(header, tableBytes);
    return WriteWhole(stream, &fileHeader, BmpFileHeaderBytes) && WriteWhole(stream, &header, kInfoHeaderSize) &&
           (tableBytes == 0 || WriteTable(stream, fields, tableBytes));
}
