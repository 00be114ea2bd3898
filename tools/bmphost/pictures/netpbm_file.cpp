#include "pictures/netpbm_file.h"

#include <vector>

#include "system/failure.h"

namespace {

bool IsSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(int c)
{
    return c >= '0' && c <= '9';
}

// The next character that is neither white space nor part of a comment ("#" to the end of the
// line), or EOF.
int NextVisible(InputFile &input)
{
    for (;;) {
        int c = input.Getc();
        if (c == '#') {
            while (c != '\n' && c != '\r' && c != EOF)
                c = input.Getc();
            continue;
        }
        if (!IsSpace(c))
            return c;
    }
}

// A decimal number of at most `limit`, or -1 when the file holds none there or a larger one.
// The character after the digits is consumed, as netpbm files separate numbers by one.
int64_t ReadNumber(InputFile &input, int64_t limit)
{
    int c = NextVisible(input);
    if (!IsDigit(c))
        return -1;
    int64_t value = 0;
    for (; IsDigit(c); c = input.Getc()) {
        value = value * 10 + (c - '0');
        if (value > limit)
            return -1;
    }
    if (c != EOF && !IsSpace(c))
        input.Ungetc(c);
    return value;
}

const char *KindName(char kind)
{
    return kind == '1' || kind == '4' ? "PBM" : kind == '2' || kind == '5' ? "PGM" : "PPM";
}

bool IsBitmapKind(char kind)
{
    return kind == '1' || kind == '4';
}

bool IsAscii(char kind)
{
    return kind <= '3';
}

size_t ChannelsOf(char kind)
{
    return kind == '3' || kind == '6' ? 3 : 1;
}

// A read that failed is reported as such; else the file is shorter than its header says.
[[noreturn]] void EndsEarly(const InputFile &input, const NetpbmHeader &header, const std::string &path)
{
    input.CheckReads();
    throw Failure(path, std::string(KindName(header.kind)) + " file ends before its " + std::to_string(header.height) +
                            " rows of " + std::to_string(header.width) + " pixels are complete");
}

[[noreturn]] void SampleTooLarge(uint32_t value, const NetpbmHeader &header, const std::string &path)
{
    throw Failure(path, "sample " + std::to_string(value) + " is above the file's maximum value " +
                            std::to_string(header.maxValue));
}

// Scaled values of every sample up to the maximum, which is at most 65535.
std::vector<uint8_t> ScaleTable(uint32_t maxValue)
{
    std::vector<uint8_t> table(maxValue + 1);
    for (uint32_t value = 0; value <= maxValue; ++value)
        table[value] = ScaledSample(value, maxValue);
    return table;
}

// P1: one character per pixel, "1" for black, white space between them optional.
void ReadAsciiBitmapRow(InputFile &input, const NetpbmHeader &header, uint8_t *row, const std::string &path)
{
    for (int32_t x = 0; x < header.width; ++x) {
        int c = NextVisible(input);
        if (c != '0' && c != '1')
            EndsEarly(input, header, path);
        row[x] = c == '1' ? 0 : 255;
    }
}

// P2, P3: decimal samples.
void ReadAsciiRow(InputFile &input, const NetpbmHeader &header, const std::vector<uint8_t> &scaled, uint8_t *row,
                  size_t samples, const std::string &path)
{
    for (size_t i = 0; i < samples; ++i) {
        int64_t value = ReadNumber(input, UINT32_MAX);
        if (value < 0)
            EndsEarly(input, header, path);
        if (value > header.maxValue)
            SampleTooLarge(static_cast<uint32_t>(value), header, path);
        row[i] = scaled[static_cast<size_t>(value)];
    }
}

// P4: eight pixels a byte, the first in the most significant bit, 1 for black.
void UnpackBitmapRow(const uint8_t *packed, int32_t width, uint8_t *row)
{
    for (int32_t x = 0; x < width; ++x)
        row[x] = (packed[x / 8] >> (7 - x % 8) & 1) ? 0 : 255;
}

// P5, P6: one byte a sample, or two (most significant first) when the maximum passes 255.
void ScaleBinaryRow(const uint8_t *stored, const NetpbmHeader &header, const std::vector<uint8_t> &scaled, uint8_t *row,
                    size_t samples, const std::string &path)
{
    const bool wide = header.maxValue > 255;
    for (size_t i = 0; i < samples; ++i) {
        uint32_t value = wide ? static_cast<uint32_t>(stored[2 * i] << 8 | stored[2 * i + 1]) : stored[i];
        if (value > header.maxValue)
            SampleTooLarge(value, header, path);
        row[i] = scaled[value];
    }
}

size_t StoredRowBytes(const NetpbmHeader &header, size_t samples)
{
    if (IsBitmapKind(header.kind))
        return (static_cast<size_t>(header.width) + 7) / 8;
    return samples * (header.maxValue > 255 ? 2 : 1);
}

} // namespace

uint8_t ScaledSample(uint32_t value, uint32_t maxValue)
{
    return static_cast<uint8_t>((value * 510 + maxValue) / (2 * maxValue));
}

bool HasNetpbmSignature(InputFile &input)
{
    input.Seek(0);
    const int p = input.Getc(), kind = input.Getc();
    input.Seek(0);
    return p == 'P' && kind >= '1' && kind <= '6';
}

NetpbmHeader ReadNetpbmHeader(InputFile &input, const std::string &path)
{
    NetpbmHeader header;
    input.Seek(0);
    if (input.Getc() != 'P')
        throw Failure(path, "not a netpbm file");
    int kind = input.Getc();
    if (kind < '1' || kind > '6')
        throw Failure(path, "not a netpbm file");
    header.kind = static_cast<char>(kind);
    int64_t width = ReadNumber(input, INT32_MAX);
    int64_t height = width < 0 ? -1 : ReadNumber(input, INT32_MAX);
    if (width <= 0 || height <= 0)
        throw Failure(path,
                      std::string(KindName(header.kind)) + " header without a width and height from 1 to 2147483647");
    header.width = static_cast<int32_t>(width);
    header.height = static_cast<int32_t>(height);
    if (!IsBitmapKind(header.kind)) {
        int64_t maxValue = ReadNumber(input, 65535);
        if (maxValue < 1)
            throw Failure(path, std::string(KindName(header.kind)) + " header without a maximum value from 1 to 65535");
        header.maxValue = static_cast<uint32_t>(maxValue);
    }
    return header;
}

Image ReadNetpbmPixels(InputFile &input, const NetpbmHeader &header, const std::string &path)
{
    Image image;
    image.width = header.width;
    image.height = header.height;
    image.kind = ChannelsOf(header.kind) == 3 ? PixelKind::Rgb : PixelKind::Grey;
    image.pixels.resize(ImageBytes(image.width, image.height, image.BytesPerPixel(), path));
    const size_t samples = image.RowBytes();
    const std::vector<uint8_t> scaled = ScaleTable(header.maxValue);
    std::vector<uint8_t> stored(IsAscii(header.kind) ? 0 : StoredRowBytes(header, samples));
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t *row = image.Row(y);
        if (header.kind == '1') {
            ReadAsciiBitmapRow(input, header, row, path);
            continue;
        }
        if (IsAscii(header.kind)) {
            ReadAsciiRow(input, header, scaled, row, samples, path);
            continue;
        }
        if (input.Read(stored.data(), stored.size()) != stored.size())
            EndsEarly(input, header, path);
        if (header.kind == '4')
            UnpackBitmapRow(stored.data(), header.width, row);
        else
            ScaleBinaryRow(stored.data(), header, scaled, row, samples, path);
    }
    return image;
}
