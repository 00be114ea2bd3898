#include "read/row_reader.h"

#include <cstring>

#include "bmp/bitmap_file.h"
#include "bmp/rle_syntax.h"
#include "host/host_stream.h"
#include "plugin/instance.h"
#include "processor/streaming_stores.h"
#include "read/masked_pixels.h"
#include "read/packed_pixels.h"
#include "read/read_table.h"
#include "read/rle_decoder.h"

namespace {

// Row bytes the stream did not deliver (a short Read, or a result of 0 or less) read as 0, so
// the host never sees memory that was not written. A result above the count cannot be told
// from the truth and is taken as the count: the bytes the stream left unwritten then keep what
// the destination held, an earlier row of this file or the work buffer's zeros.
void ReadFileRow(HostStream *stream, uint8_t *destination, int32_t stride)
{
    int32_t got = StreamRead(stream, destination, stride);
    if (got < 0)
        got = 0;
    else if (got > stride)
        got = stride;
    if (got < stride)
        std::memset(destination + got, 0, static_cast<size_t>(stride - got));
}

// The bits of a file row from the width on: the byte the last pixel ends in keeps only the
// bits of `mask`, the bytes after it up to the stride (at most 3, rows ending on 4-byte
// boundaries) are cleared. Clearing them in the row work buffer makes unpacking or converting
// the whole stored row give 0 past the width; the unpacking kernels then keep their whole
// blocks, and no host row needs a fill beyond its pixels.
struct RowPadding {
    int32_t partialByte;
    uint8_t mask;
    int32_t stride;

