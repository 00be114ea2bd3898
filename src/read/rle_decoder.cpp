#include "read/rle_decoder.h"

#include <cstring>

#include "bmp/rle_syntax.h"
#include "host/host_stream.h"
#include "plugin/instance.h"

namespace {

constexpr int kNoByte = -1;

// Refills the read-ahead with one Read. A result above the buffer's size is not believed; a
// result of 0 or less leaves nothing to take.
bool RefillRleBuffer(PlugStruct *instance)
{
    const int32_t got = StreamRead(instance->rleStream, instance->rleBuffer, kRleBufferSize);
    instance->rlePos = 0;
    instance->rleFill = got < 0 ? 0 : (got > kRleBufferSize ? kRleBufferSize : got);
    return instance->rleFill > 0;
}

// The next byte of the pixel data, or kNoByte when the stream delivers none.
inline int NextRleByte(PlugStruct *instance)
{
    if (instance->rlePos >= instance->rleFill && !RefillRleBuffer(instance))
        return kNoByte;
    return instance->rleBuffer[instance->rlePos++];
}

// Writes the part of pixels [x, x + count) that lies inside the row.
inline void FillPixels(uint8_t *row, uint32_t rowLength, uint32_t x, uint32_t count, uint8_t value)
{
    if (x >= rowLength)
        return;
    const uint32_t room = rowLength - x;
    std::memset(row + x, value, count < room ? count : room);
}

inline void ClearRest(uint8_t *row, uint32_t rowLength, uint32_t x)
{
    if (x < rowLength)
        std::memset(row + x, 0, rowLength - x);
}

inline void PutPixel(uint8_t *row, uint32_t rowLength, uint32_t x, uint8_t value)
{
    if (x < rowLength)
        row[x] = value;
}

// Pixels skipped past the current row reach the caller as pendingFill pixels of fillIndex.
void LeavePending(PlugStruct *instance, uint8_t *row, uint32_t rowLength, uint32_t x, uint32_t pending)
{
    ClearRest(row, rowLength, x);
    instance->fillIndex = 0;
    instance->pendingFill = pending;
}

// An end-of-bitmap record, or a stream that ran dry: every later pixel is skipped.
void EndBitmap(PlugStruct *instance, uint8_t *row, uint32_t rowLength, uint32_t x)
{
    LeavePending(instance, row, rowLength, x, kRleFillToEnd);
}

// Copies the n pixel bytes of an RLE8 absolute run out of the read-ahead, refilling it as
// needed. Returns false when the stream runs dry inside the run; x has then advanced past
// every pixel delivered.
bool CopyAbsoluteRun8(PlugStruct *instance, uint8_t *row, uint32_t rowLength, uint32_t *x, uint32_t n)
{
    while (n > 0) {
        if (instance->rlePos >= instance->rleFill && !RefillRleBuffer(instance))
            return false;
        uint32_t chunk = static_cast<uint32_t>(instance->rleFill - instance->rlePos);
        if (chunk > n)
            chunk = n;
        if (*x < rowLength) {
            const uint32_t room = rowLength - *x;
            std::memcpy(row + *x, instance->rleBuffer + instance->rlePos, chunk < room ? chunk : room);
        }
        instance->rlePos += static_cast<int32_t>(chunk);
        *x += chunk;
        n -= chunk;
    }
    return true;
}

// Pixels of an RLE4 encoded run alternate the high and the low nibble of its value.
void FillNibblePairs(uint8_t *row, uint32_t rowLength, uint32_t x, uint32_t count, uint8_t value)
{
    const uint8_t nibbles[2] = {static_cast<uint8_t>(value >> 4), static_cast<uint8_t>(value & 0x0F)};
    if (x >= rowLength)
        return;
    const uint32_t room = rowLength - x;
    const uint32_t n = count < room ? count : room;
    for (uint32_t i = 0; i < n; ++i)
        row[x + i] = nibbles[i & 1];
}

// What differs between the two decoders: how runs turn into pixels.
struct Rle8Pixels {
    static void EncodedRun(uint8_t *row, uint32_t rowLength, uint32_t x, uint32_t n, uint8_t value)
    {
        FillPixels(row, rowLength, x, n, value);
    }

