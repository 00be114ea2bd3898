// Every conversion kernel at every level the processor runs, held against the table conversion
// (writing: each channel shifted on its own; the 32-bit expansion: the plain byte copy; 1- and
// 4-bit rows: bit by bit and nibble by nibble) on the same rows: same bytes, nothing stored past
// the row. Reading: the pixels of every layout of the pixel table with conversions of its own
// (5-5-5, 5-6-5, 8-8-8) to blue, green, red, 1- and 4-bit rows to one index a byte; writing:
// blue, green, red to the pixels of every layout (5-5-5, 5-6-5, 4-4-4, 32-bit), indices to 1-
// and 4-bit rows. Each row length is run with its input and its output at every start from
// a 64-byte boundary, and with its input ending where an inaccessible page begins, so that a
// kernel reading past its input faults whatever its load masks say. The variants that store very
// wide rows past the cache are held to the plain per-pixel rule at every start of the output
// relative to a 16-byte boundary. Shared by the unit tests and the check run under Wine, so that
// both targets' compilers are held to it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bmp/bit_fields.h"
#include "bmp/bitmap_file.h"
#include "guarded_bytes.h"
#include "level_names.h"
#include "pixels/pixel_layouts.h"
#include "processor/kernel_level.h"
#include "read/masked_pixels.h"
#include "read/packed_pixels.h"
#include "write/pixel_packing.h"

