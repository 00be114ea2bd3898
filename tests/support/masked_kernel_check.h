// The shift and shuffle conversions of the 5-5-5, 5-6-5 and 8-8-8 layouts at every kernel level
// the processor runs, held against the table conversion on the same rows: same bytes, nothing
// stored past the row. Shared by the unit tests and the check run under Wine, so that both
// targets' compilers are held to it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bmp/bit_fields.h"
#include "host/kernel_level.h"
#include "read/masked_pixels.h"

namespace kernelcheck {

struct KernelCase {
    const char *name;
    int32_t bytesPerPixel;
    uint32_t masks[3]; // red, green, blue
    MaskKind kind;
};

constexpr KernelCase kKernels[] = {
    {"5-5-5", 2, {0x7C00, 0x3E0, 0x1F}, MaskKind::Rgb555},
    {"5-6-5", 2, {0xF800, 0x7E0, 0x1F}, MaskKind::Rgb565},
    {"8-8-8", 4, {0xFF0000, 0xFF00, 0xFF}, MaskKind::Plain32},
};

constexpr uint8_t kGuard = 0xA5;
constexpr uint32_t kGuardBytes = 16;

inline std::vector<uint8_t> Convert(MaskKind kind, const MaskTables &tables, int32_t bytesPerPixel,
                                    const std::vector<uint8_t> &source, uint32_t count)
{
    std::vector<uint8_t> out(3 * count + kGuardBytes, kGuard);
    ConvertMaskedPixels(kind, tables, bytesPerPixel, out.data(), source.data(), count);
    return out;
}

// Every count up to two blocks past the kernels' reach, and a long row.
inline std::vector<uint32_t> Counts()
{
    std::vector<uint32_t> counts;
    for (uint32_t n = 0; n <= 28; ++n)
        counts.push_back(n);
    counts.push_back(4001);
    return counts;
}

// One line per kernel, level and row length whose output differs; leaves the level uncapped.
inline std::vector<std::string> Mismatches()
{
    std::vector<std::string> found;
    std::mt19937 random(17);
    for (const KernelCase &c : kKernels) {
        MaskFields masks{};
        if (AnalyzeMasks(8 * c.bytesPerPixel, c.masks, &masks) != 1 || ClassifyMasks(masks, c.bytesPerPixel) != c.kind) {
            found.push_back(std::string(c.name) + ": not classified as its own kind");
            continue;
        }
        MaskTables tables;
        BuildMaskTables(masks, c.bytesPerPixel, &tables);
        for (uint32_t count : Counts()) {
            std::vector<uint8_t> source(static_cast<size_t>(c.bytesPerPixel) * count);
            for (uint8_t &b : source)
                b = static_cast<uint8_t>(random());
            const std::vector<uint8_t> expected = Convert(MaskKind::Tables, tables, c.bytesPerPixel, source, count);
            for (KernelLevel level : {KernelLevel::Sse2, KernelLevel::Ssse3}) {
                CapKernelLevel(level);
                if (CurrentKernelLevel() != level)
                    continue; // the processor lacks it
                if (Convert(c.kind, tables, c.bytesPerPixel, source, count) != expected)
                    found.push_back(std::string(c.name) + ", " + std::to_string(count) + " pixels, level " +
                                    std::to_string(static_cast<int>(level)));
            }
        }
        CapKernelLevel(KernelLevel::Ssse3);
    }
    return found;
}

} // namespace kernelcheck
