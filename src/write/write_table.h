// The files the writer makes: for each depth and compression, the path that makes its rows from
// the host's and where that path makes them. BmpWriteLayoutOf (bmpplug.h) picks the file for a
// request; what its header carries follows from depth and compression (HeaderTableOf), and a
// 16-bit file's packing from its masks.
#pragma once

#include <cstdint>

#include "bmp/bitmap_file.h"

// Pixels: 16- and 32-bit rows made into the file's pixel layout (pixels/pixel_layouts.h).
enum class WritePath { Direct, Bits, Nibbles, Pixels, Rle8, Rle4 };

// Where WriteRows makes a row before its Write: nowhere, the host's row going to the stream as
// it is (unless its pixels leave padding before the stride: then in one file row), in one file
// row, or in all three strides of the buffer (RLE: the pixel pairs and the encoder's worst case).
enum class WorkRow { HostRow, FileRow, RleRoom };

struct FileEncoding {
    int32_t fileBpp;
    int32_t compression;
    WritePath path;
    WorkRow workRow;
};

constexpr FileEncoding kFileEncodings[] = {
    {1, BI_RGB, WritePath::Bits, WorkRow::FileRow},          {4, BI_RGB, WritePath::Nibbles, WorkRow::FileRow},
    {4, BI_RLE4, WritePath::Rle4, WorkRow::RleRoom},         {8, BI_RGB, WritePath::Direct, WorkRow::HostRow},
    {8, BI_RLE8, WritePath::Rle8, WorkRow::RleRoom},         {16, BI_RGB, WritePath::Pixels, WorkRow::FileRow},
    {16, BI_BITFIELDS, WritePath::Pixels, WorkRow::FileRow}, {24, BI_RGB, WritePath::Direct, WorkRow::HostRow},
    {32, BI_RGB, WritePath::Pixels, WorkRow::FileRow},
};

// The rows by depth and compression, so that WriteRows, which looks its path up on every call,
// finds it in one step.
struct EncodingIndex {
    int8_t rows[33][4];
};

constexpr EncodingIndex IndexEncodings()
{
    EncodingIndex index{};
    for (auto &depth : index.rows)
        for (int8_t &row : depth)
            row = -1;
    int8_t row = 0;
    for (const FileEncoding &file : kFileEncodings)
        index.rows[file.fileBpp][file.compression] = row++;
    return index;
}

inline constexpr EncodingIndex kEncodingIndex = IndexEncodings();

// The row of a file; nullptr for none the writer makes.
constexpr const FileEncoding *EncodingOf(int32_t fileBpp, int32_t compression)
{
    if (static_cast<uint32_t>(fileBpp) > 32 || static_cast<uint32_t>(compression) > 3)
        return nullptr;
    const int8_t row = kEncodingIndex.rows[fileBpp][compression];
    return row < 0 ? nullptr : &kFileEncodings[row];
}
