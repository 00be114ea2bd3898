/*
 * Reads a bitmap through the codec plug-in while the host parses the stored header itself, so that
 * it can explain refusals and measure damage. Construction reads that header and opens a codec
 * instance over the file's stream. ReadHeader then fills the image records on which the size check
 * and the row reading depend. ReadRows takes a run-length or an uncompressed path, and both push
 * rows through one delivery step that counts bad indices and converts colours. Damage and alpha
 * findings gather in members along the way, and Warnings later turns them into text.
 */
#include "plugin/bitmap_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "pictures/resolution.h"
#include "plugin/row_server.h"
#include "system/failure.h"
#include "system/system.h"

namespace {

// Rows per ReadRows call, and a bound on the band of rows held at once.
const uint32_t kRowsPerCall = 64;
const size_t kBandBytesLimit = 8 << 20;

// Called back by EnumProperties, with the Resolution that ReadHeader passes as userData. The size
// is tested before the value is read as an int32_t, so a property of another size leaves its field
// as it was. The answer is 1 whatever the property.
int32_t BMP_STDCALL TakeResolution(int32_t id, int32_t size, const int32_t *value, void *userData)
{
    Resolution &resolution = *static_cast<Resolution *>(userData);
    if (size == sizeof(int32_t) && id == PropertyXResolution)
        resolution.xDpi = *value;
    if (size == sizeof(int32_t) && id == PropertyYResolution)
        resolution.yDpi = *value;
    return 1;
}

// Bits per channel, red, green, blue, from the masks of a 16- or 32-bit file (stored or
// implied); 8 stands for every channel the plug-in hands on unchanged.
std::array<int, 3> ChannelBits(const StoredHeader &header)
{
    const BmpStoredFile &file = header.file;
    // Counting set bits gives a channel's width wherever the mask lies: 0xF800, 0x07E0 and 0x001F
    // give 5, 6 and 5.
    if (file.bitCount == 16 || file.bitCount == 32)
        return {std::popcount(file.masks[0]), std::popcount(file.masks[1]), std::popcount(file.masks[2])};
    return {8, 8, 8};
}

// Delivered blue, green, red to red, green, blue of the full range.
class RgbRows {
public:
    explicit RgbRows(const StoredHeader &header)
    {
        // The tables stand in red, green, blue order while delivered pixels start with blue, so
        // Convert pairs tables_[0] with bgr[2].
        std::array<int, 3> bits = ChannelBits(header);
        for (int channel = 0; channel < 3; ++channel)
            tables_[channel] = FullRangeTable(bits[channel]);
    }
    void Convert(const uint8_t *bgr, uint8_t *rgb, int32_t width) const
    {
        for (int32_t x = 0; x < width; ++x, bgr += 3, rgb += 3) {
            rgb[0] = tables_[0][bgr[2]];
            rgb[1] = tables_[1][bgr[1]];
            rgb[2] = tables_[2][bgr[0]];
        }
    }
    void Convert(const uint8_t *bgr, const uint8_t *alpha, uint8_t *rgba, int32_t width) const
    {
        for (int32_t x = 0; x < width; ++x, bgr += 3, rgba += 4) {
            rgba[0] = tables_[0][bgr[2]];
            rgba[1] = tables_[1][bgr[1]];
            rgba[2] = tables_[2][bgr[0]];
            // Alpha goes through no table, so it must arrive already scaled to 0 to 255, one byte
            // a pixel.
            rgba[3] = alpha[x];
        }
    }

private:
    std::array<std::array<uint8_t, 256>, 3> tables_;
};

// With 256 entries no 8-bit index can count as beyond; with 0 entries every pixel does.
uint64_t CountBeyond(const uint8_t *indices, int32_t width, int32_t entries)
{
    uint64_t count = 0;
    for (int32_t x = 0; x < width; ++x)
        count += indices[x] >= entries;
    return count;
}

// The text stops at its verb, because Warnings appends how the rows come out.
std::string RowsText(uint32_t rows)
{
    return rows == 1 ? "the last row is missing and comes"
                     : "the last " + std::to_string(rows) + " rows are missing and come";
}

// Where the plug-in takes the pixel data from in the file itself.
int64_t PixelStartInFile(const StoredHeader &header)
{
    // A headerless file lacks the 14 bytes that the offset counts, so offset 54 means byte 40 of
    // the file itself. The signed type lets an offset below 14 go negative instead of wrapping.
    return static_cast<int64_t>(header.file.pixelDataOffset) - (header.headerless ? int64_t{BmpFileHeaderBytes} : 0);
}

} // namespace

