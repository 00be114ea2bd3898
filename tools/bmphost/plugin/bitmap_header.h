// What a bitmap file says about itself in its first bytes, read by the host from its own file
// for what the plug-in's records do not carry (header kind, stored depth, compression, masks,
// the pixel data's offset), and to tell a file without its 14-byte file header (a headerless
// DIB, as the clipboard holds them) from one that is no bitmap at all.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "system/input_file.h"

enum : uint32_t {
    kFileHeaderSize = 14,
    kCoreHeaderSize = 12,
    kInfoHeaderSize = 40,
    kBiRgb = 0,
    kBiRle8 = 1,
    kBiRle4 = 2,
    kBiBitfields = 3,
    kBiAlphaBitfields = 6
};

struct StoredHeader {
    bool bitmap = false;     // "BM", or a headerless DIB
    bool headerless = false; // the file begins with the bitmap header itself
    bool complete = false;   // all the fields below were in the file
    int64_t fileBytes = -1;
    uint32_t headerSize = 0; // biSize (bcSize)
    int32_t width = 0;
    int32_t height = 0; // as stored: negative for a top-down file
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0; // BI_RGB for a core header, which has no such field
    uint32_t coloursUsed = 0; // biClrUsed; 0 for a core header
    uint32_t pixelOffset = 0; // bfOffBits; for a headerless DIB, where the pixels follow
    uint32_t masks[4] = {};   // red, green, blue and alpha, for bit-field files
    bool alphaMask = false;   // the header holds a non-zero alpha mask
};

// A file header, the longest bitmap header (version 5) and the masks behind an info header:
// every byte a StoredHeader is made from.
constexpr size_t kStoredHeaderBytes = kFileHeaderSize + 124;

// What the first `count` bytes of a file say; `fileBytes` is its size, -1 when unknown.
StoredHeader StoredHeaderOf(const uint8_t *bytes, size_t count, int64_t fileBytes);
// Reads the header bytes from the start of `input` and leaves its position at 0.
StoredHeader ReadStoredHeader(InputFile &input);

// Where the headers, masks and palette the header declares end, counted as in a file with its
// file header: pixel data can begin no earlier.
int64_t DeclaredPixelStart(const StoredHeader &header);

// The 14-byte file header a headerless DIB lacks, with the pixel data right after the palette.
std::array<uint8_t, kFileHeaderSize> FileHeaderFor(const StoredHeader &header);

// Bytes per stored row of an uncompressed file, padded to whole 32-bit words.
uint64_t StoredRowBytes(const StoredHeader &header);
bool IsRunLength(const StoredHeader &header);
bool HasMasks(const StoredHeader &header);

// Why the plug-in refuses the file, in words from its header ("2-bit pixels", "a width of 0");
// empty when the header shows no reason.
std::string RefusalReason(const StoredHeader &header);

// "info header, 40 bytes", "core header, 12 bytes", ...
std::string HeaderKindText(const StoredHeader &header);
// "BI_RLE8 (1)", ...
std::string CompressionText(uint32_t compression);