    // n palette indices, then one padding byte when n is odd.
    static bool AbsoluteRun(PlugStruct *instance, uint8_t *row, uint32_t rowLength, uint32_t *x, uint32_t n)
    {
        if (!CopyAbsoluteRun8(instance, row, rowLength, x, n))
            return false;
        return (n & 1) == 0 || NextRleByte(instance) != kNoByte;
    }
};

struct Rle4Pixels {
    static void EncodedRun(uint8_t *row, uint32_t rowLength, uint32_t x, uint32_t n, uint8_t value)
    {
        FillNibblePairs(row, rowLength, x, n, value);
    }

    // n pixels, two to a byte, high nibble first, then one padding byte when the byte count
    // is odd.
    static bool AbsoluteRun(PlugStruct *instance, uint8_t *row, uint32_t rowLength, uint32_t *x, uint32_t n)
    {
        const uint32_t bytes = (n + 1) / 2;
        for (uint32_t i = 0; i < bytes; ++i) {
            const int packed = NextRleByte(instance);
            if (packed == kNoByte)
                return false;
            PutPixel(row, rowLength, (*x)++, static_cast<uint8_t>(packed >> 4));
            if (2 * i + 1 < n)
                PutPixel(row, rowLength, (*x)++, static_cast<uint8_t>(packed & 0x0F));
        }
        return (bytes & 1) == 0 || NextRleByte(instance) != kNoByte;
    }
};

template <typename Pixels>
void DecodeRow(PlugStruct *instance, uint8_t *row, uint32_t rowLength, uint32_t start)
{
    uint32_t x = start;
    for (;;) {
        const int first = NextRleByte(instance);
        const int second = first == kNoByte ? kNoByte : NextRleByte(instance);
        if (second == kNoByte)
            return EndBitmap(instance, row, rowLength, x);
        if (first != kRleEscape) {
            Pixels::EncodedRun(row, rowLength, x, static_cast<uint32_t>(first), static_cast<uint8_t>(second));
            x += static_cast<uint32_t>(first);
            continue;
        }
        switch (second) {
        case kRleEndOfLine:
            return ClearRest(row, rowLength, x);
        case kRleEndOfBitmap:
            return EndBitmap(instance, row, rowLength, x);
        case kRleDelta: {
            const int dx = NextRleByte(instance);
            const int dy = dx == kNoByte ? kNoByte : NextRleByte(instance);
            if (dy == kNoByte)
                return EndBitmap(instance, row, rowLength, x);
            if (dy == 0) {
                FillPixels(row, rowLength, x, static_cast<uint32_t>(dx), 0);
                x += static_cast<uint32_t>(dx);
                continue;
            }
            // The caller fills the dy - 1 rows in between whole and the next row up to x + dx.
            return LeavePending(instance, row, rowLength, x,
                                x + static_cast<uint32_t>(dx) + rowLength * static_cast<uint32_t>(dy - 1));
        }
        default:
            if (!Pixels::AbsoluteRun(instance, row, rowLength, &x, static_cast<uint32_t>(second)))
                return EndBitmap(instance, row, rowLength, x);
            continue;
        }
    }
}

} // namespace

void ResetRleReadAhead(PlugStruct *instance)
{
    instance->rleStream = instance->stream;
    instance->rlePos = 0;
    instance->rleFill = 0;
}

void DecodeRle8Row(PlugStruct *instance, uint8_t *row, uint32_t rowLength, uint32_t start)
{
    DecodeRow<Rle8Pixels>(instance, row, rowLength, start);
}

void DecodeRle4Row(PlugStruct *instance, uint8_t *row, uint32_t rowLength, uint32_t start)
{
    DecodeRow<Rle4Pixels>(instance, row, rowLength, start);
}
