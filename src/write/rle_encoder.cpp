#include "write/rle_encoder.h"

#include <emmintrin.h>

#include <bit>
#include <cstring>

#include "bmp/rle_syntax.h"

// The encoding is that of a single pass comparing each unit only with the one before it: two or
// more equal units become an encoded run (cut into longest runs from its start, a unit left over
// standing alone), and every stretch of lone units becomes absolute runs of at most the longest
// length, or encoded runs of one unit when too short for an absolute run. The same output is
// produced here by finding whole runs and stretches at once, from a mask of equal neighbours.

namespace {

// What differs between RLE8 and RLE4: pixels per unit and the longest runs. Every count
// written is a number of pixels.
struct Rle8Units {
    static constexpr int32_t kPixelsPerUnit = 1;
    static constexpr int32_t kLongestRun = 255;
    static constexpr int32_t kLongestAbsolute = 254; // an even count, so no padding follows
};

struct Rle4Units {
    static constexpr int32_t kPixelsPerUnit = 2;
    static constexpr int32_t kLongestRun = 127;      // written as 254 pixels
    static constexpr int32_t kLongestAbsolute = 126; // written as 252 pixels
};

// Which units equal the unit after them, 32 units at a time: bit b of the window at base is set
// when in[base + b] == in[base + b + 1]. A run starts at a set bit and ends after the next clear
// one, so both are found with bit scans in the same mask, and a window serves every run and
// stretch it holds. The last unit of the row has no neighbour and counts as differing.
class NeighbourEquality {
public:
    NeighbourEquality(const uint8_t *in, int32_t n) : in_(in), n_(n) {}

    // The first j from `from` on with in[j] == in[j + 1], or n when no two neighbours are equal.
    int32_t FirstEqual(int32_t from)
    {
        for (int32_t j = from; j < n_ - 1; j = base_ + kWindow) {
            const uint32_t found = Window(j) & FromBit(j);
            if (found != 0)
                return base_ + std::countr_zero(found);
        }
        return n_;
    }

    // The first k after start whose unit differs from in[start], or n.
    int32_t RunEnd(int32_t start)
    {
        for (int32_t j = start;; j = base_ + kWindow) { // the row's last window has a clear bit
            const uint32_t found = ~Window(j) & FromBit(j);
            if (found != 0)
                return base_ + std::countr_zero(found) + 1;
        }
    }

private:
    static constexpr int32_t kWindow = 32;

    static uint32_t FromBit(int32_t j) { return ~0u << (j & (kWindow - 1)); }

    // The mask of j's window, loaded when j is past the one held.
    uint32_t Window(int32_t j)
    {
        const int32_t base = j & ~(kWindow - 1);
        if (base != base_)
            Load(base);
        return equal_;
    }

    void Load(int32_t base)
    {
        base_ = base;
        equal_ = base + kWindow + 1 <= n_ ? WholeWindow(in_ + base) : RowEnd(in_ + base, n_ - base);
    }

    // 32 units and the one after them, all inside the row.
    static uint32_t WholeWindow(const uint8_t *units)
    {
        return EqualNeighbours16(units) | EqualNeighbours16(units + 16) << 16;
    }

    static uint32_t EqualNeighbours16(const uint8_t *units)
    {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + 1));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)));
    }

    // The row's last window: its 32 units or fewer, the last of them without a neighbour.
    static uint32_t RowEnd(const uint8_t *units, int32_t left)
    {
        uint32_t equal = 0;
        for (int32_t b = 0; b + 1 < left; ++b)
            equal |= static_cast<uint32_t>(units[b] == units[b + 1]) << b;
        return equal;
    }

    const uint8_t *in_;
    int32_t n_;
    int32_t base_ = -1;
    uint32_t equal_ = 0;
};

template <typename Units>
class RowEncoder {
public:
    explicit RowEncoder(uint8_t *out) : out_(out), at_(out) {}

    int32_t Encode(const uint8_t *in, int32_t count)
    {
        if (count > 0)
            EncodeUnits(in, count);
        PutPair(kRleEscape, kRleEndOfLine);
        return static_cast<int32_t>(at_ - out_);
    }

private:
    static constexpr int32_t kPixelsPerUnit = Units::kPixelsPerUnit;

    void PutPair(uint8_t first, uint8_t second)
    {
        at_[0] = first;
        at_[1] = second;
        at_ += 2;
    }

    void PutRun(int32_t units, uint8_t value) { PutPair(static_cast<uint8_t>(units * kPixelsPerUnit), value); }

    void PutAbsolute(const uint8_t *units, int32_t k)
    {
        PutPair(kRleEscape, static_cast<uint8_t>(k * kPixelsPerUnit));
        std::memcpy(at_, units, static_cast<size_t>(k));
        at_ += k;
        if (k % 2 != 0)
            *at_++ = 0; // pad the record to a 16-bit boundary
    }

    // A stretch of units that each differ from their neighbours.
    void PutLoneUnits(const uint8_t *units, int32_t k)
    {
        for (; k >= Units::kLongestAbsolute; k -= Units::kLongestAbsolute, units += Units::kLongestAbsolute)
            PutAbsolute(units, Units::kLongestAbsolute);
        if (k * kPixelsPerUnit >= kRleShortestAbsoluteRun) {
            PutAbsolute(units, k);
            return;
        }
        for (int32_t i = 0; i < k; ++i)
            PutRun(1, units[i]);
    }

    void EncodeUnits(const uint8_t *in, int32_t n)
    {
        NeighbourEquality neighbours(in, n);
        int32_t loneFrom = 0; // first unit of the stretch of lone units not yet written
        int32_t i = 0;
        for (;;) {
            const int32_t runStart = neighbours.FirstEqual(i);
            PutLoneUnits(in + loneFrom, runStart - loneFrom);
            if (runStart == n)
                return;
            const int32_t runEnd = neighbours.RunEnd(runStart);
            int32_t length = runEnd - runStart;
            for (; length > Units::kLongestRun; length -= Units::kLongestRun)
                PutRun(Units::kLongestRun, in[runStart]);
            // A single unit left over after longest runs stands alone.
            if (length > 1)
                PutRun(length, in[runStart]);
            loneFrom = length > 1 ? runEnd : runEnd - 1;
            i = runEnd;
        }
    }

    uint8_t *const out_;
    uint8_t *at_; // where the next record goes
};

} // namespace

int32_t EncodeRle8Row(uint8_t *out, const uint8_t *in, int32_t count)
{
    return RowEncoder<Rle8Units>(out).Encode(in, count);
}

int32_t EncodeRle4Row(uint8_t *out, const uint8_t *in, int32_t count)
{
    return RowEncoder<Rle4Units>(out).Encode(in, count);
}
