#include "write/rle_encoder.h"

#include <emmintrin.h>

#include <cstring>

#include "bmp/rle_syntax.h"

// The encoding is that of a single pass comparing each unit only with the one before it: two or
// more equal units become an encoded run (cut into longest runs from its start, a unit left over
// standing alone), and every stretch of lone units becomes absolute runs of at most the longest
// length, or encoded runs of one unit when too short for an absolute run. The same output is
// produced here in two steps over pieces of the row: the boundaries of all runs (two or more
// equal units) are listed first, from a mask of equal neighbours, and the records of each run and
// of the lone units before it are then written with few data-dependent branches, since on
// pictures whose runs are short a mispredicted branch costs more than the rest of a record.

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

constexpr int32_t kWindow = 32;               // units a mask covers
constexpr int32_t kPieceUnits = 32 * kWindow; // units whose boundaries are listed at once
constexpr int32_t kQuickLone = 30;            // lone units written by two 16-byte copies
constexpr int32_t kQuickReach = 34;           // bytes the quick records may write from their start
constexpr int32_t kStageBytes = 1024;         // records gathered before they go out
// The most the other records write at once: an absolute run, its padding and a run.
constexpr int32_t kLargestRecordGroup = 2 + 254 + 1 + 2;
static_assert(kQuickReach <= kLargestRecordGroup, "the stage's room beyond kStageBytes serves both");

uint32_t EqualNeighbours16(const uint8_t *units)
{
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + 1));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)));
}

// Bit b is set when units[b] == units[b + 1]; reads units[0] to units[32].
uint32_t EqualNeighbours(const uint8_t *units)
{
    return EqualNeighbours16(units) | EqualNeighbours16(units + 16) << 16;
}

// The same for the row's last window of `left` units (1 to 32), the last without a neighbour.
uint32_t EqualNeighboursAtRowEnd(const uint8_t *units, int32_t left)
{
    uint8_t copy[kWindow + 16] = {};
    std::memcpy(copy, units, static_cast<size_t>(left));
    return EqualNeighbours(copy) & ((1u << (left - 1)) - 1);
}

// For every byte value, the indices of its set bits (then zeros) and how many there are, so
// that the set bits of a mask are listed eight at a time without a branch on each.
struct BitIndices {
    alignas(16) int16_t of[256][8];
    uint8_t count[256];
};

constexpr BitIndices MakeBitIndices()
{
    BitIndices table{};
    for (int32_t byte = 0; byte < 256; ++byte) {
        int32_t n = 0;
        for (int32_t bit = 0; bit < 8; ++bit) {
            if ((byte >> bit & 1) != 0)
                table.of[byte][n++] = static_cast<int16_t>(bit);
        }
        table.count[byte] = static_cast<uint8_t>(n);
    }
    return table;
}

constexpr BitIndices kBitIndices = MakeBitIndices();

// The boundaries of runs, in order: a run of units [s, t) starts where a unit equals the next
// and the one before does not (s), and ends where a unit equals the one before and not the
// next (t - 1), so both are the set bits of the equality mask xor itself shifted by one. The
// row's last unit has no neighbour and counts as differing, which closes every run. Listed a
// piece of the row at a time, relative to the piece's first unit; a run may start in one piece
// and end in a later one.
class BoundaryList {
public:
    BoundaryList(const uint8_t *in, int32_t n) : in_(in), n_(n) {}

    // Lists the boundaries in the piece from `piece` on.
    void List(int32_t piece)
    {
        int16_t *list = at_;
        uint32_t carry = carry_;
        const int32_t end = n_ - piece > kPieceUnits ? piece + kPieceUnits : n_;
        __m128i offset = _mm_setzero_si128(); // of the window in the piece
        for (int32_t base = piece; base < end; base += kWindow) {
            const uint32_t equal =
                n_ - base > kWindow ? EqualNeighbours(in_ + base) : EqualNeighboursAtRowEnd(in_ + base, n_ - base);
            list = AddWindow(list, offset, equal ^ (equal << 1 | carry));
            carry = equal >> (kWindow - 1);
            offset = _mm_add_epi16(offset, _mm_set1_epi16(kWindow));
        }
        carry_ = carry;
        end_ = list;
    }

