// The files the reader takes: for each stored depth, the rows the host receives, the path that
// delivers uncompressed rows and whether rows go through the row work buffer. A header's
// compression chooses among the paths: RLE8 and RLE4 at every depth that takes them (all but 16
// and 32 bits), the stored depth's own otherwise.
#pragma once

#include <cstdint>

#include "bmp/bitmap_file.h"

enum class ReadPath { None, Direct, Bits, Nibbles, Masked, Rle8, Rle4 };

struct ReadDepth {
    int32_t depth;
    int32_t hostBits; // 8: palette indices (the file has a palette); 24: blue, green, red
    ReadPath path;    // of uncompressed rows; Masked rows take their masks after the header
    bool workRow;     // every row, RLE rows included, is read into the row work buffer first
};

// 2-bit files are not bitmaps the format knows; 48-bit ones have no conversion to the exchanged
// 24-bit rows. The refusal rule of the host interface (bmpplug.h) refuses both, and takes
// exactly the depths of this table.
constexpr ReadDepth kReadDepths[] = {
    {1, 8, ReadPath::Bits, true},     {4, 8, ReadPath::Nibbles, true},   {8, 8, ReadPath::Direct, false},
    {16, 24, ReadPath::Masked, true}, {24, 24, ReadPath::Direct, false}, {32, 24, ReadPath::Masked, true},
};

// The rows by depth, so that ReadRows, which looks its path up on every call, finds it in one
// step.
struct DepthIndex {
    int8_t rows[33];
};

constexpr DepthIndex IndexDepths()
{
    DepthIndex index{};
    for (int8_t &row : index.rows)
        row = -1;
    int8_t row = 0;
    for (const ReadDepth &stored : kReadDepths)
        index.rows[stored.depth] = row++;
    return index;
}

inline constexpr DepthIndex kDepthIndex = IndexDepths();

// The row of a stored depth; nullptr for a depth the reader refuses.
constexpr const ReadDepth *ReadDepthOf(int32_t depth)
{
    if (static_cast<uint32_t>(depth) > 32)
        return nullptr;
    const int8_t row = kDepthIndex.rows[depth];
    return row < 0 ? nullptr : &kReadDepths[row];
}

// The path of a file's rows; None for a depth without a row.
constexpr ReadPath ReadPathOf(int32_t depth, int32_t compression)
{
    if (compression == BI_RLE8)
        return ReadPath::Rle8;
    if (compression == BI_RLE4)
        return ReadPath::Rle4;
    const ReadDepth *row = ReadDepthOf(depth);
    return row != nullptr ? row->path : ReadPath::None;
}
