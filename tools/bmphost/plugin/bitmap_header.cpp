#include "plugin/bitmap_header.h"

#include <algorithm>
#include <cstdio>

namespace {

// A headerless DIB has no signature, so its leading size field is the first thing that tells it
// from other data.
bool IsKnownHeaderSize(uint32_t size)
{
    for (uint32_t known : {12u, 40u, 52u, 56u, 64u, 108u, 124u})
        if (size == known)
            return true;
    return false;
}

bool IsKnownBitCount(uint16_t bits)
{
    for (uint16_t known : {0, 1, 2, 4, 8, 16, 24, 32, 48, 64})
        if (bits == known)
            return true;
    return false;
}

// A headerless DIB holds its pixels right after its headers, masks and palette, and after the
// colour table a file of more than 8 bits a pixel may carry (which the plug-in does not read).
// `file` is described with a pixel offset of 0, so headersEnd counts every palette entry in use,
// those a palette of 2^depth entries only implies as well.
uint32_t DibPixelStart(const BmpStoredFile &file)
{
    // At 8 bits or fewer the palette is already within headersEnd. A 24-bit file with headersEnd
    // 54 and 10 colours used starts its pixels at 54 + 40 = 94. The sum is made in 64 bits and
    // capped, as colorsUsed can be any 32-bit value.
    const uint64_t colourTable = file.bitCount > 8 ? uint64_t{file.colorsUsed} * 4 : 0;
    return static_cast<uint32_t>(std::min<uint64_t>(file.headersEnd + colourTable, UINT32_MAX));
}

// A headerless DIB: a known header size, one plane, a bit count the format knows, and room in
// the file for what the header declares.
bool PassesDibChecks(const StoredHeader &header)
{
    const BmpStoredFile &file = header.file;
    return header.complete && IsKnownHeaderSize(file.headerSize) && file.planes == 1 &&
           IsKnownBitCount(file.bitCount) &&
           (header.fileBytes < 0 || DibPixelStart(file) - int64_t{BmpFileHeaderBytes} <= header.fileBytes);
}

uint32_t Little32(const uint8_t *bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The colour fields of the bitmap header at `header`, of which `count` bytes are there.
BitmapColourFields ColourFieldsOf(const uint8_t *header, size_t count, uint32_t headerSize)
{
    BitmapColourFields colour;
    if (headerSize < 108 || count < 108)
        return colour;
    colour.given = true;
    colour.type = Little32(header + 56);
    for (int i = 0; i < 9; ++i)
        colour.endpoints[i] = static_cast<int32_t>(Little32(header + 60 + 4 * i));
    for (int i = 0; i < 3; ++i)
        colour.gamma[i] = Little32(header + 96 + 4 * i);
    if (headerSize < 124 || count < 124)
        return colour;
    colour.intentGiven = true;
    colour.intent = Little32(header + 108);
    colour.profileOffset = Little32(header + 112);
    colour.profileSize = Little32(header + 116);
    return colour;
}

// A headerless DIB of 16 or 32 bits with BI_BITFIELDS behind a header that holds its masks
// may repeat them after the header, as the clipboard's version 4 and 5 bitmaps do: the 12 bytes
// there are the header's masks, and the file holds them and every row. Its pixels then start
// 12 bytes later.
bool RepeatsMasks(const StoredHeader &dib, const uint8_t *bytes, size_t count)
{
    const BmpStoredFile &file = dib.file;
    if (file.headerSize <= 40 || file.compression != BI_BITFIELDS || (file.bitCount != 16 && file.bitCount != 32) ||
        count < file.headerSize + 12u)
        return false;
    for (int i = 0; i < 3; ++i)
        if (Little32(bytes + file.headerSize + 4 * i) != file.masks[i])
            return false;
    const uint64_t rows = BmpFileStride(file.bitCount, file.width) * uint64_t{file.height};
    return dib.fileBytes < 0 || uint64_t{file.headerSize} + 12 + uint64_t{file.colorsUsed} * 4 + rows <=
                                    static_cast<uint64_t>(dib.fileBytes);
}

// `dib` described behind `fileHeader`: the file as the plug-in is served it.
bool DescribeFramed(const std::array<uint8_t, BmpFileHeaderBytes> &fileHeader, const uint8_t *dib, size_t count,
                    BmpStoredFile &file)
{
    std::array<uint8_t, BmpStoredFileBytes> framed = {};
    std::copy(fileHeader.begin(), fileHeader.end(), framed.begin());
    const size_t taken = std::min<size_t>(count, framed.size() - BmpFileHeaderBytes);
    std::copy(dib, dib + taken, framed.begin() + BmpFileHeaderBytes);
    return BmpDescribeStoredFile(framed.data(), BmpFileHeaderBytes + taken, &file) == BmpStoredWhole;
}

// The stored values a cause of refusal concerns, as they read in the file.
std::string RefusalDetails(int32_t cause, const StoredHeader &header)
{
    const BmpStoredFile &file = header.file;
    const std::string code = "compression " + std::to_string(file.compression);
    const std::string bits = std::to_string(file.bitCount) + " bits";
    switch (cause) {
    case BmpRefusedHeaderCut:
        return header.fileBytes < 0 ? "" : "a file of " + std::to_string(header.fileBytes) + " bytes";
    case BmpRefusedJpeg:
    case BmpRefusedPng:
    case BmpRefusedRle24:
    case BmpRefusedHuffman1D:
    case BmpRefusedCompression:
        return code;
    case BmpRefusedDepth:
        // A header size below 12 makes a core header, whose bit count lies elsewhere.
        if (file.headerKind == BmpHeaderCore && file.headerSize != 12)
            return std::to_string(file.bitCount) + ", in a header of " + std::to_string(file.headerSize) +
                   " bytes, read as a 12-byte core header";
        return std::to_string(file.bitCount);
    case BmpRefusedCompressionForDepth:
        return code + " at " + bits;
    case BmpRefusedWidth:
        return "width " + std::to_string(file.width);
    case BmpRefusedRowSize:
        return "width " + std::to_string(file.width) + " at " + bits;
    case BmpRefusedPixelOffset:
        return "at " + std::to_string(file.pixelDataOffset);
    default:
        return "";
    }
}

} // namespace

StoredHeader StoredHeaderOf(const uint8_t *bytes, size_t count, int64_t fileBytes)
{
    StoredHeader header;
    header.fileBytes = fileBytes;
    header.bytesRead = count;
    const int described = BmpDescribeStoredFile(bytes, count, &header.file);
    if (described != BmpStoredNotBitmap) {
        header.bitmap = true;
        header.complete = described == BmpStoredWhole;
        if (count > BmpFileHeaderBytes)
            header.colour =
                ColourFieldsOf(bytes + BmpFileHeaderBytes, count - BmpFileHeaderBytes, header.file.headerSize);
        return header;
    }
    StoredHeader dib = header;
    dib.complete = DescribeFramed(FileHeaderFor(dib), bytes, count, dib.file);
    if (!PassesDibChecks(dib))
        return header;
    dib.bitmap = dib.headerless = true;
    const bool masksRepeated = RepeatsMasks(dib, bytes, count);
    dib.file.pixelOffset = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{DibPixelStart(dib.file)} + (masksRepeated ? 12 : 0), UINT32_MAX));
    DescribeFramed(FileHeaderFor(dib), bytes, count, dib.file);
    dib.colour = ColourFieldsOf(bytes, count, dib.file.headerSize);
    return dib;
}

