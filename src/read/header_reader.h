// Reading a bitmap's headers and what lies between them and the pixel data: the stored file's
// description, the resolution it gives, the bit-field masks of 16- and 32-bit files and the
// palette of indexed ones. Inline: ReadHeader runs each once a file, and a small file's count of
// instructions feels every call.
#pragma once

#include <cstdint>

#include "bmp/bit_fields.h"
#include "bmp/bitmap_file.h"
#include "bmpplug.h"
#include "host/host_stream.h"
#include "read/masked_pixels.h"
#include "read/read_table.h"

// The file header and the first 40 bytes of the bitmap header from offset 0, described as the
// host interface describes stored files (BmpDescribeStoredFile, whose result goes to
// *described). False when the Seek to 0 fails.
inline bool ReadStoredHeaders(HostStream *stream, BmpStoredFile *file, int *described)
{
    // The file header and the first 40 bytes of the bitmap header, whatever its kind, zero-filled
    // so that what a stream ending inside them does not deliver reads as 0. The header's
    // description of a file (bmpplug.h) tells the kinds apart, converts a core header, and
    // places the palette and the pixel data.
    uint8_t headers[BmpFileHeaderBytes + kInfoHeaderSize] = {};
    if (StreamSeek(stream, 0, SeekFromStart) != 0)
        return false;
    StreamRead(stream, headers, BmpFileHeaderBytes);
    StreamRead(stream, headers + BmpFileHeaderBytes, kInfoHeaderSize);
    // The probe made the instance for a stream that began with "BM"; what the stream hands over
    // there now (a short or lying Read) is not looked at again, so the rest of the header is
    // described as it arrived.
    headers[0] = 'B';
    headers[1] = 'M';
    *described = BmpDescribeStoredFile(headers, sizeof headers, file);
    return true;
}

// A file of a depth (stored, ReadDepthOf) and size the reader takes, refused for its compression
// or for where its pixels lie, is refused with its image described (the exchanged rows, the
// size, the resolution EnumProperties then reports, the compression and the pixel offset); one
// refused for its depth or its size is refused before that.
inline bool DescribedWhenRefused(int32_t refusal, const ReadDepth *stored)
{
    return stored != nullptr && refusal != BmpRefusedHeaderCut && refusal != BmpRefusedWidth &&
           refusal != BmpRefusedRowSize && refusal != BmpRefusedHeight;
}

struct Resolution {
    int32_t xDpi;
    int32_t yDpi;
};

// From the header's pixels per metre; 72 both ways when either is 0.
inline Resolution ResolutionOf(const BmpStoredFile &file)
{
    if (file.xPelsPerMeter == 0 || file.yPelsPerMeter == 0)
        return {kDefaultDpi, kDefaultDpi};
    return {PelsPerMeterToDpi(file.xPelsPerMeter), PelsPerMeterToDpi(file.yPelsPerMeter)};
}

// The bit fields of a 16- or 32-bit file, stored behind the first 40 header bytes (BI_BITFIELDS,
// read from the stream's position there) or implied by its depth, as the reader's shifts and
// scales; the tables of the masks no shifts convert are built into *tables. False, and nothing
// read or changed, at the depths without bit fields.
inline bool ReadBitFields(HostStream *stream, const BmpStoredFile &file, int32_t depth, int32_t compression,
                          MaskFields *fields, MaskTables *tables)
{
    uint32_t masks[3] = {file.masks[0], file.masks[1], file.masks[2]};
    if (HeaderTableOf(depth, compression) == HeaderTable::Masks) {
        masks[0] = masks[1] = masks[2] = 0; // what a short stream does not deliver reads as 0
        StreamRead(stream, masks, kMaskBytes);
    }
    if (AnalyzeMasks(depth, masks, fields) == 0)
        return false;
    if (ReadThroughTables(PixelLayoutOfFile(depth, compression, MasksIn(*fields))))
        BuildMaskTables(*fields, depth / 8, tables);
    return true;
}

// The palette of a file of 8 bits or less into palette (2^depth entries, 256 at most), with the
// count of entries in use. False when the Seek to it fails.
inline bool ReadPalette(HostStream *stream, const BmpStoredFile &file, int32_t depth, PaletteEntry *palette,
                        int32_t *entriesInUse)
{
    // The palette lies before the pixel data, whose offset the refusal rule has found within
    // the reach of a Seek.
    const int32_t at = static_cast<int32_t>(file.paletteOffset);
    if (StreamSeek(stream, at, SeekFromStart) != at)
        return false;
    const uint32_t entries = 1u << depth;
    *entriesInUse = static_cast<int32_t>(file.paletteEntries);
    if (file.headerKind == BmpHeaderInfo) {
        // All 2^depth entries are read whatever biClrUsed says; unused ones carry no meaning.
        StreamRead(stream, palette, static_cast<int32_t>(entries) * kInfoPaletteEntrySize);
    } else {
        for (uint32_t i = 0; i < entries; ++i)
            StreamRead(stream, &palette[i], kCorePaletteEntrySize);
    }
    return true;
}
