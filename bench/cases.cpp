/*
 * Builds the source images and the tables that pair a layout with the image it is read or written
 * from. The tables hold pointers into the caller's Sources, so that object must outlive the cases
 * and stay where it is. The small-file functions build the full table and keep a few of its rows
 * under new names.
 */
#include "cases.h"

namespace {

constexpr uint32_t kSeed = 20240607;
constexpr const char *kSmallFileLayouts[] = {"8bit", "24bit", "rle8"};

// The cases of the small-file layouts, renamed "64x64-<layout>".
template <typename Case>
std::vector<Case> SmallFileCases(std::vector<Case> all)
{
    std::vector<Case> small;
    // Layouts are the outer loop, so the result follows the order of kSmallFileLayouts and not
    // that of the table. The match is on the whole name: "8bit" picks that case and leaves out
    // "8bit-grey".
    for (const char *layout : kSmallFileLayouts)
        for (Case &c : all)
            if (c.name == layout) {
                c.name = std::to_string(kSmallFileSide) + "x" + std::to_string(kSmallFileSide) + "-" + layout;
                small.push_back(c);
            }
    return small;
}

WriteOptions Options(int32_t depth, int32_t compress, int32_t layout = 0)
{
    return WriteOptions{WriteOptionsTag, depth, compress, 0, layout};
}

} // namespace

Sources MakeSources(int32_t width, int32_t height)
{
    Sources sources;
    // The photo comes first because the grey image is computed from its pixels.
    sources.photo = MakePhoto(width, height, kSeed);
    sources.grey = MakeGrey(sources.photo);
    sources.twoColour = MakePosterised(width, height, 2, kSeed + 1);
    sources.sixteen = MakePosterised(width, height, 16, kSeed + 2);
    sources.many = MakePosterised(width, height, 64, kSeed + 3);
    return sources;
}

Sources Rewrapped(const Sources &s, int32_t width)
{
    // The braces fill the members by position, so the order here must be that of the struct.
    return {Rewrapped(s.photo, width), Rewrapped(s.grey, width), Rewrapped(s.twoColour, width),
            Rewrapped(s.sixteen, width), Rewrapped(s.many, width)};
}

std::vector<ReadCase> ReadCases(const Sources &s)
{
    return {
        {"1bit", FileLayout::Bits1, &s.twoColour},   {"4bit", FileLayout::Bits4, &s.sixteen},
        {"8bit", FileLayout::Bits8, &s.many},        {"rle8", FileLayout::Rle8, &s.many},
        {"rle4", FileLayout::Rle4, &s.sixteen},      {"16bit-555", FileLayout::Rgb555, &s.photo},
        {"16bit-565", FileLayout::Rgb565, &s.photo}, {"24bit", FileLayout::Rgb24, &s.photo},
        {"32bit", FileLayout::Rgb32, &s.photo},
    };
}

std::vector<WriteCase> WriteCases(const Sources &s)
{
    // Where the flag is false the empty options are only a filler: the caller is to pass a null
    // pointer instead.
    return {
        {"1bit", &s.twoColour, true, Options(1, 0), FileLayout::Bits1},
        {"4bit", &s.sixteen, true, Options(4, 0), FileLayout::Bits4},
        {"8bit", &s.many, false, {}, FileLayout::Bits8},
        {"8bit-grey", &s.grey, false, {}, FileLayout::Bits8},
        {"rle8", &s.many, true, Options(8, 1), FileLayout::Rle8},
        {"rle4", &s.sixteen, true, Options(4, 1), FileLayout::Rle4},
        {"16bit-555", &s.photo, true, Options(16, 0), FileLayout::Rgb555},
        {"16bit-565", &s.photo, true, Options(16, 0, Layout565), FileLayout::Rgb565},
        {"16bit-444", &s.photo, true, Options(16, 0, Layout444), FileLayout::Rgb444},
        {"24bit", &s.photo, false, {}, FileLayout::Rgb24},
        {"32bit", &s.photo, true, Options(32, 0), FileLayout::Rgb32},
    };
}

std::vector<ReadCase> SmallFileReadCases(const Sources &sources)
{
    return SmallFileCases(ReadCases(sources));
}

std::vector<WriteCase> SmallFileWriteCases(const Sources &sources)
{
    return SmallFileCases(WriteCases(sources));
}
