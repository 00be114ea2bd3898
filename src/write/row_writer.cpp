#include "write/row_writer.h"

#include <cstring>

#include "bmp/bitmap_file.h"
#include "bmp/rle_syntax.h"
#include "host/host_stream.h"
#include "plugin/instance.h"
#include "plugin/interface_rules.h"
#include "processor/streaming_stores.h"
#include "write/pixel_packing.h"
#include "write/rle_encoder.h"
#include "write/write_table.h"

namespace {

struct RowBytes {
    const uint8_t *data;
    int32_t length;
};

// Writes each row with one Write; a short Write stops the call with StatusWriteFailed, the
// failing row not counted (the stream may hold part of it).
template <typename Encode>
int32_t WriteEachRow(PlugStruct *instance, int32_t rowCount, const uint8_t *row, int32_t pitch, Encode encode)
{
    for (int32_t r = 0; r < rowCount; ++r, row += pitch) {
        const RowBytes bytes = encode(row);
        if (StreamWrite(instance->stream, bytes.data, bytes.length) != bytes.length) {
            return RecordFailure(instance, StatusWriteFailed);
        }
        ++instance->rowsWritten;
    }
    return rowCount;
}

// A host row whose pixels fill the stride goes straight from the host's memory; every other
// row is made in the buffer WriteHeader made for this stride, so that nothing the host holds
// beyond a row's pixels reaches the file.
bool RowsFromHost(const PlugStruct &instance, const FileEncoding &file)
{
    return file.workRow == WorkRow::HostRow && instance.info.width * (instance.fileBpp / 8) == instance.stride;
}

// 16- and 32-bit rows, packed at the processor's level, chosen once a call. Kept out of
// WriteRows, so that its other row loops keep their values in registers.
__attribute__((noinline)) int32_t WritePackedRows(PlugStruct *instance, int32_t rowCount, const uint8_t *row,
                                                  int32_t pitch, RowPacking pack)
{
    uint8_t *buffer = instance->rowBuf;
    const int32_t width = instance->info.width;
    const int32_t stride = instance->stride;
    return WriteEachRow(instance, rowCount, row, pitch, [&](const uint8_t *in) {
        pack(buffer, in, width);
        return RowBytes{buffer, stride};
    });
}

// An odd width leaves two bytes of a 16-bit row up to the stride, which carry no pixel and which
// the packing never writes: they are cleared once a call.
RowPacking Packing16Of(PlugStruct *instance)
{
    const int32_t pixelBytes = 2 * instance->info.width;
    std::memset(instance->rowBuf + pixelBytes, 0, static_cast<size_t>(instance->stride - pixelBytes));
    return Pack16For(BitFieldsOfFile(16, instance->compression, MasksIn(instance->masks)));
}

} // namespace

int32_t WorkRowBytes(const PlugStruct &instance)
{
    const FileEncoding *file = EncodingOf(instance.fileBpp, instance.compression);
    if (file == nullptr || RowsFromHost(instance, *file))
        return 0;
    return file->workRow == WorkRow::RleRoom ? 3 * instance.stride : instance.stride;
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
    const FileEncoding *file = EncodingOf(instance->fileBpp, instance->compression);
    if (file == nullptr)
        return rowCount;
    const int32_t stride = instance->stride;
    const int32_t width = instance->info.width;
    const int32_t pixelBytes = file->path == WritePath::Direct ? width * (instance->fileBpp / 8) : 0;
    const bool fromHost = RowsFromHost(*instance, *file);
    const uint8_t *row = *rowsIn;
    uint8_t *buffer = instance->rowBuf;
    switch (file->path) {
    case WritePath::Direct:
        if (fromHost)
            return WriteEachRow(instance, rowCount, row, pitch, [&](const uint8_t *in) { return RowBytes{in, stride}; });
        return WriteEachRow(instance, rowCount, row, pitch, [&](const uint8_t *in) {
            std::memcpy(buffer, in, static_cast<size_t>(pixelBytes));
            std::memset(buffer + pixelBytes, 0, static_cast<size_t>(stride - pixelBytes));
            return RowBytes{buffer, stride};
        });
    case WritePath::Bits:
        return WriteEachRow(instance, rowCount, row, pitch, [&](const uint8_t *in) {
            PackBits(buffer, in, (width + 7) / 8);
            ClearBitsFrom(buffer, width, stride);
            return RowBytes{buffer, stride};
        });
    case WritePath::Nibbles:
        return WriteEachRow(instance, rowCount, row, pitch, [&](const uint8_t *in) {
            const int32_t pairs = (width + 1) / 2;
            (WorthStreaming(static_cast<size_t>(width)) ? PackNibblesStreamed : PackNibbles)(buffer, in, pairs);
            ClearBitsFrom(buffer, 4 * static_cast<int64_t>(width), stride);
            return RowBytes{buffer, stride};
        });
    case WritePath::Packed16:
        return WritePackedRows(instance, rowCount, row, pitch, Packing16Of(instance));
    case WritePath::Expanded32:
        return WritePackedRows(instance, rowCount, row, pitch, Expand32ForLevel());
    case WritePath::Rle8:
        return WriteEachRow(instance, rowCount, row, pitch, [&](const uint8_t *in) {
            return RowBytes{buffer, EncodeRle8Row(buffer, in, width)};
        });
    case WritePath::Rle4:
        return WriteEachRow(instance, rowCount, row, pitch, [&](const uint8_t *in) {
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

void FinishWrite(PlugStruct *instance)
{
    HostStream *stream = instance->stream;
    if (instance->compression == BI_RLE8 || instance->compression == BI_RLE4) {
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
    const int32_t pixelBytes = fileLength > instance->dataOffset ? fileLength - instance->dataOffset : 0;
    StreamWrite(stream, &pixelBytes, sizeof pixelBytes);
}
