/*
 * Reads the front of a bitmap file into a StoredHeader and words its numbers for display.
 * readStoredHeader fills one zeroed buffer, takes the header size from it and lets that size pick
 * the core or the info layout. Offsets count from the start of the file, so they include the
 * 14-byte file header. A file too short for its header is no error: complete stays false and
 * unread bytes count as zero.
 */
#include "bmp_file_header.h"

namespace {

// File header (14), the 40 bytes of an info header and the three masks behind them.
const size_t HeaderBytes = 14 + 40 + 12;

uint16_t u16At(const unsigned char *bytes, size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

uint32_t u32At(const unsigned char *bytes, size_t offset)
{
    // The high half is widened before the shift, since 0x8000 << 16 would not fit a signed int.
    return static_cast<uint32_t>(u16At(bytes, offset)) | static_cast<uint32_t>(u16At(bytes, offset + 2)) << 16;
}

void takeCoreHeader(const unsigned char *bytes, size_t count, StoredHeader &header)
{
    header.complete = count >= 14 + CoreHeaderSize;
    header.height = u16At(bytes, 20);
    header.bitCount = u16At(bytes, 24);
    header.compression = BiRgb;
}

void takeInfoHeader(const unsigned char *bytes, size_t count, StoredHeader &header)
{
    header.complete = count >= 14 + InfoHeaderSize;
    header.height = static_cast<int32_t>(u32At(bytes, 22));
    header.bitCount = u16At(bytes, 28);
    header.compression = u32At(bytes, 30);
    // Read whatever the compression is; in a file without masks these bytes are other data, and
    // complete does not cover them.
    for (int channel = 0; channel < 3; ++channel)
        header.masks[channel] = u32At(bytes, 54 + 4 * channel);
}

} // namespace

StoredHeader readStoredHeader(FILE *file)
{
    unsigned char bytes[HeaderBytes] = {};
    std::fseek(file, 0, SEEK_SET);
    size_t count = std::fread(bytes, 1, sizeof bytes, file);
    std::clearerr(file);
    std::fseek(file, 0, SEEK_SET);

    StoredHeader header;
    header.headerSize = u32At(bytes, 14);
    // The size field ends at byte 18; without all of it no layout can be chosen.
    if (count < 18)
        return header;
    // Sizes below 12 also take the core layout, and 13 to 39 the info layout.
    if (header.headerSize <= CoreHeaderSize)
        takeCoreHeader(bytes, count, header);
    else
        takeInfoHeader(bytes, count, header);
    return header;
}

std::string headerKindText(uint32_t headerSize)
{
    std::string bytes = std::to_string(headerSize) + " bytes";
    switch (headerSize) {
    case 12:
        return "core header, " + bytes;
    case 40:
        return "info header, " + bytes;
    case 52:
    case 56:
        return "info header with masks, " + bytes;
    case 64:
        return "OS/2 2.x header, " + bytes;
    case 108:
        return "version 4 header, " + bytes;
    case 124:
        return "version 5 header, " + bytes;
    default:
        return "header of " + bytes;
    }
}

std::string compressionText(uint32_t compression)
{
    static const char *const names[] = {"BI_RGB", "BI_RLE8", "BI_RLE4", "BI_BITFIELDS",
                                        "BI_JPEG", "BI_PNG", "BI_ALPHABITFIELDS"};
    std::string code = std::to_string(compression);
    if (compression < sizeof names / sizeof names[0])
        return std::string(names[compression]) + " (" + code + ")";
    return "code " + code;
}