PixelKind DeliveredPixelKind(const ImageInfo &info)
{
    // Tested before compression, so that a run-length file with a palette stays Indexed and only
    // one without becomes Grey.
    if (info.colorType == ColorIndexed)
        return PixelKind::Indexed;
    // A run-length encoded file deeper than 8 bits decodes to indices without a palette.
    if (info.isCompressed)
        return PixelKind::Grey;
    return PixelKind::Rgb;
}

BitmapFile::BitmapFile(const PluginLibrary &library, const std::string &path)
    : path_(path), file_(path), header_(ReadStoredHeader(file_))
{
    // Read errors are looked at before the header is judged, so that a failed read does not pass
    // for a file that is no bitmap.
    file_.CheckReads();
    if (!header_.bitmap)
        throw Failure(path_, "not a BMP file (no \"BM\" signature, nor a bitmap header)");
    // The plug-in makes no instance for fewer than the file header's 14 bytes, for which its
    // refusal rule has the cause.
    if (!header_.headerless && header_.bytesRead < BmpFileHeaderBytes)
        throw Failure(path_, RefusalText(header_));
    // The stream must be in place before the codec is built over it. codec_ is also declared after
    // stream_ and file_, so it is destroyed before them.
    stream_ = BitmapStreamOver(file_, header_);
    codec_.emplace(library, stream_, CodecDirection::Read, path_);
}

void BitmapFile::ReadHeader()
{
    const PlugTable &call = codec_->Call();
    info_.size = sizeof info_;
    const bool taken = call.ReadHeader(codec_->Instance(), &info_) != 0;
    file_.CheckReads();
    if (!taken) {
        // The header's own reason is added for an unsupported format alone; with another status
        // the message is just the plug-in's status text.
        const std::string reason = codec_->Status() == StatusUnsupportedFormat ? RefusalText(header_) : "";
        throw Failure(path_, (reason.empty() ? "" : reason + ": ") + codec_->StatusText());
    }
    params_.size = sizeof params_;
    call.GetReadParams(codec_->Instance(), &params_);
    Resolution resolution;
    call.EnumProperties(codec_->Instance(), TakeResolution, &resolution);
    xDpi_ = resolution.xDpi;
    yDpi_ = resolution.yDpi;
    // The count comes from the plug-in, so the clamp keeps the copy inside both 256-entry arrays.
    // Entries past it keep the zeros palette_ began with.
    const int32_t entries = std::clamp(info_.paletteCount, 0, 256);
    std::copy(std::begin(info_.palette), std::begin(info_.palette) + entries, palette_.begin());
}

PixelKind BitmapFile::Kind() const
{
    return DeliveredPixelKind(info_);
}

bool BitmapFile::HasAlphaMask() const
{
    const BmpStoredFile &file = header_.file;
    return (file.bitCount == 16 || file.bitCount == 32) && file.compression == BI_BITFIELDS && file.masks[3] != 0;
}

const BitmapColour &BitmapFile::Colour()
{
    if (!colour_)
        colour_ = ReadBitmapColour(file_, header_);
    return *colour_;
}

void BitmapFile::CheckSize(uint64_t maxPixels) const
{
    if (info_.width <= 0 || info_.height <= 0)
        throw Failure(path_,
                      "has no pixels (" + std::to_string(info_.width) + " x " + std::to_string(info_.height) + ")");
    // Both sides are known to be positive by now, so the casts keep their values and the product
    // of two 31-bit numbers fits in 64 bits.
    if (static_cast<uint64_t>(info_.width) * static_cast<uint64_t>(info_.height) <= maxPixels)
        return;
    std::string text = PixelLimitText(info_.width, info_.height, maxPixels);
    const uint64_t stride = StoredRowBytes(header_);
    const int64_t available = header_.fileBytes - PixelStartInFile(header_);
    // Adds how many rows the file can hold, where its size is known and its rows have a fixed
    // stride. With a stride of 300, a start of 54 and 30054 bytes, 30000 / 300 = 100 rows are
    // there, which is reported if the height is, say, 1000. A start past the end counts as 0
    // bytes.
    if (!IsRunLength(header_) && header_.fileBytes >= 0 && stride != 0 &&
        static_cast<uint64_t>(std::max<int64_t>(available, 0)) / stride < static_cast<uint64_t>(info_.height))
        text += "; its " + std::to_string(header_.fileBytes) + " bytes hold " +
                std::to_string(std::max<int64_t>(available, 0) / static_cast<int64_t>(stride)) + " of its " +
                CountText(static_cast<uint64_t>(info_.height), "row", "rows");
    throw Failure(path_, text);
}

void BitmapFile::ReadRowsInto(uint8_t *band, uint32_t count, uint32_t pitch)
{
    // One base pointer serves the whole band, its rows lying pitch bytes apart. Any count but the
    // one asked for is a failure.
    if (codec_->Call().ReadRows(codec_->Instance(), count, &band, pitch) != count)
        throw Failure(path_, codec_->StatusText());
}

