#include "bitmap_reader.h"

#include "console.h"
#include "failure.h"
#include "resolution.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace {

// Rows per ReadRows call, and a bound on the band of rows held at once.
const uint32_t RowsPerCall = 64;
const size_t BandBytesLimit = 8 << 20;

int32_t BMP_STDCALL takeResolution(int32_t id, int32_t size, const int32_t *value, void *userData)
{
    Resolution &resolution = *static_cast<Resolution *>(userData);
    if (size == sizeof(int32_t) && id == PropertyXResolution)
        resolution.xDpi = *value;
    if (size == sizeof(int32_t) && id == PropertyYResolution)
        resolution.yDpi = *value;
    return 1;
}

// Bytes per row as the file stores them, padded to whole 32-bit words.
uint64_t storedRowBytes(uint16_t bitCount, int32_t width)
{
    return (static_cast<uint64_t>(bitCount) * static_cast<uint64_t>(width) + 31) / 32 * 4;
}

// Bits per channel, red, green, blue: from the masks of a bit-field file, 5 for the 16-bit
// default; 8 stands for every channel the plug-in hands on unchanged.
std::array<int, 3> channelBits(const StoredHeader &header)
{
    if (header.bitCount == 16 && header.compression == BiRgb)
        return {5, 5, 5};
    if ((header.bitCount == 16 || header.bitCount == 32) && header.compression == BiBitfields &&
        header.headerSize > CoreHeaderSize)
        return {std::popcount(header.masks[0]), std::popcount(header.masks[1]), std::popcount(header.masks[2])};
    return {8, 8, 8};
}

// The plug-in hands on an n-bit channel value c as c * 2^(8 - n); this maps it to
// c * 255 / (2^n - 1), rounded, so that the largest code is 255.
std::array<uint8_t, 256> fullRangeTable(int bits)
{
    std::array<uint8_t, 256> table;
    for (uint32_t value = 0; value < 256; ++value) {
        if (bits <= 0 || bits >= 8) {
            table[value] = static_cast<uint8_t>(value);
            continue;
        }
        const uint32_t code = value >> (8 - bits), largest = (1u << bits) - 1;
        table[value] = static_cast<uint8_t>((code * 510 + largest) / (2 * largest));
    }
    return table;
}

// Delivered blue, green, red to red, green, blue of the full range.
class RgbRows {
public:
    explicit RgbRows(const StoredHeader &header)
    {
        std::array<int, 3> bits = channelBits(header);
        for (int channel = 0; channel < 3; ++channel)
            tables_[channel] = fullRangeTable(bits[channel]);
    }
    void convert(const uint8_t *bgr, uint8_t *rgb, int32_t width) const
    {
        for (int32_t x = 0; x < width; ++x, bgr += 3, rgb += 3) {
            rgb[0] = tables_[0][bgr[2]];
            rgb[1] = tables_[1][bgr[1]];
            rgb[2] = tables_[2][bgr[0]];
        }
    }

private:
    std::array<std::array<uint8_t, 256>, 3> tables_;
};

uint64_t countBeyond(const uint8_t *indices, int32_t width, int32_t entries)
{
    uint64_t count = 0;
    for (int32_t x = 0; x < width; ++x)
        count += indices[x] >= entries;
    return count;
}

// The pixel data is served through `reads` for as long as this lives.
class PixelDataServed {
public:
    PixelDataServed(FileStream &stream, PixelDataReads &reads) : stream_(stream) { stream_.pixelData = &reads; }
    ~PixelDataServed() { stream_.pixelData = nullptr; }
    PixelDataServed(const PixelDataServed &) = delete;
    PixelDataServed &operator=(const PixelDataServed &) = delete;

private:
    FileStream &stream_;
};

std::string rowsText(uint32_t rows)
{
    return rows == 1 ? "the last row is missing and comes" : "the last " + std::to_string(rows) + " rows are missing and come";
}

} // namespace

PixelKind deliveredPixelKind(const ImageInfo &info)
{
    if (info.colorType == ColorIndexed)
        return PixelKind::Indexed;
    // A run-length encoded file deeper than 8 bits decodes to indices without a palette.
    if (info.isCompressed)
        return PixelKind::Grey;
    return PixelKind::Rgb;
}

BitmapFile::BitmapFile(const PluginLibrary &library, const std::string &path)
    : path_(path), file_(openInputFile(path)), stream_(fileStreamOver(file_.get()))
{
    storedHeader_ = readStoredHeader(file_.get());
    codec_.emplace(library, stream_, CodecDirection::Read, path_);
}

void BitmapFile::readHeader()
{
    const PlugTable &call = codec_->call();
    info_.size = sizeof info_;
    if (!call.ReadHeader(codec_->instance(), &info_))
        throw Failure(path_, codec_->statusText());
    readParams_.size = sizeof readParams_;
    call.GetReadParams(codec_->instance(), &readParams_);
    Resolution resolution;
    call.EnumProperties(codec_->instance(), takeResolution, &resolution);
    xDpi_ = resolution.xDpi;
    yDpi_ = resolution.yDpi;
    const int32_t entries = std::clamp(info_.paletteCount, 0, 256);
    std::copy(std::begin(info_.palette), std::begin(info_.palette) + entries, palette_.begin());
}

