// What a bitmap file says about itself in its first bytes: the host reads them from its own
// file, for what the plug-in's records do not carry (header kind, stored depth, compression).
#ifndef BMPHOST_BMP_FILE_HEADER_H
#define BMPHOST_BMP_FILE_HEADER_H

#include <cstdint>
#include <cstdio>
#include <string>

enum : uint32_t {
    CoreHeaderSize = 12,
    InfoHeaderSize = 40,
    BiRgb = 0,
    BiRle8 = 1,
    BiRle4 = 2,
    BiBitfields = 3
};

struct StoredHeader {
    bool complete = false;     // all the fields below were in the file
    uint32_t headerSize = 0;   // biSize (bcSize)
    int32_t height = 0;        // as stored: negative for a top-down file
    uint16_t bitCount = 0;
    uint32_t compression = 0;  // BI_RGB for a core header, which has no such field
    uint32_t masks[3] = {};    // red, green, blue at offset 54, for BI_BITFIELDS files
};

// Reads the header bytes from the start of `file` and leaves the file position at 0.
StoredHeader readStoredHeader(FILE *file);

// "info header, 40 bytes", "core header, 12 bytes", ...
std::string headerKindText(uint32_t headerSize);
// "BI_RLE8 (1)", ...
std::string compressionText(uint32_t compression);

#endif