    const int16_t *begin() const { return at_; }
    const int16_t *end() const { return end_; }

private:
    // Lists the set bits of a window's bits, given the window's offset in every lane.
    static int16_t *AddWindow(int16_t *list, __m128i offset, uint32_t bits)
    {
        for (int32_t byte = 0; byte < 4; ++byte, bits >>= 8) {
            const uint32_t value = bits & 0xFF;
            const __m128i indices = _mm_load_si128(reinterpret_cast<const __m128i *>(kBitIndices.of[value]));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(list), _mm_add_epi16(indices, offset));
            list += kBitIndices.count[value];
            offset = _mm_add_epi16(offset, _mm_set1_epi16(8));
        }
        return list;
    }

    const uint8_t *in_;
    int32_t n_;
    uint32_t carry_ = 0;          // whether the previous window's last unit equals the next
    int16_t at_[kPieceUnits + 8]; // room for a last store of 8 beyond the most a piece has
    int16_t *end_ = at_;
};

template <typename Units>
class RowEncoder {
public:
    explicit RowEncoder(uint8_t *out) : out_(out) {}

    // With lastUnitHalf the row's last unit carries one pixel, not kPixelsPerUnit: the
    // records are chosen as for whole units, then the last one counts a pixel less.
    int32_t Encode(const uint8_t *in, int32_t count, bool lastUnitHalf)
    {
        const int32_t loneAtEnd = count > 0 ? EncodeUnits(in, count) : 0;
        MakeRoom();
        PutPair(kRleEscape, kRleEndOfLine);
        Flush();
        if (count > 0 && lastUnitHalf)
            DropLastPixel(loneAtEnd);
        return written_;
    }

private:
    static constexpr int32_t kPixelsPerUnit = Units::kPixelsPerUnit;
    // Fewer lone units than this are written as runs of one unit.
    static constexpr int32_t kShortestAbsolute = (kRleShortestAbsoluteRun + kPixelsPerUnit - 1) / kPixelsPerUnit;
    static_assert(kShortestAbsolute <= 3, "the quick records write at most two runs of one unit");

    // Returns the number of lone units that end the row (0 when a run ends it).
    int32_t EncodeUnits(const uint8_t *in, int32_t n)
    {
        BoundaryList boundaries(in, n);
        const uint8_t *lone = in;      // the first of the lone units not yet written
        const uint8_t *open = nullptr; // the start of a run that goes on beyond the pieces so far
        for (int32_t piece = 0; piece<n; piece = n - piece> kPieceUnits ? piece + kPieceUnits : n) {
            boundaries.List(piece);
            const uint8_t *const pieceIn = in + piece;
            const int16_t *b = boundaries.begin();
            const int16_t *const end = boundaries.end();
            if (open != nullptr) {
                if (b == end)
                    continue;
                lone = PutAnyRecords(lone, open, pieceIn + *b++ + 1);
                open = nullptr;
            }
            const int16_t *const pairsEnd = b + ((end - b) & ~1);
            // The quick records read kQuickLone units from the lone ones on, which every
            // stretch starting in a piece that ends that far from the row's end has.
            if (n - piece >= kPieceUnits + kQuickLone)
                lone = PutRecordsOfRuns<false>(pieceIn, b, pairsEnd, lone, nullptr);
            else
                lone = PutRecordsOfRuns<true>(pieceIn, b, pairsEnd, lone, in + n);
            if (pairsEnd != end)
                open = pieceIn + *pairsEnd;
        }
        const int32_t loneAtEnd = static_cast<int32_t>(in + n - lone);
        PutLoneUnits(lone, loneAtEnd);
        return loneAtEnd;
    }

