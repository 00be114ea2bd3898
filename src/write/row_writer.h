// Making file rows from the host's rows, packed, expanded or run-length encoded, and appending
// them, one Write per row; completing the file once its rows are written.
#pragma once

#include <cstdint>

#include "bmp/bit_fields.h"
#include "bmpplug.h"
#include "host/host_stream.h"
#include "write/write_table.h"

// What the rows are made with, as the write setup and the header left it.
struct RowsOut {
    HostStream *stream;
    uint8_t *workRow; // WorkRowBytes of the layout, made once per file
    int32_t stride;
    int32_t width;
    int32_t depth;
    int32_t compression;
    const MaskFields *packing; // 16 bits: the packing constants; BI_BITFIELDS: the masks, which tell the layout
};

// The bytes of the work buffer that rows are made in and handed to Write, for the layout: none
// when rows go straight from the host's memory, the file row on the other uncompressed paths,
// all three strides for RLE rows (pixel pairs and the encoder's worst case).
int32_t WorkRowBytes(int32_t depth, int32_t compression, int32_t width, int32_t stride);

struct RowBytes {
    const uint8_t *data;
    int32_t length;
};

// Writes each row with one Write, until one comes back short (the stream may then hold part of
// the failing row, which is not counted); returns the rows written.
template <typename Encode>
int32_t WriteEachRow(HostStream *stream, int32_t rowCount, const uint8_t *row, int32_t pitch, Encode encode)
{
    for (int32_t r = 0; r < rowCount; ++r, row += pitch) {
        const RowBytes bytes = encode(row);
        if (StreamWrite(stream, bytes.data, bytes.length) != bytes.length)
            return r;
    }
    return rowCount;
}

// A host row whose pixels fill the stride goes straight from the host's memory; every other
// row is made in the buffer made for this stride, so that nothing the host holds beyond a row's
// pixels reaches the file.
inline bool RowsFromHost(int32_t depth, int32_t width, int32_t stride, const FileEncoding &file)
{
    return file.workRow == WorkRow::HostRow && width * (depth / 8) == stride;
}

// The rows of a path made in the work row (every row but those that go straight from the host).
int32_t WriteMadeRows(const RowsOut &file, WritePath path, int32_t rowCount, const uint8_t *row, int32_t pitch);

// Writes rowCount host rows from row on, pitch apart (negative: backwards), as file rows of the
// layout, one Write each. Returns the rows written: rowCount, or those before the first Write
// that came back short.
inline int32_t WriteFileRows(const RowsOut &file, int32_t rowCount, const uint8_t *row, int32_t pitch)
{
    const FileEncoding *encoding = EncodingOf(file.depth, file.compression);
    if (encoding == nullptr)
        return rowCount;
    if (!RowsFromHost(file.depth, file.width, file.stride, *encoding))
        return WriteMadeRows(file, encoding->path, rowCount, row, pitch);
    const int32_t stride = file.stride;
    return WriteEachRow(file.stream, rowCount, row, pitch, [stride](const uint8_t *in) {
        return RowBytes{in, stride};
    });
}

// Completes a file whose header went out: appends the RLE end of bitmap and patches bfSize and
// biSizeImage, measured from the stream.
void FinishWrite(HostStream *stream, int32_t compression, int32_t dataOffset);
