// The file BeginWrite makes for a host's description and request: depth, compression and, for
// 16 bits, the arrangement of the bit fields. A pure function of plain values, the decision of
// the writing table, as a host could work it out from its WriteDesc.
#pragma once

#include <cstdint>

#include "bmp/bit_fields.h"
#include "bmp/bitmap_file.h"
#include "bmpplug.h"

// What the host asks for: its WriteOptions, or the rows' own depth without them.
struct LayoutRequest {
    int32_t depth;
    bool compress;
    int32_t layout; // 0 unless the options carry the "DIB1" tag
    bool topDown;   // asked for now, or by an earlier BeginWrite of the same instance
};

constexpr LayoutRequest RequestOf(const WriteDesc &desc)
{
    const WriteOptions *options = desc.options;
    if (options == nullptr)
        return {desc.bitsPerPixel, false, 0, false};
    if (options->tag != WriteOptionsTag)
        return {options->depth, options->compress != 0, 0, false};
    return {options->depth, options->compress != 0, options->layout, options->topDown != 0};
}

struct FileChoice {
    int32_t fileBpp;
    int32_t compression;
    BitFields fields; // of 16- and 32-bit files; Other at the other depths
};

// Rows of 24 bits: 16 bits as the bit fields the layout asks for (5-6-5 or 4-4-4) or 5-5-5
// without, 32 bits, or 24 bits for any other depth; compress is not looked at.
constexpr FileChoice ChooseForTruecolor(const LayoutRequest &request)
{
    if (request.depth == 16) {
        for (const KnownBitFields &known : kKnownBitFields)
            if (known.bytesPerPixel == 2 && known.writeLayout != 0 && known.writeLayout == request.layout)
                return {16, BI_BITFIELDS, known.fields};
        return {16, BI_RGB, BitFields::Rgb555};
    }
    if (request.depth == 32)
        return {32, BI_RGB, BitFields::Rgb888};
    return {24, BI_RGB, BitFields::Other};
}

// Rows of 8 bits: as few bits as the palette allows once the request asks for them (1 bit for
// at most 2 entries, 4 for at most 16, else 8), RLE when asked, but never for a top-down file.
constexpr FileChoice ChooseForIndexed(const WriteDesc &desc, const LayoutRequest &request)
{
    const FileChoice eightBit = {8, request.compress ? BI_RLE8 : BI_RGB, BitFields::Other};
    const FileChoice fourBit = {4, request.compress ? BI_RLE4 : BI_RGB, BitFields::Other};
    FileChoice choice = eightBit;
    if (desc.hasPalette == 0 || desc.paletteCount > 16)
        choice = eightBit;
    else if (desc.paletteCount <= 2)
        choice = request.depth == 8 ? eightBit : request.depth == 4 ? fourBit : FileChoice{1, BI_RGB, BitFields::Other};
    else
        choice = request.depth == 8 ? eightBit : fourBit;
    if (request.topDown)
        choice.compression = BI_RGB;
    return choice;
}

// For rows of 8 or 24 bits, the only ones BeginWrite takes.
constexpr FileChoice ChooseFile(const WriteDesc &desc, const LayoutRequest &request)
{
    return desc.bitsPerPixel == 24 ? ChooseForTruecolor(request) : ChooseForIndexed(desc, request);
}