StoredHeader ReadStoredHeader(InputFile &input)
{
    uint8_t bytes[kStoredHeaderBytes] = {};
    input.Seek(0);
    const size_t count = input.Read(bytes, sizeof bytes);
    input.Seek(0);
    return StoredHeaderOf(bytes, count, input.Size());
}

std::array<uint8_t, BmpFileHeaderBytes> FileHeaderFor(const StoredHeader &header)
{
    std::array<uint8_t, BmpFileHeaderBytes> bytes = {'B', 'M'};
    auto put32 = [&](size_t offset, uint64_t value) {
        const uint32_t field = value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
        for (size_t i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<uint8_t>(field >> (8 * i));
    };
    put32(2, static_cast<uint64_t>(header.fileBytes < 0 ? 0 : header.fileBytes) + BmpFileHeaderBytes);
    put32(10, header.file.pixelOffset);
    return bytes;
}

uint64_t StoredRowBytes(const StoredHeader &header)
{
    return BmpFileStride(header.file.bitCount, header.file.width);
}

bool IsRunLength(const StoredHeader &header)
{
    return header.file.compression == BI_RLE8 || header.file.compression == BI_RLE4;
}

std::string RefusalText(const StoredHeader &header)
{
    const int32_t cause = BmpRefusalOf(&header.file, header.complete ? BmpStoredWhole : BmpStoredCut);
    if (cause == BmpAccepted)
        return {};
    const std::string details = RefusalDetails(cause, header);
    return std::string(BmpRefusalText(cause)) + (details.empty() ? "" : " (" + details + ")");
}

int64_t BitmapHeaderStart(const StoredHeader &header)
{
    return header.headerless ? 0 : int64_t{BmpFileHeaderBytes};
}

std::string HeaderKindText(const StoredHeader &header)
{
    std::string bytes = std::to_string(header.file.headerSize) + " bytes";
    std::string kind;
    switch (header.file.headerSize) {
    case 12:
        kind = "core header, " + bytes;
        break;
    case 40:
        kind = "info header, " + bytes;
        break;
    case 52:
    case 56:
        kind = "info header with masks, " + bytes;
        break;
    case 64:
        kind = "OS/2 2.x header, " + bytes;
        break;
    case 108:
        kind = "version 4 header, " + bytes;
        break;
    case 124:
        kind = "version 5 header, " + bytes;
        break;
    // Headerless DIBs have passed IsKnownHeaderSize, whose sizes all have a case above, so from
    // StoredHeaderOf only files with their own file header get here.
    default:
        kind = "header of " + bytes;
    }
    return header.headerless ? "headerless DIB, " + kind : kind;
}

std::string MaskText(uint32_t mask, uint16_t bitCount)
{
    char text[16];
    std::snprintf(text, sizeof text, bitCount == 16 ? "0x%04X" : "0x%08X", static_cast<unsigned>(mask));
    return text;
}

std::string CompressionText(uint32_t compression)
{
    // Indexed by the compression code, so the order matters; 6 is the last with a name, and 7
    // gives "code 7".
    static const char *const names[] = {"BI_RGB",  "BI_RLE8", "BI_RLE4",          "BI_BITFIELDS",
                                        "BI_JPEG", "BI_PNG",  "BI_ALPHABITFIELDS"};
    std::string code = std::to_string(compression);
    if (compression < sizeof names / sizeof names[0])
        return std::string(names[compression]) + " (" + code + ")";
    return "code " + code;
}