void BitmapFile::ReadRows(const RowSink &sink, bool withAlpha)
{
    const PixelKind kind = Kind();
    // A request for alpha that the file cannot meet is dropped here, and the sink then gets three
    // bytes a pixel, or one for Indexed and Grey.
    withAlpha = withAlpha && kind == PixelKind::Rgb && HasAlphaMask();
    const int32_t width = info_.width;
    const int32_t entries = std::clamp(info_.paletteCount, 0, 256);
    const RgbRows rgbRows(header_);
    // One scratch row is reused for every delivery, so a sink must copy what it wants to keep.
    std::vector<uint8_t> rgb(kind == PixelKind::Rgb ? static_cast<size_t>(width) * (withAlpha ? 4 : 3) : 0);
    // Every delivered row passes here, in image order.
    auto deliver = [&](int32_t y, const uint8_t *row, const uint8_t *alpha) {
        if (kind == PixelKind::Indexed)
            damage_.pixelsBeyondPalette += CountBeyond(row, width, entries);
        if (kind == PixelKind::Rgb) {
            if (withAlpha)
                rgbRows.Convert(row, alpha, rgb.data(), width);
            else
                rgbRows.Convert(row, rgb.data(), width);
            row = rgb.data();
        }
        return sink(y, row);
    };
    // Set ahead of the checks below, so that Warnings considers the damage even after a read that
    // broke off.
    rowsRead_ = true;
    // Standard input's size is known only once it has ended: then the rows tell.
    if (file_.Size() >= 0 && file_.Size() <= PixelStartInFile(header_))
        FailWithoutPixelData();
    // Compressed files are Indexed or Grey by DeliveredPixelKind, so withAlpha is already false on
    // this path.
    if (info_.isCompressed)
        ReadRunLengthRows(deliver);
    else
        ReadStoredRows(deliver, withAlpha);
    file_.CheckReads();
}

void BitmapFile::FailWithoutPixelData() const
{
    if (info_.isCompressed)
        throw Failure(path_, "has no pixel data: its " + std::to_string(file_.Size()) +
                                 " bytes end where its run-length data should begin, at offset " +
                                 std::to_string(PixelStartInFile(header_)));
    throw Failure(path_, "has no pixel data: its " + std::to_string(file_.Size()) +
                             " bytes end before its first row (" + std::to_string(StoredRowBytes(header_)) +
                             " bytes at offset " + std::to_string(PixelStartInFile(header_)) + ")");
}

// Uncompressed rows, bottom-up files served last row first, so that every file's rows arrive
// top row first.
void BitmapFile::ReadStoredRows(const Delivery &deliver, bool withAlpha)
{
    const uint32_t height = static_cast<uint32_t>(info_.height);
    StoredRows::Layout layout;
    layout.reversed = params_.rowOrder != RowOrderTopDown;
    // The data is taken to start where the file stands now, so whatever uses file_ between
    // ReadHeader and this point must leave its position as it was.
    layout.start = file_.Position();
    layout.stride = StoredRowBytes(header_);
    layout.rows = height;
    layout.width = static_cast<uint32_t>(info_.width);
    layout.bytesPerPixel = header_.file.bitCount / 8u;
    // The mask is set even when the rows carry no alpha, because Warnings needs the alpha range to
    // say that alpha was dropped.
    layout.alphaMask = HasAlphaMask() ? header_.file.masks[3] : 0;
    if (layout.start < 0 || layout.stride == 0)
        throw Failure(path_, "cannot find the pixel data in the file");
    const uint32_t pitch = BmpReadRowPitch(&info_);
    // A pitch of 300000 bytes gives 8388608 / 300000 = 27 rows a band; a pitch of 5760 would give
    // 1456 and is cut to 64. A row larger than the limit still gets a band of one.
    const uint32_t bandRows = static_cast<uint32_t>(std::clamp<size_t>(kBandBytesLimit / pitch, 1, kRowsPerCall));
    // Alpha is kept for a whole band, since AlphaRow is asked for each row only after the full
    // band has been read.
    layout.alphaRows = withAlpha ? bandRows : 0;
    StoredRows rows(file_, info_, layout);
    PixelDataServed served(stream_, rows);

    std::vector<uint8_t> band(static_cast<size_t>(BmpReadStripBytes(&info_, pitch, bandRows)));
    bool wanted = true;
    for (uint32_t y = 0; y < height && wanted;) {
        uint32_t count = std::min(bandRows, height - y);
        ReadRowsInto(band.data(), count, pitch);
        alpha_ = rows.Alpha();
        // Judged only at the last band: a truncated bottom-up file lacks its top rows, which are
        // served first, so early bands without a byte from the file do not prove it empty.
        if (rows.BytesFromFile() == 0 && y + count == height)
            FailWithoutPixelData();
        // The inner loop advances y, which is why the outer one has no step of its own.
        for (uint32_t i = 0; i < count && wanted; ++i, ++y)
            wanted = deliver(static_cast<int32_t>(y), band.data() + static_cast<size_t>(i) * pitch,
                             withAlpha ? rows.AlphaRow(y) : nullptr);
    }
    damage_.missingRows = rows.MissingRows();
}