    void ClearIn(uint8_t *fileRow) const
    {
        fileRow[partialByte] &= mask;
        for (int32_t byte = partialByte + 1; byte < stride; ++byte)
            fileRow[byte] = 0;
    }
};

// A row whose pixels fill their last byte clears from the byte after it, which is one of the
// row work buffer's 4 spare bytes when the pixels fill the stride.
RowPadding PaddingOf(const PlugStruct &instance)
{
    const uint64_t pixelBits = static_cast<uint64_t>(instance.info.width) * instance.fileBpp;
    const uint32_t bitsInLast = static_cast<uint32_t>(pixelBits % 8);
    return {static_cast<int32_t>(pixelBits / 8), static_cast<uint8_t>(bitsInLast == 0 ? 0 : 0xFF00u >> bitsInLast),
            instance.stride};
}

// One file row into the row work buffer, its padding cleared.
void ReadWorkRow(PlugStruct *instance, const RowPadding &padding)
{
    ReadFileRow(instance->stream, instance->rowBuf, instance->stride);
    padding.ClearIn(instance->rowBuf);
}

uint32_t Smaller(uint32_t a, uint64_t b)
{
    return b < a ? static_cast<uint32_t>(b) : a;
}

using Unpacker = void (*)(uint8_t *out, const uint8_t *source, uint32_t count);

// Bit and nibble unpacking: each row fills exactly pitch bytes, the next row directly after.
// Positions past the width come out as 0, whatever padding bits the file row holds there.
void ReadPackedRows(PlugStruct *instance, uint32_t rowCount, uint8_t *row, uint32_t pitch, uint32_t pixelsPerByte,
                    Unpacker unpack)
{
    const uint32_t valid = Smaller(pitch, static_cast<uint64_t>(instance->stride) * pixelsPerByte);
    const RowPadding padding = PaddingOf(*instance);
    for (uint32_t r = 0; r < rowCount; ++r, row += pitch) {
        ReadWorkRow(instance, padding);
        unpack(row, instance->rowBuf, valid);
        std::memset(row + valid, 0, pitch - valid);
    }
}

// Masked conversion: pixels of 3 bytes filling the host interface's masked row spacing, the
// next row directly after the last pixel. Pixels past the width come out as 0, whatever the
// row padding holds.
void ReadMaskedRows(PlugStruct *instance, uint32_t rowCount, uint8_t *row, uint32_t pitch)
{
    const int32_t bytesPerPixel = instance->fileBpp / 8;
    const uint32_t rowBytes = BmpReadMaskedRowSpacing(pitch);
    const uint32_t valid = Smaller(rowBytes / 3, static_cast<uint64_t>(instance->stride / bytesPerPixel));
    const BitFields fields = BitFieldsOfFile(instance->fileBpp, instance->compression, MasksIn(instance->masks));
    const MaskedConversion convert = MaskedConversionFor(fields, bytesPerPixel);
    const MaskTables &tables = instance->maskTables; // built with the masks by ReadHeader
    const RowPadding padding = PaddingOf(*instance);
    const uint32_t fill = rowBytes - 3 * valid;
    for (uint32_t r = 0; r < rowCount; ++r, row += rowBytes) {
        ReadWorkRow(instance, padding);
        convert(tables, row, instance->rowBuf, valid);
        if (fill != 0)
            std::memset(row + 3 * valid, 0, fill);
    }
}

// 8- and 24-bit rows go from the stream straight into the host's rows, trailing bytes included.
void ReadDirectRows(PlugStruct *instance, uint32_t rowCount, uint8_t *row, uint32_t pitch)
{
    for (uint32_t r = 0; r < rowCount; ++r, row += pitch)
        ReadFileRow(instance->stream, row, instance->stride);
}

using RowDecoder = void (*)(PlugStruct *instance, uint8_t *row, uint32_t rowLength, uint32_t start);

// Pixels an RLE stream skipped past the end of a row arrive as pendingRows whole rows, filled
// without decoding (every later row after the end of the bitmap), then pendingFill pixels at
// the start of the next row, which is decoded from where they end (its end included).
void ReadRleRows(PlugStruct *instance, uint32_t rowCount, uint8_t *row, uint32_t pitch, RowDecoder decode)
{
    const uint32_t width = static_cast<uint32_t>(instance->info.width);
    for (uint32_t r = 0; r < rowCount; ++r, row += pitch) {
        const uint8_t fill = static_cast<uint8_t>(instance->fillIndex);
        const uint32_t rows = instance->pendingRows;
        if (rows != 0) {
            std::memset(row, fill, width);
            if (rows != kRleEveryLaterRow)
                instance->pendingRows = rows - 1;
            continue;
        }
        const uint32_t start = instance->pendingFill;
        if (start != 0) {
            std::memset(row, fill, start);
            instance->pendingFill = 0;
        }
        decode(instance, row, width, start);
    }
}

} // namespace

uint32_t BMP_STDCALL ReadRows(PlugStruct *instance, uint32_t rowCount, uint8_t *const *rowsOut, uint32_t pitch)
{
    // Nothing is read before a header has been read successfully (never on a writing
    // instance, whose ReadHeader fails).
    if (instance->rowsReady != 1 || rowCount == 0)
        return 0;
    uint8_t *row = *rowsOut;
    switch (ReadPathOf(instance->fileBpp, instance->compression)) {
    case ReadPath::Rle8:
        ReadRleRows(instance, rowCount, row, pitch, DecodeRle8Row);
        return rowCount;
    case ReadPath::Rle4:
        ReadRleRows(instance, rowCount, row, pitch, DecodeRle4Row);
        return rowCount;
    case ReadPath::Bits:
        ReadPackedRows(instance, rowCount, row, pitch, 8, UnpackBits);
        return rowCount;
    case ReadPath::Nibbles:
        ReadPackedRows(instance, rowCount, row, pitch, 2,
                       WorthStreaming(static_cast<size_t>(instance->info.width)) ? UnpackNibblesStreamed
                                                                                 : UnpackNibbles);
        return rowCount;
    case ReadPath::Direct:
        ReadDirectRows(instance, rowCount, row, pitch);
        return rowCount;
    case ReadPath::Masked:
        ReadMaskedRows(instance, rowCount, row, pitch);
        return rowCount;
    case ReadPath::None:
        break;
    }
    return 0;
}