namespace kernelcheck {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 16;

// A conversion of count pixels from source into out.
using Conversion = std::function<void(uint8_t *out, const uint8_t *source, uint32_t count)>;

// The bytes of count units (pixels, or output bytes of the 1- and 4-bit packings).
using ByteCount = size_t (*)(uint32_t count);

template <size_t N>
size_t Times(uint32_t count)
{
    return N * count;
}

inline size_t EighthsUp(uint32_t count)
{
    return count / 8 + (count % 8 != 0 ? 1 : 0);
}

inline size_t HalvesUp(uint32_t count)
{
    return count / 2 + count % 2;
}

struct KernelCase {
    std::string name;
    bool classified; // the layout takes its fast path
    ByteCount inBytes, outBytes;
    Conversion reference, kernel;
};

// The 1- and 4-bit rows, unit by unit: reading count pixels, writing count output bytes from the
// low bits (or nibbles) of the input bytes.
inline void UnpackBitsOneByOne(uint8_t *out, const uint8_t *source, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(source[i / 8] >> (7 - i % 8) & 1);
}

inline void UnpackNibblesOneByOne(uint8_t *out, const uint8_t *source, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(i % 2 != 0 ? source[i / 2] & 0x0F : source[i / 2] >> 4);
}

inline void PackBitsOneByOne(uint8_t *out, const uint8_t *in, uint32_t count)
{
    for (uint32_t j = 0; j < count; ++j) {
        out[j] = 0;
        for (uint32_t b = 0; b < 8; ++b)
            out[j] = static_cast<uint8_t>(out[j] | (in[8 * j + b] & 1) << (7 - b));
    }
}

inline void PackNibblesOneByOne(uint8_t *out, const uint8_t *in, uint32_t count)
{
    for (uint32_t j = 0; j < count; ++j)
        out[j] = static_cast<uint8_t>((in[2 * j] & 0x0F) << 4 | (in[2 * j + 1] & 0x0F));
}

inline std::vector<KernelCase> PackedRowCases()
{
    return {{"read 1-bit", true, EighthsUp, Times<1>, UnpackBitsOneByOne, UnpackBits},
            {"read 4-bit", true, HalvesUp, Times<1>, UnpackNibblesOneByOne, UnpackNibbles},
            {"write 1-bit", true, Times<8>, Times<1>, PackBitsOneByOne,
             [](uint8_t *o, const uint8_t *s, uint32_t n) { PackBits(o, s, static_cast<int32_t>(n)); }},
            {"write 4-bit", true, Times<2>, Times<1>, PackNibblesOneByOne,
             [](uint8_t *o, const uint8_t *s, uint32_t n) { PackNibbles(o, s, static_cast<int32_t>(n)); }}};
}

inline std::vector<KernelCase> Cases()
{
    // Reading: each layout with conversions of its own against the conversion of any masks,
    // through tables.
    static MaskTables readTables[std::size(BmpPixelLayouts)];
    std::vector<KernelCase> cases;
    for (size_t i = 0; i < PixelLayouts().size(); ++i) {
        const PixelLayout &layout = PixelLayouts()[i];
        if (ReadThroughTables(&layout))
            continue;
        const int32_t depth = layout.file->depth;
        const MaskFields masks = ReadingFieldsOf(MasksOf(*layout.file));
        const int32_t bpp = depth / 8;
        BuildMaskTables(masks, bpp, &readTables[i]);
        const PixelLayout *found = PixelLayoutOfFile(depth, BI_BITFIELDS, MasksIn(masks));
        const MaskTables &tables = readTables[i];
        cases.push_back({std::string("read ") + layout.name, found == &layout && !ReadThroughTables(found),
                         bpp == 2 ? Times<2> : Times<4>, Times<3>,
                         [&tables, bpp](uint8_t *o, const uint8_t *s, uint32_t n) {
                             MaskedConversionFor(nullptr, bpp)(tables, o, s, n);
                         },
                         [&tables, bpp, found](uint8_t *o, const uint8_t *s, uint32_t n) {
                             MaskedConversionFor(found, bpp)(tables, o, s, n);
                         }});
    }
    // Writing: the 16-bit packings against each channel shifted on its own (right shifts of the
    // 8-bit channels, then left shifts), the 32-bit one against the plain byte copy.
    for (const PixelLayout &layout : PixelLayouts()) {
        const int32_t depth = layout.file->depth;
        const MaskFields m = PackingOf(MasksOf(*layout.file));
        const PixelLayout *found = PixelLayoutOfFile(depth, layout.file->compression, MasksIn(m));
        const auto kernel = [found](uint8_t *o, const uint8_t *s, uint32_t n) {
            PackingAtLevel (*found)(o, s, static_cast<int32_t>(n));
        };
        if (depth == 32) {
            cases.push_back({"write 32-bit", found == &layout, Times<3>, Times<4>,
                             [](uint8_t *o, const uint8_t *s, uint32_t n) {
                                 for (uint32_t k = 0; k < n; ++k, s += 3, o += 4) {
                                     o[0] = s[0], o[1] = s[1], o[2] = s[2], o[3] = 0;
                                 }
                             },
                             kernel});
            continue;
        }
        // A row of n pixels is 2 n bytes here: the stride's padding is the writer's concern.
        cases.push_back({std::string("write ") + layout.name, found == &layout, Times<3>, Times<2>,
                         [m](uint8_t *o, const uint8_t *s, uint32_t n) {
                             for (uint32_t k = 0; k < n; ++k, s += 3, o += 2) {
                                 const uint32_t v = (s[0] >> m.blueShift) << m.blueScale |
                                                    (s[1] >> m.greenShift) << m.greenScale |
                                                    (s[2] >> m.redShift) << m.redScale;
                                 o[0] = static_cast<uint8_t>(v), o[1] = static_cast<uint8_t>(v >> 8);
                             }
                         },
                         kernel});
    }
    const std::vector<KernelCase> packed = PackedRowCases();
    cases.insert(cases.end(), packed.begin(), packed.end());
    return cases;
}

// The largest register's width: the starts of rows that the kernels may meet.
constexpr size_t kWidestRegister = 64;

// A row at `offset` bytes past a 64-byte boundary, with guard bytes on both sides.
class PlacedRow {
public:
    PlacedRow(size_t bytes, size_t offset) : storage_(bytes + offset + 2 * kGuardBytes + 2 * kWidestRegister, kGuard)
    {
        const uintptr_t at = reinterpret_cast<uintptr_t>(storage_.data()) + kGuardBytes;
        row_ = storage_.data() + kGuardBytes + (-at & (kWidestRegister - 1)) + offset;
        bytes_ = bytes;
    }

