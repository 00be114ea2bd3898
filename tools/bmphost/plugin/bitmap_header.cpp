#include "plugin/bitmap_header.h"

#include "bmpplug.h"

namespace {

uint16_t U16At(const uint8_t *bytes, size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

uint32_t U32At(const uint8_t *bytes, size_t offset)
{
    return static_cast<uint32_t>(U16At(bytes, offset)) | static_cast<uint32_t>(U16At(bytes, offset + 2)) << 16;
}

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

// The bitmap header at `at`, `count` bytes of the file read from offset 0.
void TakeHeader(const uint8_t *bytes, size_t count, size_t at, StoredHeader &header)
{
    header.headerSize = U32At(bytes, at);
    if (header.headerSize <= kCoreHeaderSize) {
        header.complete = count >= at + kCoreHeaderSize;
        header.width = U16At(bytes, at + 4);
        header.height = U16At(bytes, at + 6);
        header.planes = U16At(bytes, at + 8);
        header.bitCount = U16At(bytes, at + 10);
        return;
    }
    header.complete = count >= at + kInfoHeaderSize;
    header.width = static_cast<int32_t>(U32At(bytes, at + 4));
    header.height = static_cast<int32_t>(U32At(bytes, at + 8));
    header.planes = U16At(bytes, at + 12);
    header.bitCount = U16At(bytes, at + 14);
    header.compression = U32At(bytes, at + 16);
    header.coloursUsed = U32At(bytes, at + 32);
    for (int channel = 0; channel < 4; ++channel)
        header.masks[channel] = U32At(bytes, at + kInfoHeaderSize + 4 * channel);
    // The alpha mask is part of the header from 56 bytes on, or follows the three others.
    const bool bitFields = header.compression == kBiBitfields || header.compression == kBiAlphaBitfields;
    const bool alphaStored = header.headerSize >= 56 || header.compression == kBiAlphaBitfields;
    if (!bitFields)
        header.masks[0] = header.masks[1] = header.masks[2] = 0;
    if (!bitFields || !alphaStored)
        header.masks[3] = 0;
    header.alphaMask = header.masks[3] != 0;
}

// A headerless DIB: a known header size, one plane, a bit count the format knows, and room in
// the file for what the header declares.
bool PassesDibChecks(const StoredHeader &header)
{
    return header.complete && IsKnownHeaderSize(header.headerSize) && header.planes == 1 &&
           IsKnownBitCount(header.bitCount) &&
           (header.fileBytes < 0 || DeclaredPixelStart(header) - kFileHeaderSize <= header.fileBytes);
}

uint64_t PaletteEntries(const StoredHeader &header)
{
    const uint64_t most = header.bitCount <= 8 ? uint64_t{1} << header.bitCount : 0;
    if (header.headerSize <= kCoreHeaderSize)
        return most;
    if (header.bitCount <= 8)
        return header.coloursUsed == 0 || header.coloursUsed > most ? most : header.coloursUsed;
    return header.coloursUsed;
}
} // namespace

StoredHeader ReadStoredHeader(InputFile &input)
{
    uint8_t bytes[kStoredHeaderBytes] = {};
    input.Seek(0);
    const size_t count = input.Read(bytes, sizeof bytes);
    input.Seek(0);
    return StoredHeaderOf(bytes, count, input.Size());
}

StoredHeader StoredHeaderOf(const uint8_t *bytes, size_t count, int64_t fileBytes)
{
    StoredHeader header;
    header.fileBytes = fileBytes;
    if (count >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        header.bitmap = true;
        header.pixelOffset = U32At(bytes, 10);
        if (count >= kFileHeaderSize + 4)
            TakeHeader(bytes, count, kFileHeaderSize, header);
        return header;
    }
    if (count < 4)
        return header;
    StoredHeader dib = header;
    TakeHeader(bytes, count, 0, dib);
    if (!PassesDibChecks(dib))
        return header;
    dib.bitmap = dib.headerless = true;
    dib.pixelOffset = static_cast<uint32_t>(DeclaredPixelStart(dib));
    return dib;
}

int64_t DeclaredPixelStart(const StoredHeader &header)
{
    const bool core = header.headerSize <= kCoreHeaderSize;
    int64_t masks = 0;
    if (header.headerSize == kInfoHeaderSize && header.compression == kBiBitfields)
        masks = 12;
    if (header.headerSize == kInfoHeaderSize && header.compression == kBiAlphaBitfields)
        masks = 16;
    const int64_t palette = static_cast<int64_t>(PaletteEntries(header)) * (core ? 3 : 4);
    return kFileHeaderSize + static_cast<int64_t>(header.headerSize) + masks + palette;
}

std::array<uint8_t, kFileHeaderSize> FileHeaderFor(const StoredHeader &header)
{
    std::array<uint8_t, kFileHeaderSize> bytes = {'B', 'M'};
    auto put32 = [&](size_t offset, uint64_t value) {
        const uint32_t field = value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
        for (size_t i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<uint8_t>(field >> (8 * i));
    };
    put32(2, static_cast<uint64_t>(header.fileBytes < 0 ? 0 : header.fileBytes) + kFileHeaderSize);
    put32(10, header.pixelOffset);
    return bytes;
}

uint64_t StoredRowBytes(const StoredHeader &header)
{
    return BmpFileStride(header.bitCount, header.width);
}

bool IsRunLength(const StoredHeader &header)
{
    return header.headerSize > kCoreHeaderSize && (header.compression == kBiRle8 || header.compression == kBiRle4);
}

bool HasMasks(const StoredHeader &header)
{
    return header.masks[0] != 0 || header.masks[1] != 0 || header.masks[2] != 0;
}

std::string RefusalReason(const StoredHeader &header)
{
    if (!header.complete)
        return "the header is cut short";
    const std::string bits = std::to_string(header.bitCount) + "-bit pixels";
    if (header.compression == 4)
        return "JPEG data inside (compression 4)";
    if (header.compression == 5)
        return "PNG data inside (compression 5)";
    if (header.compression > kBiBitfields)
        return "compression " + std::to_string(header.compression);
    if (header.bitCount == 2 || header.bitCount == 48 || header.bitCount == 64)
        return bits;
    if (!IsKnownBitCount(header.bitCount) || header.bitCount == 0)
        return "a bit count of " + std::to_string(header.bitCount);
    if (IsRunLength(header) && (header.bitCount == 16 || header.bitCount == 32))
        return "run-length encoding on " + bits;
    if (header.width <= 0)
        return "a width of " + std::to_string(header.width);
    if (header.height == INT32_MIN)
        return "a height of " + std::to_string(header.height);
    if (BmpFileStride(32, header.width) > INT32_MAX)
        return "a width of " + std::to_string(header.width) + ", too wide for 32-bit row sizes";
    if (header.pixelOffset > INT32_MAX)
        return "pixel data at offset " + std::to_string(header.pixelOffset) + ", beyond 2 GB";
    return {};
}

std::string HeaderKindText(const StoredHeader &header)
{
    std::string bytes = std::to_string(header.headerSize) + " bytes";
    std::string kind;
    switch (header.headerSize) {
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
    default:
        kind = "header of " + bytes;
    }
    return header.headerless ? "headerless DIB, " + kind : kind;
}

std::string CompressionText(uint32_t compression)
{
    static const char *const names[] = {"BI_RGB",  "BI_RLE8", "BI_RLE4",          "BI_BITFIELDS",
                                        "BI_JPEG", "BI_PNG",  "BI_ALPHABITFIELDS"};
    std::string code = std::to_string(compression);
    if (compression < sizeof names / sizeof names[0])
        return std::string(names[compression]) + " (" + code + ")";
    return "code " + code;
}
