// The one table of the file a write request makes: for each host description and write options,
// the layout (depth, compression, 16-bit layout value, row order, masks), the stride and the
// 16-bit packing constants. BeginWrite's test holds the instance to it, the write-layout helper's
// test the helper and the header written.
#pragma once

#include <cstdint>
#include <optional>

#include "bmp/bit_fields.h"
#include "write_session.h"

namespace writedecisions {

constexpr MaskFields kNoMasks = {0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr MaskFields k565 = {0xF800, 0x07E0, 0x001F, 3, 2, 3, 11, 5, 0};
constexpr MaskFields k444 = {0x0F00, 0x00F0, 0x000F, 4, 4, 4, 8, 4, 0};
constexpr MaskFields k555 = {0, 0, 0, 3, 3, 3, 10, 5, 0}; // no masks stored, none set

enum class Opt { None, Tagged, Untagged };

struct Request {
    int32_t bpp;
    int32_t hasPalette;
    int32_t paletteCount;
    Opt opt;
    int32_t depth = 0;
    int32_t compress = 0;
    int32_t topDown = 0;
    int32_t layout = 0;
    int32_t width = 10;
};

inline std::optional<WriteOptions> OptionsOf(const Request &r)
{
    if (r.opt == Opt::Tagged)
        return Tagged(r.depth, r.compress, r.topDown, r.layout);
    if (r.opt == Opt::Untagged)
        return Untagged(r.depth, r.compress, r.topDown, r.layout);
    return std::nullopt;
}

struct Decision {
    const char *name;
    Request request;
    BmpWriteLayout layout; // depth, compression, layout16, topDown, red, green and blue masks
    int32_t stride;
    MaskFields packing = kNoMasks; // the instance's masks, shifts and scales
};

// Each case on a fresh instance.
const Decision kDecisions[] = {
    // 24-bit input
    {"24 no options", {24, 0, 0, Opt::None, 0, 0, 0, 0, 10}, {24, 0, 0, 0, {0, 0, 0}}, 32},
    {"24 compress ignored", {24, 0, 0, Opt::Tagged, 24, 1}, {24, 0, 0, 0, {0, 0, 0}}, 32},
    {"24 asks 8", {24, 1, 2, Opt::Tagged, 8, 1}, {24, 0, 0, 0, {0, 0, 0}}, 32},
    {"24 asks 8, no palette", {24, 0, 0, Opt::Tagged, 8, 1}, {24, 0, 0, 0, {0, 0, 0}}, 32},
    {"24 asks 1", {24, 1, 2, Opt::Tagged, 1}, {24, 0, 0, 0, {0, 0, 0}}, 32},
    {"24 top-down", {24, 0, 0, Opt::Tagged, 24, 1, 1, 0, 3}, {24, 0, 0, 1, {0, 0, 0}}, 12},
    {"32", {24, 0, 0, Opt::Tagged, 32, 1, 0, 1, 3}, {32, 0, 0, 0, {0xFF0000, 0xFF00, 0xFF}}, 12},
    {"32 plain", {24, 0, 0, Opt::Tagged, 32}, {32, 0, 0, 0, {0xFF0000, 0xFF00, 0xFF}}, 40},
    {"16 layout 1", {24, 0, 0, Opt::Tagged, 16, 0, 0, 1, 3}, {16, 3, 1, 0, {0xF800, 0x07E0, 0x001F}}, 8, k565},
    {"16 layout 1 width 2", {24, 0, 0, Opt::Tagged, 16, 0, 0, 1, 2}, {16, 3, 1, 0, {0xF800, 0x07E0, 0x001F}}, 4, k565},
    {"16 layout 1 top-down compress",
     {24, 0, 0, Opt::Tagged, 16, 1, 1, 1},
     {16, 3, 1, 1, {0xF800, 0x07E0, 0x001F}},
     20,
     k565},
    {"16 layout 2", {24, 0, 0, Opt::Tagged, 16, 0, 0, 2}, {16, 3, 2, 0, {0x0F00, 0x00F0, 0x000F}}, 20, k444},
    {"16 layout 2 top-down", {24, 0, 0, Opt::Tagged, 16, 0, 1, 2}, {16, 3, 2, 1, {0x0F00, 0x00F0, 0x000F}}, 20, k444},
    {"16 layout 0", {24, 0, 0, Opt::Tagged, 16, 0, 0, 0}, {16, 0, 0, 0, {0x7C00, 0x03E0, 0x001F}}, 20, k555},
    {"16 layout 3", {24, 0, 0, Opt::Tagged, 16, 0, 0, 3}, {16, 0, 0, 0, {0x7C00, 0x03E0, 0x001F}}, 20, k555},
    {"16 layout -1", {24, 0, 0, Opt::Tagged, 16, 0, 0, -1}, {16, 0, 0, 0, {0x7C00, 0x03E0, 0x001F}}, 20, k555},
    {"16 untagged: layout and topDown unread",
     {24, 0, 0, Opt::Untagged, 16, 0, 1, 1, 3},
     {16, 0, 0, 0, {0x7C00, 0x03E0, 0x001F}},
     8,
     k555},
    // 8-bit input, no palette or more than 16 entries: 8 bits whatever the depth asked
    {"8 no options, 2 entries", {8, 1, 2, Opt::None}, {8, 0, 0, 0, {0, 0, 0}}, 12},
    {"8 no options, grey", {8, 0, 0, Opt::None, 0, 0, 0, 0, 5}, {8, 0, 0, 0, {0, 0, 0}}, 8},
    {"grey asks 1", {8, 0, 2, Opt::Tagged, 1}, {8, 0, 0, 0, {0, 0, 0}}, 12},
    {"grey asks 1 compress", {8, 0, 0, Opt::Tagged, 1, 1}, {8, 1, 0, 0, {0, 0, 0}}, 12},
    {"grey compress", {8, 0, 0, Opt::Tagged, 4, 1}, {8, 1, 0, 0, {0, 0, 0}}, 12},
    {"17 entries asks 1", {8, 1, 17, Opt::Tagged, 1}, {8, 0, 0, 0, {0, 0, 0}}, 12},
    {"300 entries compress", {8, 1, 300, Opt::Tagged, 4, 7}, {8, 1, 0, 0, {0, 0, 0}}, 12},
    {"256 entries top-down compress", {8, 1, 256, Opt::Tagged, 8, 1, 1}, {8, 0, 0, 1, {0, 0, 0}}, 12},
    {"256 untagged top-down unread", {8, 1, 256, Opt::Untagged, 8, 1, 1}, {8, 1, 0, 0, {0, 0, 0}}, 12},
    // 2 entries or fewer
    {"2 entries asks 1 compress", {8, 1, 2, Opt::Tagged, 1, 1, 0, 0, 33}, {1, 0, 0, 0, {0, 0, 0}}, 8},
    {"2 entries asks 24", {8, 1, 2, Opt::Tagged, 24}, {1, 0, 0, 0, {0, 0, 0}}, 4},
    {"0 entries asks 0", {8, 1, 0, Opt::Tagged, 0}, {1, 0, 0, 0, {0, 0, 0}}, 4},
    {"-5 entries asks 1", {8, 1, -5, Opt::Tagged, 1}, {1, 0, 0, 0, {0, 0, 0}}, 4},
    {"hasPalette 2", {8, 2, 1, Opt::Tagged, 1}, {1, 0, 0, 0, {0, 0, 0}}, 4},
    {"2 entries asks 4", {8, 1, 2, Opt::Tagged, 4}, {4, 0, 0, 0, {0, 0, 0}}, 8},
    {"2 entries asks 4 compress", {8, 1, 2, Opt::Tagged, 4, 1, 0, 0, 9}, {4, 2, 0, 0, {0, 0, 0}}, 8},
    {"2 entries asks 8 compress", {8, 1, 2, Opt::Tagged, 8, 1}, {8, 1, 0, 0, {0, 0, 0}}, 12},
    {"2 entries untagged asks 4 compress", {8, 1, 2, Opt::Untagged, 4, 1}, {4, 2, 0, 0, {0, 0, 0}}, 8},
    // 3 to 16 entries
    {"16 entries asks 24", {8, 1, 16, Opt::Tagged, 24}, {4, 0, 0, 0, {0, 0, 0}}, 8},
    {"16 entries asks 0", {8, 1, 16, Opt::Tagged, 0}, {4, 0, 0, 0, {0, 0, 0}}, 8},
    {"3 entries asks 1 compress", {8, 1, 3, Opt::Tagged, 1, 1}, {4, 2, 0, 0, {0, 0, 0}}, 8},
    {"3 entries asks 8 compress", {8, 1, 3, Opt::Tagged, 8, 1, 0, 0, 5}, {8, 1, 0, 0, {0, 0, 0}}, 8},
    {"16 entries top-down compress", {8, 1, 16, Opt::Tagged, 4, 1, 1}, {4, 0, 0, 1, {0, 0, 0}}, 8},
    {"16 entries no options", {8, 1, 16, Opt::None}, {8, 0, 0, 0, {0, 0, 0}}, 12},
};

// The host's description of a request, over the options it points to.
inline WriteDesc DescOf(const Request &r, int32_t height, const std::optional<WriteOptions> &options)
{
    return MakeDesc(r.bpp, r.width, height, r.hasPalette, r.paletteCount, options ? &*options : nullptr);
}

} // namespace writedecisions
