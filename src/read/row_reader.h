// Delivering a file's rows in the order the file stores them, as 8-bit palette indices (files of
// 8 bits or less) or 24-bit blue, green, red pixels (deeper files): uncompressed rows read from
// the stream, one Read of the stride each, unpacked or converted; RLE rows decoded through the
// read-ahead.
#pragma once

#include <cstdint>
#include <cstring>

#include "bmp/bit_fields.h"
#include "bmpplug.h"
#include "host/host_stream.h"
#include "read/rle_state.h"

// What the uncompressed rows are read with, as the header left it.
struct FileRows {
    HostStream *stream;
    uint8_t *workRow; // stride + 4 bytes: 1-, 4-, 16- and 32-bit rows are read into it first
    int32_t stride;
    int32_t width;
    int32_t depth;
    int32_t compression;
    const MaskFields *masks;  // 16 and 32 bits: the reader's shifts and scales
    const MaskTables *tables; // and the tables of the masks no shifts convert
};

// Row bytes the stream did not deliver (a short Read, or a result of 0 or less) read as 0, so
// the host never sees memory that was not written. A result above the count cannot be told
// from the truth and is taken as the count: the bytes the stream left unwritten then keep what
// the destination held, an earlier row of this file or the work buffer's zeros.
inline void ReadFileRow(HostStream *stream, uint8_t *destination, int32_t stride)
{
    int32_t got = StreamRead(stream, destination, stride);
    if (got < 0)
        got = 0;
    else if (got > stride)
        got = stride;
    if (got < stride)
        std::memset(destination + got, 0, static_cast<size_t>(stride - got));
}

// 8- and 24-bit rows go from the stream straight into the host's rows, pitch apart, trailing
// bytes included; inline, so that ReadRows makes the Reads itself.
inline void ReadDirectRows(HostStream *stream, int32_t stride, uint32_t rowCount, uint8_t *row, uint32_t pitch)
{
    for (uint32_t r = 0; r < rowCount; ++r, row += pitch)
        ReadFileRow(stream, row, stride);
}

// 1- and 4-bit rows: each fills exactly pitch bytes, the next directly after. Positions past the
// width come out as 0, whatever padding bits the file row holds there.
void ReadBitRows(const FileRows &file, uint32_t rowCount, uint8_t *row, uint32_t pitch);
void ReadNibbleRows(const FileRows &file, uint32_t rowCount, uint8_t *row, uint32_t pitch);

// 16- and 32-bit rows converted through the masks: pixels of 3 bytes filling the host
// interface's masked row spacing (BmpReadMaskedRowSpacing, bmpplug.h), the next row directly after
// the last pixel. Pixels past the width come out as 0, whatever the row padding holds.
void ReadMaskedRows(const FileRows &file, uint32_t rowCount, uint8_t *row, uint32_t pitch);

using RowDecoder = void (*)(RleState &state, uint8_t *row, uint32_t rowLength, uint32_t start);

// rowCount RLE rows of width palette indices from row on, pitch apart: each filled whole while
// whole rows are pending, else filled up to the pending pixels and decoded from there.
void ReadRleRows(RleState &rle, uint32_t width, RowDecoder decode, uint32_t rowCount, uint8_t *row, uint32_t pitch);
