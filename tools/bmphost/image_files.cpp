/*
 * Recognises picture files by their first bytes and reads them into an Image, and writes pictures
 * row by row in the format an output name asks for. On reading, the header comes first, then the
 * caller's size check, then the pixels. On writing, startPictureFile returns a PictureWriter that
 * takes each RGB row from the top and then one call to finish. The file belongs to the caller
 * throughout and must outlive the writer.
 */
#include "image_files.h"

#include "failure.h"
#include "file_start.h"
#include "netpbm_file.h"
#include "png_file.h"
#include "png_writer.h"
#include "system.h"

#include <algorithm>
#include <cctype>
#include <vector>

const char *const InputFormatsText = "PNG, PBM, PGM or PPM (P1 to P6, any maximum value), or BMP";

namespace {

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool endsWith(const std::string &text, const std::string &suffix)
{
    // The length is tested first, since the subtraction would wrap for a text shorter than the
    // suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Rec. 601 luma, rounded: the usual weights for turning colour into grey levels.
uint8_t greyLevel(const uint8_t *rgb)
{
    // The weights add up to 1000, so white stays 255 and the result fits a byte; adding 500
    // rounds. Pure red gives (76245 + 500) / 1000 = 76.
    return static_cast<uint8_t>((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
}

void writeBytes(FILE *file, const void *bytes, size_t count, const std::string &path)
{
    // A short write throws at once, with the system's reason at that moment.
    if (count != 0 && std::fwrite(bytes, 1, count, file) != count)
        throw Failure(path, systemErrorText());
}

class PngPicture : public PictureWriter {
public:
    PngPicture(int32_t width, int32_t height, const Resolution &resolution, FILE *file, const std::string &path)
        : png_(file, path, width, height, resolution)
    {
    }
    void writeRow(const uint8_t *rgb) override { png_.writeRow(rgb); }
    void finish() override { png_.finish(); }

private:
    PngWriter png_;
};

// Binary PPM (P6) or PGM (P5) with 8-bit samples.
class NetpbmPicture : public PictureWriter {
public:
    // grey_row_ is sized from width_, so width_ must stay declared before it. It is empty for
    // colour, where rows go out unconverted.
    NetpbmPicture(bool grey, int32_t width, FILE *file, const std::string &path, int32_t height)
        : grey_(grey), width_(static_cast<size_t>(width)), file_(file), path_(path), grey_row_(grey ? width_ : 0)
    {
        // The header goes out on construction, before any row: a grey picture of 4 x 2 starts
        // "P5", "4 2", "255", each on its own line.
        std::string header = std::string(grey ? "P5" : "P6") + "\n" + std::to_string(width) + " " +
                             std::to_string(height) + "\n255\n";
        writeBytes(file_, header.data(), header.size(), path_);
    }
    void writeRow(const uint8_t *rgb) override
    {
        if (!grey_) {
            writeBytes(file_, rgb, width_ * 3, path_);
            return;
        }
        for (size_t x = 0; x < width_; ++x)
            grey_row_[x] = greyLevel(rgb + 3 * x);
        writeBytes(file_, grey_row_.data(), width_, path_);
    }
    // The format has no trailer, and each row was already handed to the file.
    void finish() override {}

private:
    bool grey_;
    size_t width_;
    FILE *file_;
    std::string path_;
    std::vector<uint8_t> grey_row_;
};

} // namespace

// Ignores case. On false, format keeps the value it had.
bool pictureFormatOf(const std::string &path, PictureFormat &format)
{
    std::string name = lowerCase(path);
    for (PictureFormat candidate : {PictureFormat::Png, PictureFormat::Ppm, PictureFormat::Pgm}) {
        if (endsWith(name, extensionOf(candidate))) {
            format = candidate;
            return true;
        }
    }
    return false;
}

const char *extensionOf(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Ppm:
        return ".ppm";
    case PictureFormat::Pgm:
        return ".pgm";
    default:
        return ".png";
    }
}

bool hasBitmapSignature(FILE *file)
{
    unsigned char signature[2];
    // The bytes are looked at only when both could be read; in a shorter file they may be unset.
    return readFileStart(file, signature, sizeof signature) && signature[0] == 'B' && signature[1] == 'M';
}

Image readPictureFile(FILE *file, const std::string &path, const SizeCheck &checkSize)
{
    // The content decides, not the name: a PNG called x.ppm is still read as PNG.
    if (hasPngSignature(file)) {
        PngHeader header = readPngHeader(file, path);
        checkSize(header.width, header.height);
        return readPngPixels(file, header, path);
    }
    if (hasNetpbmSignature(file)) {
        NetpbmHeader header = readNetpbmHeader(file, path);
        checkSize(header.width, header.height);
        return readNetpbmPixels(file, header, path);
    }
    throw Failure(path, std::string("not an image bmphost reads (expected ") + InputFormatsText + ")");
}

std::unique_ptr<PictureWriter> startPictureFile(PictureFormat format, int32_t width, int32_t height,
                                                const Resolution &resolution, FILE *file, const std::string &path)
{
    if (format == PictureFormat::Png)
        return std::make_unique<PngPicture>(width, height, resolution, file, path);
    return std::make_unique<NetpbmPicture>(format == PictureFormat::Pgm, width, file, path, height);
}