    uint8_t *Row() { return row_; }

    // The row's bytes, and whether every guard byte around it is kept.
    Bytes Content() const { return Bytes(row_, row_ + bytes_); }
    bool GuardsKept() const
    {
        const auto kept = [](uint8_t b) { return b == kGuard; };
        return std::all_of(storage_.data(), static_cast<const uint8_t *>(row_), kept) &&
               std::all_of(static_cast<const uint8_t *>(row_) + bytes_, storage_.data() + storage_.size(), kept);
    }

private:
    Bytes storage_;
    uint8_t *row_;
    size_t bytes_;
};

// The output of count units followed by guard bytes, the input in a vector of exactly
// inBytes(count) bytes (so that a sanitizer sees any read beyond it): the reference's run.
inline Bytes Run(const Conversion &convert, const Bytes &source, ByteCount outBytes, uint32_t count)
{
    Bytes out(outBytes(count) + kGuardBytes, kGuard);
    convert(out.data(), source.data(), count);
    return out;
}

// The kernel's run with its input at `input`, its output placed at outOffset; false when the
// output differs from `expected` (count units, guard bytes after) or a guard byte changed.
inline bool RunsAlike(const Conversion &convert, const uint8_t *input, const Bytes &expected, size_t outOffset,
                      uint32_t count)
{
    const size_t bytes = expected.size() - kGuardBytes;
    PlacedRow out(bytes, outOffset);
    convert(out.Row(), input, count);
    return out.GuardsKept() &&
           out.Content() == Bytes(expected.begin(), expected.begin() + static_cast<ptrdiff_t>(bytes));
}

// Every count up to two of the largest blocks (128 pixels of a 1-bit row) and past, and a long
// row.
inline std::vector<uint32_t> Counts()
{
    std::vector<uint32_t> counts;
    for (uint32_t n = 0; n <= 260; ++n)
        counts.push_back(n);
    counts.push_back(4001);
    return counts;
}

// A row conversion whose stores past the cache depend on where the output starts.
struct StreamedCase {
    std::string name;
    ByteCount inBytes;
    Conversion reference, kernel;
};

inline std::vector<StreamedCase> StreamedCases()
{
    return {{"streamed 4-bit unpacking", HalvesUp, UnpackNibblesOneByOne, UnpackNibblesStreamed},
            {"streamed 4-bit packing", Times<2>, PackNibblesOneByOne,
             [](uint8_t *o, const uint8_t *s, uint32_t n) { PackNibblesStreamed(o, s, static_cast<int32_t>(n)); }}};
}

// Calls check(level) at every level the processor runs, the level capped to it; leaves the level
// uncapped.
template <typename Check>
void AtEveryLevel(Check check)
{
    for (int32_t l = 0; l <= static_cast<int32_t>(kHighestKernelLevel); ++l) {
        const KernelLevel level = static_cast<KernelLevel>(l);
        CapKernelLevel(level);
        if (CurrentKernelLevel() == level) // else the processor lacks it
            check(" level " + std::to_string(l));
    }
    CapKernelLevel(kHighestKernelLevel);
}

// Which levels the checks run on this processor, and which it lacks: "levels checked: SSE2
// SSSE3 AVX2 AVX-512", then "; this processor lacks: ..." when it lacks some.
inline std::string LevelsChecked()
{
    std::string checked = "levels checked:", lacked;
    for (int32_t l = 0; l <= static_cast<int32_t>(kHighestKernelLevel); ++l) {
        const KernelLevel level = static_cast<KernelLevel>(l);
        (l <= static_cast<int32_t>(ProcessorKernelLevel()) ? checked : lacked) +=
            std::string(" ") + KernelLevelName(level);
    }
    return lacked.empty() ? checked : checked + "; this processor lacks:" + lacked;
}

// One line per streamed conversion, level, output offset from a 16-byte boundary and row length
// whose output differs from the reference or touches a byte outside the row.
inline std::vector<std::string> StreamedMismatches()
{
    std::vector<std::string> found;
    std::mt19937 random(23);
    std::vector<uint32_t> counts;
    for (uint32_t n = 0; n <= 100; ++n)
        counts.push_back(n);
    counts.push_back(4001);
    for (const StreamedCase &c : StreamedCases()) {
        for (uint32_t count : counts) {
            Bytes source(c.inBytes(count));
            for (uint8_t &b : source)
                b = static_cast<uint8_t>(random());
            Bytes expected(count);
            c.reference(expected.data(), source.data(), count);
            AtEveryLevel([&](const std::string &level) {
                for (size_t offset = 0; offset < 16; ++offset) {
                    // Guard bytes on both sides of the row, which starts offset bytes past a boundary.
                    alignas(16) static uint8_t out[2 * kGuardBytes + 4001 + 16];
                    std::memset(out, kGuard, sizeof out);
                    uint8_t *row = out + kGuardBytes + offset;
                    c.kernel(row, source.data(), count);
                    const bool guardsKept =
                        std::all_of(out, row, [](uint8_t b) { return b == kGuard; }) &&
                        std::all_of(row + count, out + sizeof out, [](uint8_t b) { return b == kGuard; });
                    if (!guardsKept || !std::equal(expected.begin(), expected.end(), row))
                        found.push_back(c.name + ", " + std::to_string(count) + " pixels at offset " +
                                        std::to_string(offset) + "," + level);
                }
            });
        }
    }
    return found;
}

// One line per kernel, level, row length and placement whose output differs or runs past the
// row; leaves the level uncapped.
inline std::vector<std::string> Mismatches()
{
    std::vector<std::string> found;
    std::mt19937 random(17);
    GuardedBytes guarded(Times<8>(4001));
    if (!guarded.Ok())
        found.push_back("no guard page could be made");
    for (const KernelCase &c : Cases()) {
        if (!c.classified)
            found.push_back(c.name + ": not classified as its fast path");
        for (uint32_t count : Counts()) {
            Bytes source(c.inBytes(count));
            for (uint8_t &b : source)
                b = static_cast<uint8_t>(random());
            const Bytes expected = Run(c.reference, source, c.outBytes, count);
            if (Bytes(expected.end() - kGuardBytes, expected.end()) != Bytes(kGuardBytes, kGuard))
                found.push_back(c.name + ", " + std::to_string(count) + " pixels: the reference runs past the row");
            const std::string name = c.name + ", " + std::to_string(count) + " pixels";
            AtEveryLevel([&](const std::string &level) {
                if (Run(c.kernel, source, c.outBytes, count) != expected)
                    found.push_back(name + "," + level);
                // Every start of the input and of the output from a 64-byte boundary, paired so
                // that each row length meets every one of both.
                for (size_t offset = 0; offset < kWidestRegister; ++offset) {
                    PlacedRow input(source.size(), offset);
                    std::copy(source.begin(), source.end(), input.Row());
                    const size_t outOffset = (offset * 29 + count) % kWidestRegister;
                    if (!RunsAlike(c.kernel, input.Row(), expected, outOffset, count))
                        found.push_back(name + " from input offset " + std::to_string(offset) + " to output offset " +
                                        std::to_string(outOffset) + "," + level);
                }
                if (guarded.Ok()) {
                    uint8_t *input = guarded.Ending(source.size());
                    std::copy(source.begin(), source.end(), input);
                    if (!RunsAlike(c.kernel, input, expected, 0, count))
                        found.push_back(name + " ending at a page," + level);
                }
            });
        }
    }
    const std::vector<std::string> streamed = StreamedMismatches();
    found.insert(found.end(), streamed.begin(), streamed.end());
    return found;
}

} // namespace kernelcheck
