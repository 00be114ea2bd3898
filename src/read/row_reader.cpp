#include "read/row_reader.h"

#include <cstring>

#include "bmp/bitmap_file.h"
#include "bmp/rle_syntax.h"
#include "host/host_stream.h"
#include "processor/streaming_stores.h"
#include "read/masked_pixels.h"
#include "read/packed_pixels.h"

namespace {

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
RowPadding PaddingOf(const FileRows &file)
{
    const uint64_t pixelBits = static_cast<uint64_t>(file.width) * file.depth;
    const uint32_t bitsInLast = static_cast<uint32_t>(pixelBits % 8);
    return {static_cast<int32_t>(pixelBits / 8), static_cast<uint8_t>(bitsInLast == 0 ? 0 : 0xFF00u >> bitsInLast),
            file.stride};
}

// One file row into the row work buffer, its padding cleared.
void ReadWorkRow(const FileRows &file, const RowPadding &padding)
{
    ReadFileRow(file.stream, file.workRow, file.stride);
    padding.ClearIn(file.workRow);
}

uint32_t Smaller(uint32_t a, uint64_t b)
{
    return b < a ? static_cast<uint32_t>(b) : a;
}

using Unpacker = void (*)(uint8_t *out, const uint8_t *source, uint32_t count);

// Bit and nibble unpacking.
void ReadPackedRows(const FileRows &file, uint32_t rowCount, uint8_t *row, uint32_t pitch, uint32_t pixelsPerByte,
                    Unpacker unpack)
{
    const uint32_t valid = Smaller(pitch, static_cast<uint64_t>(file.stride) * pixelsPerByte);
    const RowPadding padding = PaddingOf(file);
    for (uint32_t r = 0; r < rowCount; ++r, row += pitch) {
        ReadWorkRow(file, padding);
        unpack(row, file.workRow, valid);
        std::memset(row + valid, 0, pitch - valid);
    }
}

} // namespace

void ReadMaskedRows(const FileRows &file, uint32_t rowCount, uint8_t *row, uint32_t pitch)
{
    const int32_t bytesPerPixel = file.depth / 8;
    const uint32_t rowBytes = BmpReadMaskedRowSpacing(pitch);
    const uint32_t valid = Smaller(rowBytes / 3, static_cast<uint64_t>(file.stride / bytesPerPixel));
    const PixelLayout *layout = PixelLayoutOfFile(file.depth, file.compression, MasksIn(*file.masks));
    const PixelConversion convert = MaskedConversionFor(layout, bytesPerPixel);
    const MaskTables &tables = *file.tables; // built with the masks with the header
    const RowPadding padding = PaddingOf(file);
    const uint32_t fill = rowBytes - 3 * valid;
    for (uint32_t r = 0; r < rowCount; ++r, row += rowBytes) {
        ReadWorkRow(file, padding);
        convert(tables, row, file.workRow, valid);
        if (fill != 0)
            std::memset(row + 3 * valid, 0, fill);
    }
}

void ReadBitRows(const FileRows &file, uint32_t rowCount, uint8_t *row, uint32_t pitch)
{
    ReadPackedRows(file, rowCount, row, pitch, 8, UnpackBits);
}

void ReadNibbleRows(const FileRows &file, uint32_t rowCount, uint8_t *row, uint32_t pitch)
{
    ReadPackedRows(file, rowCount, row, pitch, 2,
                   WorthStreaming(static_cast<size_t>(file.width)) ? UnpackNibblesStreamed : UnpackNibbles);
}

// Pixels an RLE stream skipped past the end of a row arrive as pendingRows whole rows, filled
// without decoding (every later row after the end of the bitmap), then pendingFill pixels at
// the start of the next row, which is decoded from where they end (its end included).
void ReadRleRows(RleState &rle, uint32_t width, RowDecoder decode, uint32_t rowCount, uint8_t *row, uint32_t pitch)
{
    for (uint32_t r = 0; r < rowCount; ++r, row += pitch) {
        const uint8_t fill = static_cast<uint8_t>(rle.fillIndex);
        const uint32_t rows = rle.pendingRows;
        if (rows != 0) {
            std::memset(row, fill, width);
            if (rows != kRleEveryLaterRow)
                rle.pendingRows = rows - 1;
            continue;
        }
        const uint32_t start = rle.pendingFill;
        if (start != 0) {
            std::memset(row, fill, start);
            rle.pendingFill = 0;
        }
        decode(rle, row, width, start);
    }
}
