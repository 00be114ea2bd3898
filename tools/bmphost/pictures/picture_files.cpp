/*
 * Chooses a reader by trying file signatures in turn, and writes pictures a row at a time through
 * a PictureWriter. StartPictureFile picks the writer: PngPicture turns each row into the samples
 * of the layout chosen from the census and passes them to PngWriter, while NetpbmPicture writes
 * its text header on construction and raw samples after it. The caller gives the rows from the
 * top, then calls Finish; the census and the open file stay the caller's and must outlast the
 * writer.
 */
#include "pictures/picture_files.h"

#include <vector>

#include "pictures/netpbm_file.h"
#include "system/failure.h"
#include "system/system.h"

const char *const kInputFormatsText = "PNG, PBM, PGM or PPM (P1 to P6, any maximum value), or BMP";

namespace {

// Rec. 601 luma, rounded: the usual weights for turning colour into grey levels.
uint8_t GreyLevel(const uint8_t *rgb)
{
    // The weights add up to 1000 and the 500 rounds to nearest, so the result stays within 0 to
    // 255: pure red gives (76245 + 500) / 1000 = 76, and white gives 255.
    return static_cast<uint8_t>((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
}

void WriteBytes(FILE *file, const void *bytes, size_t count, const std::string &path)
{
    if (count != 0 && std::fwrite(bytes, 1, count, file) != count)
        throw Failure(path, SystemErrorText());
}

// Red, green, blue rows (and alpha) to the samples of the smallest PNG layout: palette
// indices, grey levels (and alpha), or the rows themselves.
class PngPicture : public PictureWriter {
public:
    // Members are initialised in the order they are declared, so alpha_ and layout_ must stay
    // above png_, which is built from the layout.
    PngPicture(const PictureDescription &description, const ColourCensus &census, FILE *file, const std::string &path)
        : alpha_(description.rows == PixelKind::Rgba),
          layout_(SmallestPngLayout(census, alpha_, !description.png.colour.rgbProfile.empty())), census_(census),
          png_(file, path, description.width, description.height, layout_, description.png),
          width_(static_cast<size_t>(description.width))
    {
        // An empty samples_ tells WriteRow that the rows already have the file's layout and can go
        // through unconverted.
        const bool asGiven = layout_.colour == (alpha_ ? PngColour::RgbAlpha : PngColour::Rgb);
        samples_.resize(asGiven ? 0 : width_ * SampleBytes(layout_.colour));
    }
    void WriteRow(const uint8_t *pixels) override
    {
        if (samples_.empty()) {
            png_.WriteRow(pixels);
            return;
        }
        const size_t step = alpha_ ? 4 : 3;
        uint8_t *out = samples_.data();
        switch (layout_.colour) {
        case PngColour::GreyAlpha:
            // Only the red byte is taken as the grey level, so this layout is right only for
            // pixels whose red, green and blue are equal.
            for (size_t x = 0; x < width_; ++x, pixels += step, out += 2) {
                out[0] = pixels[0];
                out[1] = pixels[3];
            }
            break;
        case PngColour::Grey:
            for (size_t x = 0; x < width_; ++x, pixels += step)
                out[x] = pixels[0];
            break;
        default:
            // One byte per pixel holds the palette index, so indices must stay below 256. Rows
            // without alpha look up their colours as opaque, with 255.
            for (size_t x = 0; x < width_; ++x, pixels += step)
                out[x] = census_.IndexOf(ColourKey(pixels, alpha_ ? pixels[3] : 255));
        }
        png_.WriteRow(samples_.data());
    }
    void Finish() override { png_.Finish(); }

private:
    bool alpha_;
    PngLayout layout_;
    const ColourCensus &census_;
    PngWriter png_;
    size_t width_;
    std::vector<uint8_t> samples_;
};

// Binary PPM (P6) or PGM (P5) with 8-bit samples.
class NetpbmPicture : public PictureWriter {
public:
    NetpbmPicture(bool grey, int32_t width, int32_t height, FILE *file, const std::string &path)
        : grey_(grey), width_(static_cast<size_t>(width)), file_(file), path_(path), greyRow_(grey ? width_ : 0)
    {
        // A grey picture of 640 by 480 begins "P5", "640 480" and "255" on lines of their own; the
        // samples follow the last line break directly.
        std::string header =
            std::string(grey ? "P5" : "P6") + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        WriteBytes(file_, header.data(), header.size(), path_);
    }
    void WriteRow(const uint8_t *rgb) override
    {
        // Colour rows are already in P6 order, three bytes a pixel, so they need no buffer.
        if (!grey_) {
            WriteBytes(file_, rgb, width_ * 3, path_);
            return;
        }
        for (size_t x = 0; x < width_; ++x)
            greyRow_[x] = GreyLevel(rgb + 3 * x);
        WriteBytes(file_, greyRow_.data(), width_, path_);
    }
    void Finish() override {}

private:
    bool grey_;
    size_t width_;
    FILE *file_;
    std::string path_;
    std::vector<uint8_t> greyRow_;
};

} // namespace

Image ReadPictureFile(InputFile &input, const std::string &path, const SizeCheck &checkSize)
{
    if (HasPngSignature(input))
        return ReadPngFile(input, path, checkSize);
    if (HasNetpbmSignature(input)) {
        NetpbmHeader header = ReadNetpbmHeader(input, path);
        // The size is checked before any sample is read, so a refusal costs only the header.
        checkSize(header.width, header.height);
        return ReadNetpbmPixels(input, header, path);
    }
    // Asked before the format is blamed, since failed reads can also leave both signatures
    // unmatched.
    input.CheckReads();
    throw Failure(path, std::string("not an image bmphost reads (expected ") + kInputFormatsText + ")");
}

bool NeedsCensus(PictureFormat format)
{
    return format == PictureFormat::Png;
}

std::unique_ptr<PictureWriter> StartPictureFile(PictureFormat format, const PictureDescription &description,
                                                const ColourCensus *census, FILE *file, const std::string &path)
{
    // The census is dereferenced here, so it may not be null for a PNG; the netpbm formats ignore
    // it.
    if (format == PictureFormat::Png)
        return std::make_unique<PngPicture>(description, *census, file, path);
    return std::make_unique<NetpbmPicture>(format == PictureFormat::Pgm, description.width, description.height, file,
                                           path);
}
