// The codec instance: the function table the host calls through, then the state of one read or
// one write. One platform block per instance, zero-filled at creation but for the RLE read-ahead,
// which an RLE file's header zeroes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bmp/bit_fields.h"
#include "bmpplug.h"
#include "host/platform.h"
#include "read/rle_state.h"

// How far a reading instance has come: ReadRows delivers rows only after a header was read.
enum class ReadState : int32_t {
    NoHeader = 0,   // as created, after a failed ReadHeader, or made for writing
    HeaderRead = 1, // ReadHeader succeeded; the instance describes the file's rows
};

// How far a writing instance has come. WriteHeader needs a configuration, WriteRows the header
// of the current one, and Release finishes only a file whose header went out.
enum class WriteState : int32_t {
    Unconfigured = 0, // as created, or made for reading
    Configured = 1,   // BeginWrite succeeded; no header of this configuration is out
    HeaderWritten = 2,
};

struct PlugStruct {
    PlugTable functions;
    KroHandle allocHandle; // the instance's own block
    HostStream *stream;    // the host's stream, never owned
    ImageInfo info;        // copied to the host by ReadHeader
    int32_t status;        // last recorded status code; 0 when none
    int32_t xDpi;
    int32_t yDpi;
    int32_t dataOffset;    // bfOffBits
    int32_t reserved;      // not used
    int32_t compression;   // BI_RGB, BI_RLE8, BI_RLE4 or BI_BITFIELDS
    int32_t fillIndex;     // palette index of pixels an RLE stream skips
    int32_t headerWidth;   // as stored in the bitmap header
    int32_t headerHeight;  // absolute value of the stored height
    uint32_t pendingFill;  // pixels an RLE skip covers at the start of the row it lands in
    int32_t stride;        // bytes per file row, a multiple of 4
    HostStream *rleStream; // the stream the RLE read-ahead pulls from
    // Only an RLE file reads ahead. 16- and 32-bit files are never run-length encoded, so their
    // mask tables live in the same bytes, built once per file when ReadHeader reads the masks:
    // the instance keeps its size and its one platform block.
    union {
        uint8_t rleBuffer[kRleBufferSize];
        MaskTables maskTables;
    };
    int32_t rlePos;         // next unread byte of rleBuffer
    int32_t rleFill;        // valid bytes in rleBuffer
    KroHandle rowBufHandle; // non-zero while the row work buffer exists
    uint8_t *rowBuf;        // non-null while it is locked
    int32_t fileBpp;
    MaskFields masks;
    int32_t readMode; // 1 for a reading instance, 0 for a writing one
    int32_t topDown;  // 1 when the file stores its top row first
    // Beyond the fields above, the guards against calls out of the host's usual order:
    ReadState readState;
    // Whole rows an RLE skip covers before the row it lands in (kRleEveryLaterRow after the end
    // of the bitmap); kept apart from pendingFill so that no count of pixels can wrap.
    uint32_t pendingRows;
    WriteState writeState;
    int32_t rowsWritten; // rows written since the header; WriteRows stops at the height
};

BMP_CHECK_OFFSET(PlugStruct, functions, 0);
BMP_CHECK_OFFSET(PlugStruct, allocHandle, 76);
BMP_CHECK_OFFSET(PlugStruct, stream, 80);
BMP_CHECK_OFFSET(PlugStruct, info, 84);
BMP_CHECK_OFFSET(PlugStruct, status, 1168);
BMP_CHECK_OFFSET(PlugStruct, xDpi, 1172);
BMP_CHECK_OFFSET(PlugStruct, yDpi, 1176);
BMP_CHECK_OFFSET(PlugStruct, dataOffset, 1180);
BMP_CHECK_OFFSET(PlugStruct, reserved, 1184);
BMP_CHECK_OFFSET(PlugStruct, compression, 1188);
BMP_CHECK_OFFSET(PlugStruct, fillIndex, 1192);
BMP_CHECK_OFFSET(PlugStruct, headerWidth, 1196);
BMP_CHECK_OFFSET(PlugStruct, headerHeight, 1200);
BMP_CHECK_OFFSET(PlugStruct, pendingFill, 1204);
BMP_CHECK_OFFSET(PlugStruct, stride, 1208);
BMP_CHECK_OFFSET(PlugStruct, rleStream, 1212);
BMP_CHECK_OFFSET(PlugStruct, rleBuffer, 1216);
BMP_CHECK_OFFSET(PlugStruct, rlePos, 9408);
BMP_CHECK_OFFSET(PlugStruct, rleFill, 9412);
BMP_CHECK_OFFSET(PlugStruct, rowBufHandle, 9416);
BMP_CHECK_OFFSET(PlugStruct, rowBuf, 9420);
BMP_CHECK_OFFSET(PlugStruct, fileBpp, 9424);
BMP_CHECK_OFFSET(PlugStruct, masks, 9428);
BMP_CHECK_OFFSET(PlugStruct, readMode, 9464);
BMP_CHECK_OFFSET(PlugStruct, topDown, 9468);
BMP_CHECK_OFFSET(PlugStruct, readState, 9472);
BMP_CHECK_OFFSET(PlugStruct, pendingRows, 9476);
BMP_CHECK_OFFSET(PlugStruct, writeState, 9480);
BMP_CHECK_OFFSET(PlugStruct, rowsWritten, 9484);
BMP_CHECK_SIZE(PlugStruct, 9488);
static_assert(sizeof(MaskTables) <= kRleBufferSize);

// A reading instance's RLE fields, as the decoders and the RLE rows take them, and back.
inline RleState RleStateOf(PlugStruct &instance)
{
    return {instance.rleStream, instance.rleBuffer,   instance.rlePos,     instance.rleFill,
            instance.fillIndex, instance.pendingFill, instance.pendingRows};
}

inline void KeepRleState(PlugStruct *instance, const RleState &state)
{
    instance->rleStream = state.stream;
    instance->rlePos = state.pos;
    instance->rleFill = state.fill;
    instance->fillIndex = state.fillIndex;
    instance->pendingFill = state.pendingFill;
    instance->pendingRows = state.pendingRows;
}
