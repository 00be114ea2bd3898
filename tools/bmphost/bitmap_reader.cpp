#include "bitmap_reader.h"

#include "failure.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Rows per ReadRows call, and a bound on the band of rows held at once.
const uint32_t RowsPerCall = 64;
const size_t BandBytesLimit = 8 << 20;

struct Resolution {
    int32_t x = 0;
    int32_t y = 0;
};

int32_t BMP_STDCALL takeResolution(int32_t id, int32_t size, const int32_t *value, void *userData)
{
    Resolution &resolution = *static_cast<Resolution *>(userData);
    if (size == sizeof(int32_t) && id == PropertyXResolution)
        resolution.x = *value;
    if (size == sizeof(int32_t) && id == PropertyYResolution)
        resolution.y = *value;
    return 1;
}

// Masked 16- and 32-bit rows are converted three bytes per pixel, and each row of a call
// starts where the previous one's pixels end: a pitch that is a multiple of 3 keeps rows
// exactly `pitch` apart on every path.
uint32_t bandPitch(const ReadParams &params)
{
    uint32_t rowSize = static_cast<uint32_t>(params.rowSize);
    return (rowSize + 2) / 3 * 3;
}

void copyDeliveredRow(const uint8_t *delivered, Image &image, int32_t y)
{
    uint8_t *row = image.row(y);
    if (image.kind != PixelKind::Rgb) {
        std::memcpy(row, delivered, image.rowBytes());
        return;
    }
    for (int32_t x = 0; x < image.width; ++x) {
        // The plug-in delivers blue, green, red.
        row[3 * x] = delivered[3 * x + 2];
        row[3 * x + 1] = delivered[3 * x + 1];
        row[3 * x + 2] = delivered[3 * x];
    }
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
    xDpi_ = resolution.x;
    yDpi_ = resolution.y;
}

Image BitmapFile::readImage()
{
    Image image;
    image.width = info_.width;
    image.height = info_.height;
    image.kind = deliveredPixelKind(info_);
    image.pixels.resize(imageBytes(image.width, image.height, image.bytesPerPixel(), path_));
    if (image.kind == PixelKind::Indexed) {
        std::copy(std::begin(info_.palette), std::end(info_.palette), image.palette.begin());
        image.paletteCount = info_.paletteCount;
    }
    image.xDpi = xDpi_;
    image.yDpi = yDpi_;

    const uint32_t pitch = bandPitch(readParams_);
    const uint32_t bandRows = static_cast<uint32_t>(std::clamp<size_t>(BandBytesLimit / pitch, 1, RowsPerCall));
    std::vector<uint8_t> band(static_cast<size_t>(bandRows) * pitch);
    const bool bottomUp = readParams_.rowOrder != RowOrderTopDown;
    const uint32_t height = static_cast<uint32_t>(image.height);
    for (uint32_t fileRow = 0; fileRow < height;) {
        uint32_t count = std::min(bandRows, height - fileRow);
        uint8_t *first = band.data();
        if (codec_->call().ReadRows(codec_->instance(), count, &first, pitch) != count)
            throw Failure(path_, codec_->statusText());
        for (uint32_t i = 0; i < count; ++i, ++fileRow) {
            int32_t y = static_cast<int32_t>(bottomUp ? height - 1 - fileRow : fileRow);
            copyDeliveredRow(band.data() + static_cast<size_t>(i) * pitch, image, y);
        }
    }
    return image;
}

Image readBitmapFile(const PluginLibrary &library, const std::string &path)
{
    BitmapFile bitmap(library, path);
    bitmap.readHeader();
    return bitmap.readImage();
}
