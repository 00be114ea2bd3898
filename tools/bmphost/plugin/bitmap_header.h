// What a bitmap file says about itself in its first bytes, as the plug-in's header describes it
// (BmpDescribeStoredFile), read by the host from its own file for what the plug-in's records do
// not carry (header kind, stored depth, compression, masks, where the pixel data is, the colour
// space of a version 4 or 5 header), and to tell a file without its 14-byte file header (a
// headerless DIB, as the clipboard holds them) from one that is no bitmap at all.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "bmpplug.h"
#include "system/input_file.h"

// bV4CSType, the colour space of a version 4 or 5 header.
enum : uint32_t {
    kLcsCalibratedRgb = 0,
    kLcsSrgb = 0x73524742,              // "sRGB"
    kLcsWindowsColorSpace = 0x57696E20, // "Win "
    kProfileLinked = 0x4C494E4B,        // "LINK": the profile data is a file name
    kProfileEmbedded = 0x4D424544       // "MBED"
};

// The colour fields of a version 4 header (108 bytes) and of a version 5 header (124 bytes).
struct BitmapColourFields {
    bool given = false;         // the header has them: 108 bytes or more
    uint32_t type = 0;          // bV4CSType
    int32_t endpoints[9] = {};  // red, green, blue as CIE X, Y, Z in fixed point 2.30
    uint32_t gamma[3] = {};     // red, green, blue tone response in fixed point 16.16
    bool intentGiven = false;   // 124 bytes or more
    uint32_t intent = 0;        // bV5Intent: LCS_GM_BUSINESS (1), _GRAPHICS (2), _IMAGES (4), _ABS_COLORIMETRIC (8)
    uint32_t profileOffset = 0; // bV5ProfileData: from the start of the bitmap header
    uint32_t profileSize = 0;
};

struct StoredHeader {
    bool bitmap = false;     // "BM", or a headerless DIB
    bool headerless = false; // the file begins with the bitmap header itself
    bool complete = false;   // every byte `file` is made of was in the file
    int64_t fileBytes = -1;
    size_t bytesRead = 0; // of the file's first bytes
    // The file as the plug-in reads it: for a headerless DIB, with the file header that
    // FileHeaderFor places in front.
    BmpStoredFile file = {};
    BitmapColourFields colour;
};

// Every byte a StoredHeader is made from: the plug-in's description, a version 5 header's
// colour fields, and the masks a headerless DIB may repeat after it.
constexpr size_t kStoredHeaderBytes = BmpFileHeaderBytes + 124 + 12;

// What the first `count` bytes of a file say; `fileBytes` is its size, -1 when unknown.
StoredHeader StoredHeaderOf(const uint8_t *bytes, size_t count, int64_t fileBytes);
// Reads the header bytes from the start of `input` and leaves its position at 0.
StoredHeader ReadStoredHeader(InputFile &input);

// The 14-byte file header a headerless DIB lacks, with the pixel data right after its headers,
// masks and palette.
std::array<uint8_t, BmpFileHeaderBytes> FileHeaderFor(const StoredHeader &header);

// Bytes per stored row of an uncompressed file, padded to whole 32-bit words.
uint64_t StoredRowBytes(const StoredHeader &header);
bool IsRunLength(const StoredHeader &header);

// Why the plug-in refuses the file: the cause the plug-in's own rule names (BmpRefusalOf), in
// its words (BmpRefusalText), with the stored values it concerns ("an unsupported bit count
// (2)"); empty when the rule names none.
std::string RefusalText(const StoredHeader &header);

// Where the bitmap header starts in the file itself: 0 for a headerless DIB, else 14.
int64_t BitmapHeaderStart(const StoredHeader &header);

// "info header, 40 bytes", "core header, 12 bytes", ...
std::string HeaderKindText(const StoredHeader &header);
// A mask in hexadecimal at the width of the file's pixels: "0x07E0", "0xFF000000".
std::string MaskText(uint32_t mask, uint16_t bitCount);
// "BI_RLE8 (1)", ...
std::string CompressionText(uint32_t compression);
