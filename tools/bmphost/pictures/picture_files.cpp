/*
 * Chooses a reader for a picture file by its signature and a writer by the format asked for.
 * ReadPictureFile tries PNG, then netpbm, and throws for any other content. StartPictureFile
 * returns a PictureWriter that takes red, green, blue rows and reduces them to what its format
 * stores. A PNG needs two passes over the pixels, one to fill the census and one to write, because
 * its layout is fixed before the first row; Finish then tells whether enough rows came.
 */
#include "pictures/picture_files.h"

#include <vector>

#include "pictures/netpbm_file.h"
#include "pictures/png_writer.h"
#include "system/failure.h"
#include "system/system.h"

const char *const kInputFormatsText = "PNG, PBM, PGM or PPM (P1 to P6, any maximum value), or BMP";

namespace {

// Rec. 601 luma, rounded: the usual weights for turning colour into grey levels.
uint8_t GreyLevel(const uint8_t *rgb)
{
    // The weights add up to 1000, so a grey pixel keeps its level and white stays 255. Pure red
    // gives (76245 + 500) / 1000 = 76.
    return static_cast<uint8_t>((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
}

void WriteBytes(FILE *file, const void *bytes, size_t count, const std::string &path)
{
    if (count != 0 && std::fwrite(bytes, 1, count, file) != count)
        throw Failure(path, SystemErrorText());
}

// Red, green, blue rows to the samples of the smallest PNG layout: palette indices, grey
// levels, or the rows themselves.
class PngPicture : public PictureWriter {
public:
    // The members are initialised in the order they are declared, so layout_ has to stay ahead of
    // png_ and samples_, which are built from it. The census is held by reference and must outlive
    // this object.
    PngPicture(int32_t width, int32_t height, const Resolution &resolution, const ColourCensus &census, FILE *file,
               const std::string &path)
        : layout_(SmallestPngLayout(census)), census_(census), png_(file, path, width, height, layout_, resolution),
          samples_(layout_.colour == PngColour::Rgb ? 0 : static_cast<size_t>(width))
    {
    }
    void WriteRow(const uint8_t *rgb) override
    {
        if (layout_.colour == PngColour::Rgb) {
            png_.WriteRow(rgb);
            return;
        }
        const bool grey = layout_.colour == PngColour::Grey;
        // Grey pixels have three equal samples, so the red one is the level. For a palette, the
        // samples are joined to the census's 0xRRGGBB form: 0x12, 0x34, 0x56 become 0x123456.
        for (size_t x = 0; x < samples_.size(); ++x, rgb += 3)
            samples_[x] = grey ? rgb[0]
                               : census_.IndexOf(static_cast<uint32_t>(rgb[0]) << 16 |
                                                 static_cast<uint32_t>(rgb[1]) << 8 | rgb[2]);
        png_.WriteRow(samples_.data());
    }
    void Finish() override { png_.Finish(); }

private:
    PngLayout layout_;
    const ColourCensus &census_;
    PngWriter png_;
    std::vector<uint8_t> samples_;
};

// Binary PPM (P6) or PGM (P5) with 8-bit samples.
class NetpbmPicture : public PictureWriter {
public:
    NetpbmPicture(bool grey, int32_t width, int32_t height, FILE *file, const std::string &path)
        : grey_(grey), width_(static_cast<size_t>(width)), file_(file), path_(path), greyRow_(grey ? width_ : 0)
    {
        std::string header =
            std::string(grey ? "P5" : "P6") + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        WriteBytes(file_, header.data(), header.size(), path_);
    }
    void WriteRow(const uint8_t *rgb) override
    {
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
        // Runs between the header and the samples, so that a refused size throws before
        // ReadNetpbmPixels is called.
        checkSize(header.width, header.height);
        return ReadNetpbmPixels(input, header, path);
    }
    // HasPngSignature also answers false when its read comes up short, so the reads are checked
    // before the content is blamed.
    input.CheckReads();
    throw Failure(path, std::string("not an image bmphost reads (expected ") + kInputFormatsText + ")");
}

bool NeedsCensus(PictureFormat format)
{
    return format == PictureFormat::Png;
}

std::unique_ptr<PictureWriter> StartPictureFile(PictureFormat format, int32_t width, int32_t height,
                                                const Resolution &resolution, const ColourCensus *census, FILE *file,
                                                const std::string &path)
{
    // Only this branch follows `census`, which may be null for the other formats.
    if (format == PictureFormat::Png)
        return std::make_unique<PngPicture>(width, height, resolution, *census, file, path);
    return std::make_unique<NetpbmPicture>(format == PictureFormat::Pgm, width, height, file, path);
}
