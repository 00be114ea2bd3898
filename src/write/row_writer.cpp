#include "write/row_writer.h"

#include <cstring>

#include "bmp/bitmap_file.h"
#include "bmp/rle_syntax.h"
#include "host/host_stream.h"
#include "pixels/pixel_layouts.h"
#include "processor/streaming_stores.h"
#include "write/pixel_packing.h"
#include "write/rle_encoder.h"

namespace {

// 16- and 32-bit rows, packed at the processor's level, chosen once a call. Kept out of
// WriteMadeRows, so that its other row loops keep their values in registers.
__attribute__((noinline)) int32_t WritePackedRows(const RowsOut &file, int32_t rowCount, const uint8_t *row,
                                                  int32_t pitch, PixelPacking pack)
{
    uint8_t *buffer = file.workRow;
    const int32_t width = file.width;
    const int32_t stride = file.stride;
    return WriteEachRow(file.stream, rowCount, row, pitch, [&](const uint8_t *in) {
        pack(buffer, in, width);
        return RowBytes{buffer, stride};
    });
}

// An odd width leaves two bytes of a 16-bit row up to the stride, which carry no pixel and which
// the packing never writes: they are cleared once a call.
void ClearRowEnd(const RowsOut &file)
{
    const int32_t pixelBytes = file.depth / 8 * file.width;
    std::memset(file.workRow + pixelBytes, 0, static_cast<size_t>(file.stride - pixelBytes));
}

} // namespace

int32_t WorkRowBytes(int32_t depth, int32_t compression, int32_t width, int32_t stride)
{
    const FileEncoding *file = EncodingOf(depth, compression);
    if (file == nullptr || RowsFromHost(depth, width, stride, *file))
        return 0;
    return file->workRow == WorkRow::RleRoom ? 3 * stride : stride;
}

int32_t WriteMadeRows(const RowsOut &file, WritePath path, int32_t rowCount, const uint8_t *row, int32_t pitch)
{
    const int32_t stride = file.stride;
    const int32_t width = file.width;
    const int32_t pixelBytes = path == WritePath::Direct ? width * (file.depth / 8) : 0;
    HostStream *stream = file.stream;
    uint8_t *buffer = file.workRow;
    switch (path) {
    case WritePath::Direct:
        return WriteEachRow(stream, rowCount, row, pitch, [&](const uint8_t *in) {
            std::memcpy(buffer, in, static_cast<size_t>(pixelBytes));
            std::memset(buffer + pixelBytes, 0, static_cast<size_t>(stride - pixelBytes));
            return RowBytes{buffer, stride};
        });
    case WritePath::Bits:
        return WriteEachRow(stream, rowCount, row, pitch, [&](const uint8_t *in) {
            PackBits(buffer, in, (width + 7) / 8);
            ClearBitsFrom(buffer, width, stride);
            return RowBytes{buffer, stride};
        });
    case WritePath::Nibbles:
        return WriteEachRow(stream, rowCount, row, pitch, [&](const uint8_t *in) {
            const int32_t pairs = (width + 1) / 2;
            (WorthStreaming(static_cast<size_t>(width)) ? PackNibblesStreamed : PackNibbles)(buffer, in, pairs);
            ClearBitsFrom(buffer, 4 * static_cast<int64_t>(width), stride);
            return RowBytes{buffer, stride};
        });
    case WritePath::Pixels: {
        // The layout BeginWrite chose, told by the masks it set.
        const PixelLayout *layout = PixelLayoutOfFile(file.depth, file.compression, MasksIn(*file.packing));
        if (layout == nullptr)
            return rowCount;
        ClearRowEnd(file);
        return WritePackedRows(file, rowCount, row, pitch, PackingAtLevel(*layout));
    }
    case WritePath::Rle8:
        return WriteEachRow(stream, rowCount, row, pitch, [&](const uint8_t *in) {
            return RowBytes{buffer, EncodeRle8Row(buffer, in, width)};
        });
    case WritePath::Rle4:
        return WriteEachRow(stream, rowCount, row, pitch, [&](const uint8_t *in) {
            // Pixel pairs go to the buffer's start, the encoder writes from offset stride on.
            // An odd width reads one input byte beyond the row, whose nibble is cleared.
            const int32_t pairs = (width + 1) / 2;
            PackNibbles(buffer, in, pairs);
            ClearBitsFrom(buffer, 4 * static_cast<int64_t>(width), pairs);
            return RowBytes{buffer + stride, EncodeRle4Row(buffer + stride, buffer, width)};
        });
    }
    return rowCount;
}

void FinishWrite(HostStream *stream, int32_t compression, int32_t dataOffset)
{
    if (compression == BI_RLE8 || compression == BI_RLE4) {
        const uint8_t endOfBitmap[2] = {kRleEscape, kRleEndOfBitmap};
        StreamWrite(stream, endOfBitmap, sizeof endOfBitmap);
    }
    // The headers were written for uncompressed rows of the full height; the file's real
    // length and pixel-data size replace those figures, both measured from the stream, so that
    // they describe what it holds whatever a short Write left in it (part of a row) or the host
    // rewound over. A Seek that fails or lands elsewhere would put them in the wrong place, so
    // nothing more is written then.
    const int32_t fileLength = StreamSeek(stream, 0, SeekFromCurrent);
    if (fileLength < 0 || StreamSeek(stream, kFileSizeOffset, SeekFromStart) != kFileSizeOffset)
        return;
    StreamWrite(stream, &fileLength, sizeof fileLength);
    constexpr int32_t kAfterFileSize = kFileSizeOffset + static_cast<int32_t>(sizeof fileLength);
    if (StreamSeek(stream, kImageSizeOffset - kAfterFileSize, SeekFromCurrent) != kImageSizeOffset)
        return;
    const int32_t pixelBytes = fileLength > dataOffset ? fileLength - dataOffset : 0;
    StreamWrite(stream, &pixelBytes, sizeof pixelBytes);
}
