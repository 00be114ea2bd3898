// What a bitmap file says about itself in its first bytes, as the plug-in's header describes it
// (BmpDescribeStoredFile), read by the host from its own file for what the plug-in's records do
// not carry (header kind, stored depth, compression, masks, where the pixel data is), and to
// tell a file without its 14-byte file header (a headerless DIB, as the clipboard holds them)
// from one that is no bitmap at all.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "bmpplug.h"
#include "system/input_file.h"

enum : uint32_t {
    kFileHeaderSize = 14,
    kBiRle8 = 1,
    kBiRle4 = 2
};

struct StoredHeader {
    bool bitmap = false;     // "BM", or a headerless DIB
    bool headerless = false; // the file begins with the bitmap header itself
    bool complete = false;   // every byte `file` is made of was in the file
    int64_t fileBytes = -1;
    // The file as the plug-in reads it: for a headerless DIB, with the file header that
    // FileHeaderFor places in front.
    BmpStoredFile file = {};
};

// Every byte a StoredHeader is made from.
constexpr size_t kStoredHeaderBytes = BmpStoredFileBytes;

// What the first `count` bytes of a file say; `fileBytes` is its size, -1 when unknown.
StoredHeader StoredHeaderOf(const uint8_t *bytes, size_t count, int64_t fileBytes);
// Reads the header bytes from the start of `input` and leaves its position at 0.
StoredHeader ReadStoredHeader(InputFile &input);

// The 14-byte file header a headerless DIB lacks, with the pixel data right after its headers,
// masks and palette.
std::array<uint8_t, kFileHeaderSize> FileHeaderFor(const StoredHeader &header);

// Bytes per stored row of an uncompressed file, padded to whole 32-bit words.
uint64_t StoredRowBytes(const StoredHeader &header);
bool IsRunLength(const StoredHeader &header);

// Why the plug-in refuses the file: the cause the plug-in's own rule names (BmpRefusalOf), in
// its words (BmpRefusalText), with the stored values it concerns ("an unsupported bit count
// (2)"); empty when the rule names none.
std::string RefusalText(const StoredHeader &header);

// "info header, 40 bytes", "core header, 12 bytes", ...
std::string HeaderKindText(const StoredHeader &header);
// "BI_RLE8 (1)", ...
std::string CompressionText(uint32_t compression);