PixelKind BitmapFile::pixelKind() const
{
    return deliveredPixelKind(info_);
}

void BitmapFile::readRowsInto(uint8_t *band, uint32_t count, uint32_t pitch)
{
    if (codec_->call().ReadRows(codec_->instance(), count, &band, pitch) != count)
        throw Failure(path_, codec_->statusText());
}

void BitmapFile::readRows(const RowSink &sink)
{
    const PixelKind kind = pixelKind();
    const int32_t width = info_.width;
    const int32_t entries = std::clamp(info_.paletteCount, 0, 256);
    const RgbRows rgbRows(storedHeader_);
    std::vector<uint8_t> rgb(kind == PixelKind::Rgb ? static_cast<size_t>(width) * 3 : 0);
    // Every delivered row passes here, in image order.
    auto deliver = [&](int32_t y, const uint8_t *row) {
        if (kind == PixelKind::Indexed)
            damage_.pixelsBeyondPalette += countBeyond(row, width, entries);
        if (kind == PixelKind::Rgb) {
            rgbRows.convert(row, rgb.data(), width);
            row = rgb.data();
        }
        sink(y, row);
    };
    if (info_.isCompressed) {
        PixelDataReads reads;
        reads.runLength = true;
        PixelDataServed served(stream_, reads);
        readRunLengthRows(reads, deliver);
    } else {
        readStoredRows(deliver);
    }
    reportDamage();
}

// Uncompressed rows, bottom-up files served last row first, so that every file's rows arrive
// top row first.
void BitmapFile::readStoredRows(const RowSink &deliver)
{
    const uint32_t height = static_cast<uint32_t>(info_.height);
    PixelDataReads reads;
    reads.reversed = readParams_.rowOrder != RowOrderTopDown;
    reads.start = filePosition(file_.get());
    reads.stride = storedRowBytes(storedHeader_.bitCount, info_.width);
    reads.rows = height;
    if (reads.start < 0 || reads.stride == 0)
        throw Failure(path_, "cannot find the pixel data in the file");
    PixelDataServed served(stream_, reads);

    const uint32_t pitch = ReadRowPitch(&info_);
    const uint32_t bandRows = static_cast<uint32_t>(std::clamp<size_t>(BandBytesLimit / pitch, 1, RowsPerCall));
    std::vector<uint8_t> band(static_cast<size_t>(ReadStripBytes(&info_, pitch, bandRows)));
    for (uint32_t y = 0; y < height;) {
        uint32_t count = std::min(bandRows, height - y);
        readRowsInto(band.data(), count, pitch);
        for (uint32_t i = 0; i < count; ++i, ++y)
            deliver(static_cast<int32_t>(y), band.data() + static_cast<size_t>(i) * pitch);
    }
    damage_.missingRows = reads.shortRows;
}

// One row a call, so that the row during which the data ran out is known. A bottom-up file's
// rows are held until the top one has arrived.
void BitmapFile::readRunLengthRows(PixelDataReads &reads, const RowSink &deliver)
{
    const uint32_t height = static_cast<uint32_t>(info_.height);
    const bool bottomUp = readParams_.rowOrder != RowOrderTopDown;
    const size_t width = static_cast<size_t>(info_.width);
    std::vector<uint8_t> row(ReadRowPitch(&info_));
    std::vector<uint8_t> held(bottomUp ? imageBytes(info_.width, info_.height, 1, path_) : 0);
    for (uint32_t fileRow = 0; fileRow < height; ++fileRow) {
        readRowsInto(row.data(), 1, static_cast<uint32_t>(row.size()));
        if (reads.ranDry && damage_.missingRows == 0)
            damage_.missingRows = height - fileRow;
        if (bottomUp)
            std::memcpy(held.data() + (height - 1 - fileRow) * width, row.data(), width);
        else
            deliver(static_cast<int32_t>(fileRow), row.data());
    }
    for (uint32_t y = 0; bottomUp && y < height; ++y)
        deliver(static_cast<int32_t>(y), held.data() + y * width);
}

void BitmapFile::reportDamage() const
{
    const bool indices = pixelKind() != PixelKind::Rgb;
    if (damage_.missingRows != 0)
        reportWarning(path_ + ": truncated: " + rowsText(damage_.missingRows) +
                      (indices ? " out as index 0" : " out black"));
    if (damage_.pixelsBeyondPalette != 0)
        reportWarning(path_ + ": " + std::to_string(damage_.pixelsBeyondPalette) +
                      (damage_.pixelsBeyondPalette == 1 ? " pixel has a palette index" : " pixels have palette indices") +
                      " beyond the " + std::to_string(info_.paletteCount) + " palette entries and come out black");
}

Image BitmapFile::readImage()
{
    Image image;
    image.width = info_.width;
    image.height = info_.height;
    image.kind = pixelKind();
    image.pixels.resize(imageBytes(image.width, image.height, image.bytesPerPixel(), path_));
    if (image.kind == PixelKind::Indexed) {
        image.palette = palette_;
        image.paletteCount = info_.paletteCount;
    }
    image.xDpi = xDpi_;
    image.yDpi = yDpi_;
    readRows([&](int32_t y, const uint8_t *row) { std::memcpy(image.row(y), row, image.rowBytes()); });
    return image;
}
