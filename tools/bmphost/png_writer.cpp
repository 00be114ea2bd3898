/*
 * Encodes 8-bit RGB rows into a PNG stream as they arrive. The constructor writes the signature,
 * the header and, if a resolution is given, the physical-size chunk; writeRow then filters a row
 * against the one before it and feeds the cheapest form to zlib. Compressed bytes gather in
 * output_, which becomes an IDAT chunk when it is full or the stream ends. writeRow must be called
 * once for each of the height rows, as they are not counted here, and finish comes last. The
 * destructor only frees zlib's state; file_ stays open.
 */
#include "png_writer.h"

#include "failure.h"
#include "png_file.h"
#include "system.h"

#include <cstdlib>
#include <cstring>

namespace {

const size_t ChunkDataBytes = 1 << 16;
const size_t FilterTypes = 5;
const size_t BytesPerPixel = 3;

// Big-endian, as PNG stores its integers: 768 becomes 0, 0, 3, 0.
void putU32(uint8_t *bytes, uint32_t value)
{
    bytes[0] = static_cast<uint8_t>(value >> 24);
    bytes[1] = static_cast<uint8_t>(value >> 16);
    bytes[2] = static_cast<uint8_t>(value >> 8);
    bytes[3] = static_cast<uint8_t>(value);
}

uint8_t paeth(int left, int up, int upLeft)
{
    // For left 10, up 20 and upLeft 12 the estimate is 18, the distances are 8, 2 and 6, and up is
    // chosen. Ties go to left, then up; a decoder repeats this choice, so the order cannot change.
    int estimate = left + up - upLeft;
    int toLeft = std::abs(estimate - left), toUp = std::abs(estimate - up), toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft)
        return static_cast<uint8_t>(left);
    return static_cast<uint8_t>(toUp <= toUpLeft ? up : upLeft);
}

// The usual measure of how well a filtered row will compress: the sum of its bytes taken as
// signed values, smaller being better.
uint64_t filteredCost(const uint8_t *bytes, size_t count)
{
    // A byte of 255 counts as -1 and costs 1; 128 costs the most, 128.
    uint64_t cost = 0;
    for (size_t i = 0; i < count; ++i)
        cost += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
    return cost;
}

} // namespace

PngWriter::PngWriter(FILE *file, const std::string &path, int32_t width, int32_t height,
                     const Resolution &resolution)
    : file_(file), path_(path), rowBytes_(static_cast<size_t>(width) * BytesPerPixel)
{
    if (width <= 0 || height <= 0)
        throw Failure(path, "image without pixels for the PNG writer");
    previous_.assign(rowBytes_, 0);
    filtered_.resize(FilterTypes * (rowBytes_ + 1));
    output_.resize(ChunkDataBytes);
    if (deflateInit(&zlib_, Z_DEFAULT_COMPRESSION) != Z_OK)
        throw Failure(path, "out of memory for the PNG writer");
    zlibReady_ = true;
    zlib_.next_out = output_.data();
    zlib_.avail_out = static_cast<uInt>(output_.size());

    if (std::fwrite(PngSignature, 1, sizeof PngSignature, file_) != sizeof PngSignature)
        throw Failure(path_, systemErrorText());
    uint8_t header[13] = {};
    putU32(header, static_cast<uint32_t>(width));
    putU32(header + 4, static_cast<uint32_t>(height));
    header[8] = 8; // bits per sample
    header[9] = 2; // red, green, blue
    writeChunk("IHDR", header, sizeof header);
    if (resolution.given()) {
        uint8_t physical[9] = {};
        putU32(physical, pixelsPerMetreFromDpi(resolution.xDpi));
        putU32(physical + 4, pixelsPerMetreFromDpi(resolution.yDpi));
        physical[8] = 1; // the metre
        writeChunk("pHYs", physical, sizeof physical);
    }
}

PngWriter::~PngWriter()
{
    if (zlibReady_)
        deflateEnd(&zlib_);
}

void PngWriter::writeRow(const uint8_t *rgb)
{
    filterRow(rgb);
    // Only now, since filterRow still needs the row above.
    std::memcpy(previous_.data(), rgb, rowBytes_);
}

// Each of the five filter types is tried and the cheapest kept.
void PngWriter::filterRow(const uint8_t *rgb)
{
    const size_t stride = rowBytes_ + 1;
    const uint8_t *up = previous_.data();
    for (size_t type = 0; type < FilterTypes; ++type) {
        uint8_t *out = filtered_.data() + type * stride;
        out[0] = static_cast<uint8_t>(type);
        for (size_t i = 0; i < rowBytes_; ++i) {
            int left = i >= BytesPerPixel ? rgb[i - BytesPerPixel] : 0;
            int upLeft = i >= BytesPerPixel ? up[i - BytesPerPixel] : 0;
            int predicted = type == 0 ? 0 : type == 1 ? left : type == 2 ? up[i] : type == 3 ? (left + up[i]) / 2
                                                                                             : paeth(left, up[i], upLeft);
            // The subtraction wraps modulo 256, which a decoder's addition undoes: 5 predicted as
            // 10 is stored as 251. Predictions come from the unfiltered bytes.
            out[i + 1] = static_cast<uint8_t>(rgb[i] - predicted);
        }
    }
    size_t best = 0;
    uint64_t bestCost = UINT64_MAX;
    for (size_t type = 0; type < FilterTypes; ++type) {
        uint64_t cost = filteredCost(filtered_.data() + type * stride + 1, rowBytes_);
        // Strictly less, so the lowest type number wins a tie.
        if (cost < bestCost) {
            best = type;
            bestCost = cost;
        }
    }
    // zlib reads straight from filtered_, which the next row overwrites; deflateInto returns only
    // once all of this row is consumed.
    zlib_.next_in = filtered_.data() + best * stride;
    zlib_.avail_in = static_cast<uInt>(stride);
    deflateInto(Z_NO_FLUSH);
}

void PngWriter::deflateInto(int flush)
{
    for (;;) {
        int result = deflate(&zlib_, flush);
        if (result == Z_STREAM_ERROR)
            throw Failure(path_, "the PNG writer's compressor failed");
        if (zlib_.avail_out == 0 || result == Z_STREAM_END) {
            writeChunk("IDAT", output_.data(), output_.size() - zlib_.avail_out);
            zlib_.next_out = output_.data();
            zlib_.avail_out = static_cast<uInt>(output_.size());
        }
        // Without a flush, compressed bytes may stay in output_ or inside zlib for a later call.
        // With Z_FINISH the loop runs until zlib reports the end of the stream.
        if (result == Z_STREAM_END || (flush == Z_NO_FLUSH && zlib_.avail_in == 0))
            return;
    }
}

void PngWriter::finish()
{
    deflateInto(Z_FINISH);
    writeChunk("IEND", nullptr, 0);
}

void PngWriter::writeChunk(const char *type, const uint8_t *data, size_t length)
{
    uint8_t head[8];
    putU32(head, static_cast<uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    // The checksum covers type and data but not the length. Given a null pointer, crc32 returns
    // its starting value, which would lose the type already summed for IEND.
    if (length != 0)
        crc = crc32(crc, data, static_cast<uInt>(length));
    uint8_t tail[4];
    putU32(tail, static_cast<uint32_t>(crc));
    if (std::fwrite(head, 1, sizeof head, file_) != sizeof head ||
        (length != 0 && std::fwrite(data, 1, length, file_) != length) ||
        std::fwrite(tail, 1, sizeof tail, file_) != sizeof tail)
        throw Failure(path_, systemErrorText());
}
