#include "read/rle_decoder.h"

#include <emmintrin.h>

#include <cstring>

#include "bmp/rle_syntax.h"
#include "host/platform.h"
#include "read/rle_input.h"

namespace {

constexpr int kNoByte = RleInput::kNoByte;

// Runs are written in whole 16-byte blocks where the row has room for them. The bytes a block
// writes past the run are rewritten before the row is done: every way a row ends (end of line,
// end of bitmap, delta to a later row, a stream that runs dry) writes all pixels from the
// current position to the row's end.
constexpr uint32_t kBlock = 16;

inline uint32_t BlockBytes(uint32_t pixels)
{
    return (pixels + kBlock - 1) & ~(kBlock - 1);
}

inline bool RowHolds(uint32_t rowLength, uint32_t x, uint32_t bytes)
{
    return x < rowLength && rowLength - x >= bytes;
}

inline void StoreBlocks(uint8_t *out, __m128i pattern, uint32_t bytes)
{
    for (uint32_t i = 0; i < bytes; i += kBlock)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), pattern);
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

// The position after a record, never past the row's end: pixels past it are nothing, so a
// record that reaches beyond the row leaves the position there, and a delta from there lands
// at most at the end of its row. From x at most rowLength. Runs written in whole blocks end
// inside the row and need no clipping.
inline uint32_t Advance(uint32_t x, uint32_t pixels, uint32_t rowLength)
{
    return pixels < rowLength - x ? x + pixels : rowLength;
}

// The same for a run copied pixel by pixel, which moves x up to 255 pixels past the row's end.
inline uint32_t Clip(uint32_t x, uint32_t rowLength)
{
    return x < rowLength ? x : rowLength;
}

// Pixels skipped past the current row reach the caller as `rows` whole rows of fillIndex, then
// `columns` pixels of it at the start of the row where decoding resumes.
void LeavePending(RleState &state, uint8_t *row, uint32_t rowLength, uint32_t x, uint32_t rows, uint32_t columns)
{
    ClearRest(row, rowLength, x);
    state.fillIndex = 0;
    state.pendingRows = rows;
    state.pendingFill = columns;
}

// An end-of-bitmap record, or a stream that ran dry: every later pixel is skipped.
void EndBitmap(RleState &state, uint8_t *row, uint32_t rowLength, uint32_t x)
{
    LeavePending(state, row, rowLength, x, kRleEveryLaterRow, 0);
}

// The byte that follows an absolute run whose pixel bytes are odd in number.
inline uint32_t Padding(uint32_t pixelBytes)
{
    return pixelBytes & 1;
}

// What differs between the two decoders: how runs turn into pixels. An encoded run is written
// in whole blocks when they fit in the row (the position then simply moves on by the run), and
// otherwise by EncodedRunAtRowEnd, which gives the position after it; an absolute run moves the
// position itself.
struct Rle8Pixels {
    static bool EncodedRunFits(uint8_t *row, uint32_t rowLength, uint32_t x, uint32_t n, uint8_t value)
    {
        const uint32_t bytes = BlockBytes(n);
        if (!RowHolds(rowLength, x, bytes))
            return false;
        StoreBlocks(row + x, _mm_set1_epi8(static_cast<char>(value)), bytes);
        return true;
    }

    // Out of the decoding loop's way, so that the loop keeps the position in a register.
    [[gnu::noinline]] static uint32_t EncodedRunAtRowEnd(uint8_t *row, uint32_t rowLength, uint32_t x, uint32_t n,
                                                         uint8_t value)
    {
        FillPixels(row, rowLength, x, n, value);
        return Advance(x, n, rowLength);
    }

    // n palette indices, then one padding byte when n is odd.
    static bool AbsoluteRun(RleInput &in, uint8_t *row, uint32_t rowLength, uint32_t *x, uint32_t n)
    {
        const uint32_t taken = n + Padding(n);
        const uint32_t bytes = BlockBytes(n);
        if (in.ReadyCount() >= taken && in.BufferRoom() >= bytes && RowHolds(rowLength, *x, bytes)) {
            const uint8_t *source = in.Ready();
            for (uint32_t i = 0; i < bytes; i += kBlock)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(row + *x + i),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i)));
            in.Take(taken);
            *x += n;
            return true;
        }
        const bool whole =
            CopyAcrossRefills(in, row, rowLength, x, n) && (Padding(n) == 0 || in.NextRleByte() != kNoByte);
        *x = Clip(*x, rowLength);
        return whole;
    }

    // The run byte by byte, with its part beyond the row dropped. False when the stream runs dry
    // inside the run; x has then advanced past every pixel delivered.
    static bool CopyAcrossRefills(RleInput &in, uint8_t *row, uint32_t rowLength, uint32_t *x, uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i) {
            const int index = in.NextRleByte();
            if (index == kNoByte)
                return false;
            PutPixel(row, rowLength, (*x)++, static_cast<uint8_t>(index));
        }
        return true;
    }
};

struct Rle4Pixels {
    // The pixels alternate the high and the low nibble of the value, the high one first.
    static bool EncodedRunFits(uint8_t *row, uint32_t rowLength, uint32_t x, uint32_t n, uint8_t value)
    {
        const uint32_t bytes = BlockBytes(n);
        if (!RowHolds(rowLength, x, bytes))
            return false;
        const uint8_t left = value >> 4;
        const uint8_t right = value & 0x0F;
        StoreBlocks(row + x, _mm_set1_epi16(static_cast<short>(left | right << 8)), bytes);
        return true;
    }

