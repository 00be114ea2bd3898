/*
 * Reads a PNG file in two stages. readPngHeader walks the chunks up to the first image data and
 * collects size, sample format and resolution; readPngPixels then has stb_image decode the file
 * and reduces the result to 8-bit grey or RGB. Before decoding, checkImageDataSize inflates the
 * image data with zlib and compares its size with what the header implies. The PngHeader ties the
 * stages together, so it must come from the same file.
 */
#include "png_file.h"

#include "failure.h"
#include "file_start.h"
#include "resolution.h"

#include <stb_image.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <zlib.h>

const unsigned char PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

namespace {

// PNG's upper limit, 2^31 - 1, for a chunk's length and for the width and height alike.
const uint32_t MaxChunkLength = 0x7FFFFFFF;

// PNG numbers are big-endian. Each byte is widened before its shift, since a byte of 128 or more
// shifted by 24 would overflow an int.
uint32_t u32At(const unsigned char *bytes)
{
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

bool readExactly(FILE *file, unsigned char *bytes, size_t count)
{
    return std::fread(bytes, 1, count, file) == count;
}

// In steps that fit a long, which has 32 bits on Windows.
bool skipBytes(FILE *file, uint64_t count)
{
    // Seeking past the end of a file can succeed, so true does not prove that the bytes exist; the
    // next read shows that.
    while (count > 0) {
        const uint64_t step = count < (1u << 30) ? count : (1u << 30);
        if (std::fseek(file, static_cast<long>(step), SEEK_CUR) != 0)
            return false;
        count -= step;
    }
    return true;
}

[[noreturn]] void malformed(const std::string &path, const std::string &what)
{
    throw Failure(path, "PNG file with " + what);
}

// `data` holds the 13 bytes of the header chunk.
void takeImageHeader(const unsigned char *data, PngHeader &header, const std::string &path)
{
    header.width = u32At(data);
    header.height = u32At(data + 4);
    header.bitDepth = data[8];
    header.colourType = data[9];
    header.interlaced = data[12] != 0;
    // The upper limit also keeps both values within the int32_t fields that imageFromSamples casts
    // them to.
    if (header.width == 0 || header.height == 0 || header.width > MaxChunkLength || header.height > MaxChunkLength)
        malformed(path, "a width and height outside 1 to 2147483647");
    bool depthFits = false;
    // Type 0 is grey, 2 RGB, 3 palette, 4 grey with alpha and 6 RGB with alpha. Palette indices
    // end at 8 bits, and the types with several channels start there.
    switch (header.colourType) {
    case 0:
        depthFits = header.bitDepth == 1 || header.bitDepth == 2 || header.bitDepth == 4 || header.bitDepth == 8 ||
                    header.bitDepth == 16;
        break;
    case 3:
        depthFits = header.bitDepth == 1 || header.bitDepth == 2 || header.bitDepth == 4 || header.bitDepth == 8;
        break;
    case 2:
    case 4:
    case 6:
        depthFits = header.bitDepth == 8 || header.bitDepth == 16;
        break;
    default:
        malformed(path, "colour type " + std::to_string(header.colourType));
    }
    if (!depthFits)
        malformed(path, std::to_string(header.bitDepth) + "-bit samples of colour type " +
                            std::to_string(header.colourType));
}

// Unit 1 is the metre; unit 0 gives only the pixels' aspect ratio, no resolution.
void takePhysicalSize(const unsigned char *data, PngHeader &header)
{
    if (data[8] != 1)
        return;
    header.xDpi = dpiFromPixelsPerMetre(u32At(data));
    header.yDpi = dpiFromPixelsPerMetre(u32At(data + 4));
    // One direction without a usable value drops both, so a header has either a full resolution or
    // none.
    if (header.xDpi == 0 || header.yDpi == 0)
        header.xDpi = header.yDpi = 0;
}

// A palette image counts as one channel because the file stores one index a pixel, even though the
// decoder expands it to colours.
size_t channelsOf(uint8_t colourType)
{
    return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
}

// Filtered bytes of a width x height image or interlace pass: a filter byte and the packed
// samples per row.
uint64_t filteredBytes(uint64_t width, uint64_t height, const PngHeader &header)
{
    // Without this, an interlace pass with no columns would still count a filter byte for each of
    // its rows.
    if (width == 0 || height == 0)
        return 0;
    // Adding 7 rounds the packed bits up to whole bytes. Three rows of ten 1-bit grey pixels need
    // 3 * (1 + (10 + 7) / 8) = 9 bytes.
    return height * (1 + (width * channelsOf(header.colourType) * header.bitDepth + 7) / 8);
}

// What the image data inflates to when it holds exactly the pixels the header declares.
uint64_t declaredImageDataBytes(const PngHeader &header)
{
    if (!header.interlaced)
        return filteredBytes(header.width, header.height, header);
    // Adam7: the seven passes' first column and row, and their steps.
    static const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    uint64_t bytes = 0;
    for (const int *pass : passes) {
        // Counts the columns from the pass's first one, rounded up. The second pass starts at
        // column 4 with step 8: width 5 gives (5 - 4 + 8 - 1) / 8 = 1 column, width 4 none. The
        // comparison comes first because the unsigned subtraction would wrap for a narrower image.
        uint64_t columns = header.width > static_cast<uint32_t>(pass[0]) ? (header.width - pass[0] + pass[2] - 1) / pass[2] : 0;
        uint64_t rows = header.height > static_cast<uint32_t>(pass[1]) ? (header.height - pass[1] + pass[3] - 1) / pass[3] : 0;
        bytes += filteredBytes(columns, rows, header);
    }
    return bytes;
}

// Inflates every image data chunk into a scratch buffer, counting, so that a small file whose
// data inflates without end (a decompression bomb), or whose chunks claim more bytes than the
// file holds, is refused before the decoder allocates buffers for them.
void checkImageDataSize(FILE *file, const PngHeader &header, const std::string &path)
{
    const uint64_t declared = declaredImageDataBytes(header);
    std::fseek(file, 0, SEEK_END);
    const long fileSize = std::ftell(file);
    z_stream zlib = {};
    if (inflateInit(&zlib) != Z_OK)
        throw Failure(path, "out of memory");
    // The output buffer is overwritten by each inflate call, as only the number of bytes matters,
    // so memory use does not grow with the image.
    std::vector<unsigned char> input(1 << 16), output(1 << 16);
    uint64_t inflated = 0;
    bool ended = false;
    std::fseek(file, sizeof PngSignature, SEEK_SET);
    unsigned char chunk[8];
    // Every chunk the decoder will take is checked, after the data's end as well.
    while (inflated <= declared && readExactly(file, chunk, sizeof chunk)) {
        uint64_t length = u32At(chunk);
        const long position = std::ftell(file);
        // The 4 is the checksum behind the data. A negative value means that ftell failed, and
        // then there is nothing to compare.
        if (fileSize >= 0 && position >= 0 && static_cast<uint64_t>(position) + length + 4 > static_cast<uint64_t>(fileSize)) {
            // malformed throws and a z_stream has no destructor, so zlib's state is freed first.
            inflateEnd(&zlib);
            malformed(path, "a chunk that runs past the end of the file");
        }
        if (std::memcmp(chunk + 4, "IDAT", 4) != 0) {
            // Other chunks are stepped over together with their checksum; IEND or a failed skip
            // ends the walk without a Failure.
            if (std::memcmp(chunk + 4, "IEND", 4) == 0 || !skipBytes(file, length + 4))
                break;
            continue;
        }
        // The decoder would copy such a chunk out of a buffer it has not made yet.
        if (length == 0 && zlib.total_in == 0) {
            inflateEnd(&zlib);
            malformed(path, "an empty first image data chunk");
        }
        // One zlib stream may be split over several chunks at any byte, so its state carries on
        // from chunk to chunk.
        while (length > 0 && !ended && inflated <= declared) {
            size_t count = std::fread(input.data(), 1, static_cast<size_t>(std::min<uint64_t>(length, input.size())), file);
            if (count == 0)
                break;
            length -= count;
            zlib.next_in = input.data();
            zlib.avail_in = static_cast<uInt>(count);
            // One input buffer can inflate to many output buffers. The limit is tested before each
            // call, so the count passes `declared` by at most one output buffer.
            while (zlib.avail_in > 0 && !ended && inflated <= declared) {
                zlib.next_out = output.data();
                zlib.avail_out = static_cast<uInt>(output.size());
                int result = inflate(&zlib, Z_NO_FLUSH);
                inflated += output.size() - zlib.avail_out;
                // Anything but Z_OK stops the inflating, the regular end of the stream and an
                // error alike; an error is not reported here.
                ended = result != Z_OK;
            }
        }
        // `length` is now what the loop left unread, so this lands on the next chunk.
        if (!skipBytes(file, length + 4))
            break;
    }
    inflateEnd(&zlib);
    // The walk may have run into the end of the file, so the stream's flags are cleared before it
    // is used again.
    std::clearerr(file);
    std::fseek(file, 0, SEEK_SET);
    // A single byte too many refuses the file; a smaller total passes this check.
    if (inflated > declared)
        malformed(path, "image data that inflates to more than the " + std::to_string(declared) +
                            " bytes its size needs");
}

// Lets a unique_ptr return stb_image's buffer, also when imageFromSamples throws.
struct StbFree {
    void operator()(void *pixels) const { stbi_image_free(pixels); }
};

// stb_image gives no reason for some failures, out of memory among them.
std::string stbFailureText()
{
    const char *reason = stbi_failure_reason();
    return reason != nullptr ? reason : "out of memory";
}

// Copies decoded samples into an Image without their alpha, noting only whether some pixel was not
// fully opaque. `maxSample` is the full value of a Sample, 255 or 65535.
template <typename Sample>
Image imageFromSamples(const Sample *source, int width, int height, int channels, uint32_t maxSample,
                       const PngHeader &header, const std::string &path)
{
    // The loop below counts pixels by the PngHeader, so with a different decoded size it could
    // read beyond the decoder's buffer.
    if (static_cast<uint32_t>(width) != header.width || static_cast<uint32_t>(height) != header.height)
        malformed(path, "a header the decoder reads differently");
    Image image;
    image.width = static_cast<int32_t>(header.width);
    image.height = static_cast<int32_t>(header.height);
    // One channel is grey, two are grey and alpha, three RGB, four RGB and alpha.
    image.kind = channels <= 2 ? PixelKind::Grey : PixelKind::Rgb;
    image.xDpi = header.xDpi;
    image.yDpi = header.yDpi;
    image.pixels.resize(imageBytes(image.width, image.height, image.bytesPerPixel(), path));
    const size_t colourChannels = image.bytesPerPixel();
    const bool hasAlpha = channels == 2 || channels == 4;
    uint8_t *target = image.pixels.data();
    const size_t pixelCount = image.pixels.size() / colourChannels;
    for (size_t i = 0; i < pixelCount; ++i, source += channels) {
        // 16-bit samples are scaled by 255 / 65535 and rounded to nearest: 128 gives 130815 /
        // 131070 = 0, 129 gives 131325 / 131070 = 1, and 65535 gives 255. The largest product
        // stays well within 32 bits.
        for (size_t c = 0; c < colourChannels; ++c)
            *target++ = sizeof(Sample) == 1 ? static_cast<uint8_t>(source[c])
                                            : static_cast<uint8_t>((source[c] * 510u + 65535u) / 131070u);
        // Alpha is the last channel of a pixel.
        if (hasAlpha && source[channels - 1] != maxSample)
            image.translucent = true;
    }
    return image;
}

} // namespace

bool hasPngSignature(FILE *file)
{
    unsigned char signature[sizeof PngSignature];
    return readFileStart(file, signature, sizeof signature) &&
           std::memcmp(signature, PngSignature, sizeof signature) == 0;
}

// Stops at the first image data chunk, so a resolution chunk after it has no effect. On success
// the file is back at its start.
PngHeader readPngHeader(FILE *file, const std::string &path)
{
    PngHeader header;
    unsigned char bytes[sizeof PngSignature];
    std::fseek(file, 0, SEEK_SET);
    if (!readExactly(file, bytes, sizeof bytes) || std::memcmp(bytes, PngSignature, sizeof bytes) != 0)
        throw Failure(path, "not a PNG file");
    bool first = true;
    for (;;) {
        unsigned char chunk[8];
        if (!readExactly(file, chunk, sizeof chunk))
            malformed(path, "no image data");
        const uint32_t length = u32At(chunk);
        const std::string type(reinterpret_cast<const char *>(chunk + 4), 4);
        if (length > MaxChunkLength)
            malformed(path, "a chunk longer than 2147483647 bytes");
        // One comparison covers both rules: the first chunk must be IHDR, and no later one may be.
        if (first != (type == "IHDR"))
            malformed(path, first ? "no header chunk first" : "a second header chunk");
        if (type == "IDAT")
            break;
        unsigned char data[13];
        // Only these two lengths are read, so the data fits the 13-byte buffer. A pHYs chunk of
        // another length is skipped like an unknown chunk.
        const bool wanted = (type == "IHDR" && length == 13) || (type == "pHYs" && length == 9);
        if (first && !wanted)
            malformed(path, "a header chunk of " + std::to_string(length) + " bytes");
        if (wanted && !readExactly(file, data, length))
            malformed(path, "no image data");
        if (type == "IHDR")
            takeImageHeader(data, header, path);
        else if (wanted)
            takePhysicalSize(data, header);
        // The data not taken and the checksum.
        if (!skipBytes(file, wanted ? 4 : uint64_t{length} + 4))
            malformed(path, "no image data");
        first = false;
    }
    std::clearerr(file);
    std::fseek(file, 0, SEEK_SET);
    return header;
}

Image readPngPixels(FILE *file, const PngHeader &header, const std::string &path)
{
    checkImageDataSize(file, header, path);
    int width = 0, height = 0, channels = 0;
    std::fseek(file, 0, SEEK_SET);
    // stb_image's 8-bit loader would just drop the low byte. The 16-bit one leaves the rounding to
    // imageFromSamples and keeps an alpha of 65534 distinct from full.
    if (header.bitDepth == 16) {
        std::unique_ptr<stbi_us, StbFree> loaded(stbi_load_from_file_16(file, &width, &height, &channels, 0));
        if (!loaded)
            throw Failure(path, "cannot read the PNG file: " + stbFailureText());
        return imageFromSamples(loaded.get(), width, height, channels, 65535, header, path);
    }
    // The final 0 asks for the channels the picture has. Palettes and samples of fewer than 8 bits
    // arrive expanded to 8, so full alpha is 255 for them too.
    std::unique_ptr<stbi_uc, StbFree> loaded(stbi_load_from_file(file, &width, &height, &channels, 0));
    if (!loaded)
        throw Failure(path, "cannot read the PNG file: " + stbFailureText());
    return imageFromSamples(loaded.get(), width, height, channels, 255, header, path);
}
