#include "write/rle_encoder.h"

#include <emmintrin.h>

#include <bit>
#include <cstring>

#include "bmp/rle_syntax.h"

// The encoding is that of a single pass comparing each unit only with the one before it: two or
// more equal units become an encoded run (cut into longest runs from its start, a unit left over
// standing alone), and every stretch of lone units becomes absolute runs of at most the longest
// length, or encoded runs of one unit when too short for an absolute run. The same output is
// produced here by finding whole runs and stretches at once, sixteen units at a time.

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

// The first j from `from` on with in[j] == in[j + 1], or n when no two neighbours are equal.
// Sixteen neighbours are compared at a time while both loads stay inside the row.
int32_t FindRunStart(const uint8_t *in, int32_t from, int32_t n)
{
    int32_t j = from;
    for (; j + 17 <= n; j += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + j));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + j + 1));
        const int equal = _mm_movemask_epi8(_mm_cmpeq_epi8(here, next));
        if (equal != 0)
            return j + std::countr_zero(static_cast<uint32_t>(equal));
    }
    for (; j + 1 < n; ++j)
        if (in[j] == in[j + 1])
            return j;
    return n;
}

// The first k after start whose unit differs from in[start], or n.
int32_t FindRunEnd(const uint8_t *in, int32_t start, int32_t n)
{
    const __m128i repeated = _mm_set1_epi8(static_cast<char>(in[start]));
    int32_t k = start + 1;
    for (; k + 16 <= n; k += 16) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + k));
        const int differing = ~_mm_movemask_epi8(_mm_cmpeq_epi8(units, repeated)) & 0xFFFF;
        if (differing != 0)
            return k + std::countr_zero(static_cast<uint32_t>(differing));
    }
    while (k < n && in[k] == in[start])
        ++k;
    return k;
}

template <typename Units>
class RowEncoder {
public:
    explicit RowEncoder(uint8_t *out) : out_(out) {}

    int32_t Encode(const uint8_t *in, int32_t count)
    {
        if (count > 0)
            EncodeUnits(in, count);
        Put(kRleEscape);
        Put(kRleEndOfLine);
        return static_cast<int32_t>(pos_);
    }

private:
    static constexpr int32_t kPixelsPerUnit = Units::kPixelsPerUnit;

    void Put(uint8_t byte) { out_[pos_++] = byte; }

    void PutRun(int32_t units, uint8_t value)
    {
        Put(static_cast<uint8_t>(units * kPixelsPerUnit));
        Put(value);
    }

    void PutAbsolute(const uint8_t *units, int32_t k)
    {
        Put(kRleEscape);
        Put(static_cast<uint8_t>(k * kPixelsPerUnit));
        std::memcpy(out_ + pos_, units, static_cast<size_t>(k));
        pos_ += static_cast<size_t>(k);
        if (k % 2 != 0)
            Put(0); // pad the record to a 16-bit boundary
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
        int32_t loneFrom = 0; // first unit of the stretch of lone units not yet written
        int32_t i = 0;
        for (;;) {
            const int32_t runStart = FindRunStart(in, i, n);
            PutLoneUnits(in + loneFrom, runStart - loneFrom);
            if (runStart == n)
                return;
            const int32_t runEnd = FindRunEnd(in, runStart, n);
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

    uint8_t *out_;
    size_t pos_ = 0;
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