    // The row's last record lies just before the end of line: the run that ends the row, or
    // the record PutLoneUnits made of the last of the lone units that end it (a run of one
    // unit, or an absolute run). Its pixel count becomes one less; an absolute run keeps its
    // bytes and padding, since (n + 1) div 2 bytes hold n = 2k and n = 2k - 1 pixels alike.
    void DropLastPixel(int32_t loneAtEnd)
    {
        const int32_t lastLone = loneAtEnd == 0 ? 0 : (loneAtEnd - 1) % Units::kLongestAbsolute + 1;
        const int32_t recordBytes = lastLone < kShortestAbsolute ? 2 : 2 + lastLone + (lastLone & 1);
        uint8_t *record = out_ + written_ - 2 - recordBytes;
        uint8_t &count = record[0] != kRleEscape ? record[0] : record[1];
        --count;
    }

    // The records of the runs whose boundaries (from `pieceIn` on) are listed from b to end,
    // and of the lone units before each, the first from `lone`; returns where the next stretch
    // of lone units starts.
    template <bool kNearRowEnd>
    [[gnu::always_inline]] const uint8_t *PutRecordsOfRuns(const uint8_t *pieceIn, const int16_t *b, const int16_t *end,
                                                           const uint8_t *lone, const uint8_t *rowEnd)
    {
        uint8_t *at = at_; // kept out of the object: the records' byte stores could alias it
        const uint8_t *const stageFull = stage_ + kStageBytes;
        for (; b != end; b += 2) {
            if (at > stageFull)
                at = Flushed(at);
            const uint8_t *const run = pieceIn + b[0];
            const uint8_t *const runEnd = pieceIn + b[1] + 1;
            const int32_t k = static_cast<int32_t>(run - lone);
            const int32_t length = static_cast<int32_t>(runEnd - run);
            if (k <= kQuickLone && length <= Units::kLongestRun && (!kNearRowEnd || rowEnd - lone >= kQuickLone)) {
                at = PutQuickRecords(at, lone, k, length, *run);
                lone = runEnd;
            } else {
                at_ = at;
                lone = PutAnyRecords(lone, run, runEnd);
                at = at_;
            }
        }
        at_ = at;
        return lone;
    }

    // The lone units from `lone` to `run` and the run up to runEnd, of any lengths; returns
    // where the next stretch of lone units starts.
    [[gnu::noinline]] const uint8_t *PutAnyRecords(const uint8_t *lone, const uint8_t *run, const uint8_t *runEnd)
    {
        PutLoneUnits(lone, static_cast<int32_t>(run - lone));
        return PutLongRun(static_cast<int32_t>(runEnd - run), *run, runEnd);
    }

    // How k lone units are written, for k up to kQuickLone, from a vector of the units: the
    // first 16 bytes of the records are (units shifted by two & absolute) | (every unit twice
    // & runs) | head.
    struct alignas(16) LoneForm {
        uint8_t absolute[16]; // the units after an absolute run's escape and count
        uint8_t runs[16];     // the units after the counts of runs of one unit
        uint8_t head[16];     // the escape and count, or the counts
        int32_t bytes;        // of the records
    };

    struct LoneForms {
        LoneForm of[kQuickLone + 1];
    };

    static constexpr LoneForms MakeLoneForms()
    {
        LoneForms forms{};
        for (int32_t k = 0; k <= kQuickLone; ++k) {
            LoneForm &form = forms.of[k];
            if (k < kShortestAbsolute) {
                for (int32_t i = 0; i < 2 * k; i += 2) {
                    form.head[i] = kPixelsPerUnit;
                    form.runs[i + 1] = 0xFF;
                }
                form.bytes = 2 * k;
            } else {
                form.head[0] = kRleEscape;
                form.head[1] = static_cast<uint8_t>(k * kPixelsPerUnit);
                for (int32_t i = 2; i < 16; ++i)
                    form.absolute[i] = 0xFF;
                form.bytes = 2 + k + (k & 1);
            }
        }
        return forms;
    }

    static constexpr LoneForms kLoneForms = MakeLoneForms();

    static __m128i Load(const uint8_t *bytes) { return _mm_load_si128(reinterpret_cast<const __m128i *>(bytes)); }