    [[gnu::noinline]] static uint32_t EncodedRunAtRowEnd(uint8_t *row, uint32_t rowLength, uint32_t x, uint32_t n,
                                                         uint8_t value)
    {
        const uint8_t left = value >> 4;
        const uint8_t right = value & 0x0F;
        for (uint32_t i = 0; i < n && x + i < rowLength; ++i)
            row[x + i] = (i & 1) == 0 ? left : right;
        return Advance(x, n, rowLength);
    }

    // n pixels, two to a byte, high nibble first, then one padding byte when the byte count
    // is odd.
    static bool AbsoluteRun(RleInput &in, uint8_t *row, uint32_t rowLength, uint32_t *x, uint32_t n)
    {
        const uint32_t pixelBytes = (n + 1) / 2;
        const uint32_t taken = pixelBytes + Padding(pixelBytes);
        const uint32_t bytes = BlockBytes(n);
        if (in.ReadyCount() >= taken && in.BufferRoom() >= bytes / 2 && RowHolds(rowLength, *x, bytes)) {
            const uint8_t *source = in.Ready();
            const __m128i lowNibbles = _mm_set1_epi8(0x0F);
            for (uint32_t i = 0; i < bytes; i += kBlock) {
                const __m128i packed = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(source + i / 2));
                const __m128i right = _mm_and_si128(packed, lowNibbles);
                const __m128i left = _mm_and_si128(_mm_srli_epi16(packed, 4), lowNibbles);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(row + *x + i), _mm_unpacklo_epi8(left, right));
            }
            in.Take(taken);
            *x += n;
            return true;
        }
        const bool whole = CopyAcrossRefills(in, row, rowLength, x, n, pixelBytes) &&
                           (Padding(pixelBytes) == 0 || in.NextRleByte() != kNoByte);
        *x = Clip(*x, rowLength);
        return whole;
    }

    // As RLE8's, two pixels a byte.
    static bool CopyAcrossRefills(RleInput &in, uint8_t *row, uint32_t rowLength, uint32_t *x, uint32_t n,
                                  uint32_t pixelBytes)
    {
        for (uint32_t i = 0; i < pixelBytes; ++i) {
            const int packed = in.NextRleByte();
            if (packed == kNoByte)
                return false;
            PutPixel(row, rowLength, (*x)++, static_cast<uint8_t>(packed >> 4));
            if (2 * i + 1 < n)
                PutPixel(row, rowLength, (*x)++, static_cast<uint8_t>(packed & 0x0F));
        }
        return true;
    }
};

template <typename Pixels>
void DecodeRow(RleState &state, uint8_t *row, uint32_t rowLength, uint32_t start)
{
    RleInput in(state);
    uint32_t x = start;
    for (;;) {
        int first, second;
        if (in.ReadyCount() >= 2) {
            first = in.Ready()[0];
            second = in.Ready()[1];
            in.Take(2);
        } else {
            // A record may begin in one Read and end in the next.
            first = in.NextRleByte();
            second = first == kNoByte ? kNoByte : in.NextRleByte();
            if (second == kNoByte)
                return EndBitmap(state, row, rowLength, x);
        }
        if (first != kRleEscape) {
            const uint32_t n = static_cast<uint32_t>(first);
            if (Pixels::EncodedRunFits(row, rowLength, x, n, static_cast<uint8_t>(second)))
                x += n;
            else
                x = Pixels::EncodedRunAtRowEnd(row, rowLength, x, n, static_cast<uint8_t>(second));
            continue;
        }
        switch (second) {
        case kRleEndOfLine:
            return ClearRest(row, rowLength, x);
        case kRleEndOfBitmap:
            return EndBitmap(state, row, rowLength, x);
        case kRleDelta: {
            const int dx = in.NextRleByte();
            const int dy = dx == kNoByte ? kNoByte : in.NextRleByte();
            if (dy == kNoByte)
                return EndBitmap(state, row, rowLength, x);
            if (dy == 0) {
                FillPixels(row, rowLength, x, static_cast<uint32_t>(dx), 0);
                x = Advance(x, static_cast<uint32_t>(dx), rowLength);
                continue;
            }
            // Exactly dy rows on: the caller fills the dy - 1 rows in between whole and the
            // landing row up to the landing, which is at most the row's end.
            return LeavePending(state, row, rowLength, x, static_cast<uint32_t>(dy - 1),
                                Advance(x, static_cast<uint32_t>(dx), rowLength));
        }
        default:
            if (!Pixels::AbsoluteRun(in, row, rowLength, &x, static_cast<uint32_t>(second)))
                return EndBitmap(state, row, rowLength, x);
            continue;
        }
    }
}

} // namespace

void ResetRleReadAhead(RleState &state, HostStream *stream)
{
    // Block copies may take bytes past those a Read delivered: they read as 0, never as what
    // the heap held (the instance leaves the read-ahead to be zeroed here).
    kroMemZero(state.buffer, kRleBufferSize);
    state.stream = stream;
    state.pos = 0;
    state.fill = 0;
}

void DecodeRle8Row(RleState &state, uint8_t *row, uint32_t rowLength, uint32_t start)
{
    DecodeRow<Rle8Pixels>(state, row, rowLength, start);
}

void DecodeRle4Row(RleState &state, uint8_t *row, uint32_t rowLength, uint32_t start)
{
    DecodeRow<Rle4Pixels>(state, row, rowLength, start);
}