// One row a call, so that the row during which the data ran out is known. A bottom-up file's
// rows are held until the top one has arrived.
void BitmapFile::ReadRunLengthRows(const Delivery &deliver)
{
    RunLengthData data(file_, info_);
    PixelDataServed served(stream_, data);
    const uint32_t height = static_cast<uint32_t>(info_.height);
    const bool bottomUp = params_.rowOrder != RowOrderTopDown;
    const size_t width = static_cast<size_t>(info_.width);
    std::vector<uint8_t> row(BmpReadRowPitch(&info_));
    std::vector<uint8_t> held(bottomUp ? ImageBytes(info_.width, info_.height, 1, path_) : 0);
    bool wanted = true;
    for (uint32_t fileRow = 0; fileRow < height && wanted; ++fileRow) {
        ReadRowsInto(row.data(), 1, static_cast<uint32_t>(row.size()));
        // Recorded once, at the first row that ran short, which counts as missing too: running out
        // in row 90 of 100 gives 10. The test for 0 keeps later rows from lowering the number.
        if (data.Truncated() && damage_.missingRows == 0)
            damage_.missingRows = height - fileRow;
        if (data.BytesFromFile() == 0 && data.Truncated())
            FailWithoutPixelData();
        if (bottomUp)
            std::memcpy(held.data() + (height - 1 - fileRow) * width, row.data(), width);
        else
            wanted = deliver(static_cast<int32_t>(fileRow), row.data(), nullptr);
    }
    // Skipped for top-down files, whose rows were delivered as they were decoded. For bottom-up
    // files a sink that stops early saves deliveries but no decoding.
    for (uint32_t y = 0; bottomUp && y < height && wanted; ++y)
        wanted = deliver(static_cast<int32_t>(y), held.data() + y * width, nullptr);
}

std::vector<std::string> BitmapFile::Warnings(bool droppingAlpha) const
{
    std::vector<std::string> warnings;
    const BmpStoredFile &file = header_.file;
    if (!header_.headerless && header_.complete && file.pixelOffset < file.headersEnd)
        warnings.push_back("pixel data offset " + std::to_string(file.pixelOffset) + " lies inside the file's " +
                           (file.paletteEntries != 0 ? "headers and palette" : "headers") + ", which end at offset " +
                           std::to_string(file.headersEnd));
    if (colour_ && !colour_->leftOut.empty())
        warnings.push_back(colour_->leftOut + ", and is left out");
    // Until ReadRows has run, the damage and alpha members hold only their defaults, so just the
    // header and colour warnings apply.
    if (!rowsRead_)
        return warnings;
    // Grey counts as indices here, because those rows are run-length indices without a palette.
    const bool indices = Kind() != PixelKind::Rgb;
    if (damage_.missingRows != 0)
        warnings.push_back("truncated: " + RowsText(damage_.missingRows) +
                           (indices ? " out as index 0" : " out black"));
    if (damage_.pixelsBeyondPalette != 0) {
        const bool one = damage_.pixelsBeyondPalette == 1;
        warnings.push_back(
            CountText(damage_.pixelsBeyondPalette, "pixel has a palette index", "pixels have palette indices") +
            " beyond the " + CountText(static_cast<uint64_t>(info_.paletteCount), "palette entry", "palette entries") +
            (one ? " and comes out black" : " and come out black"));
    }
    if (droppingAlpha && alpha_.Varies())
        warnings.push_back("alpha (mask " + MaskText(file.masks[3], file.bitCount) +
                           ") is not fully opaque and is dropped; the pixels come out opaque");
    return warnings;
}

Image BitmapFile::ReadImage()
{
    Image image;
    image.width = info_.width;
    image.height = info_.height;
    image.kind = Kind();
    image.pixels.resize(ImageBytes(image.width, image.height, image.BytesPerPixel(), path_));
    if (image.kind == PixelKind::Indexed) {
        image.palette = palette_;
        image.paletteCount = info_.paletteCount;
    }
    image.xDpi = xDpi_;
    image.yDpi = yDpi_;
    // Asks for no alpha, so the rows have the size that the image's kind implies. Each one is
    // copied out, since the buffer behind it is reused.
    ReadRows([&](int32_t y, const uint8_t *row) {
        std::memcpy(image.Row(y), row, image.RowBytes());
        return true;
    });
    return image;
}