    // Up to kQuickLone lone units, from a row with at least kQuickLone units from `units` on,
    // and a run after them, written without a branch on their lengths. What follows the
    // records up to kQuickReach bytes from `at` may be overwritten (the stage has room past
    // kStageBytes for that). Returns the end of the records.
    static uint8_t *PutQuickRecords(uint8_t *at, const uint8_t *units, int32_t k, int32_t length, uint8_t value)
    {
        const LoneForm &form = kLoneForms.of[k];
        const __m128i lone = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units));
        const __m128i asAbsolute = _mm_and_si128(_mm_slli_si128(lone, 2), Load(form.absolute));
        const __m128i asRuns = _mm_and_si128(_mm_unpacklo_epi8(lone, lone), Load(form.runs));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(at),
                         _mm_or_si128(_mm_or_si128(asAbsolute, asRuns), Load(form.head)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(at + 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + 14)));
        at[2 + k] = 0; // pads an odd absolute run to a 16-bit boundary
        at += form.bytes;
        const uint16_t run = static_cast<uint16_t>(length * kPixelsPerUnit | value << 8);
        std::memcpy(at, &run, sizeof run);
        return at + 2;
    }

    // A run of any length: longest runs first, then the rest; a single unit left over stands
    // alone, so the next stretch of lone units starts one unit earlier.
    const uint8_t *PutLongRun(int32_t length, uint8_t value, const uint8_t *end)
    {
        for (; length > Units::kLongestRun; length -= Units::kLongestRun) {
            MakeRoom();
            PutRun(Units::kLongestRun, value);
        }
        if (length == 1)
            return end - 1;
        PutRun(length, value);
        return end;
    }

    // A stretch of units that each differ from their neighbours, of any length.
    void PutLoneUnits(const uint8_t *units, int32_t k)
    {
        for (; k >= Units::kLongestAbsolute; k -= Units::kLongestAbsolute, units += Units::kLongestAbsolute) {
            MakeRoom();
            PutAbsolute(units, Units::kLongestAbsolute);
        }
        MakeRoom();
        if (k >= kShortestAbsolute) {
            PutAbsolute(units, k);
            return;
        }
        for (int32_t i = 0; i < k; ++i)
            PutRun(1, units[i]);
    }

    void PutAbsolute(const uint8_t *units, int32_t k)
    {
        PutPair(kRleEscape, static_cast<uint8_t>(k * kPixelsPerUnit));
        std::memcpy(at_, units, static_cast<size_t>(k));
        at_ += k;
        if (k % 2 != 0)
            *at_++ = 0; // pad the record to a 16-bit boundary
    }

    void PutRun(int32_t units, uint8_t value) { PutPair(static_cast<uint8_t>(units * kPixelsPerUnit), value); }

    void PutPair(uint8_t first, uint8_t second)
    {
        at_[0] = first;
        at_[1] = second;
        at_ += 2;
    }

    // Records are gathered in the stage and copied out in large pieces, so that the quick
    // records may write beyond their end without touching the caller's bytes beyond the result.
    void MakeRoom()
    {
        if (at_ - stage_ > kStageBytes)
            Flush();
    }

    uint8_t *Flushed(uint8_t *at)
    {
        at_ = at;
        Flush();
        return at_;
    }

    void Flush()
    {
        const int32_t bytes = static_cast<int32_t>(at_ - stage_);
        std::memcpy(out_ + written_, stage_, static_cast<size_t>(bytes));
        written_ += bytes;
        at_ = stage_;
    }

    uint8_t *const out_;
    int32_t written_ = 0;
    uint8_t stage_[kStageBytes + kLargestRecordGroup];
    uint8_t *at_ = stage_; // where the next record goes
};

} // namespace

int32_t EncodeRle8Row(uint8_t *out, const uint8_t *in, int32_t count)
{
    return RowEncoder<Rle8Units>(out).Encode(in, count, false);
}

int32_t EncodeRle4Row(uint8_t *out, const uint8_t *in, int32_t pixels)
{
    // (pixels + 1) div 2 units, rounded toward zero for the negative counts that give none.
    return RowEncoder<Rle4Units>(out).Encode(in, pixels > 0 ? (pixels + 1) / 2 : 0, pixels % 2 != 0);
}
