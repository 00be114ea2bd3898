// bmphost decode: bitmap files to PNG, PPM, PGM or a plain bitmap.
#include <cstdio>

#include "commands/commands.h"
#include "commands/console.h"
#include "commands/conversion.h"
#include "commands/options.h"
#include "commands/output_file.h"
#include "pictures/colour_census.h"
#include "pictures/picture_files.h"
#include "pictures/png_writer.h"
#include "plugin/bitmap_reader.h"
#include "plugin/bitmap_writer.h"
#include "system/failure.h"
#include "system/input_file.h"

namespace {

// Turns the arguments of decode into settings and a FileCommand, whose callbacks RunFileCommand
// then runs for the inputs. DecodeFile handles one input: it sets up the output, hands over to
// WritePlainBitmap or WritePicture by format, and commits the output only once that has returned.
// WritePicture passes rows straight through, but a format that needs a census has its input read
// twice, first by SurveyColours to settle the layout and then for the pixels. WritePlainBitmap
// holds the whole image instead. The settings are parsed once and only read afterwards, so
// conversions on several threads can share them.
const char *const kDecodeHelp =
    "usage: bmphost decode [-f] [--strict] [--format F] [--plugin PATH] [OPTIONS] IN.bmp OUT\n"
    "       bmphost decode [-f] [--strict] [--format F] [-j N] [--plugin PATH] [OPTIONS] -o DIR FILE...\n"
    "OPTIONS: [--alpha keep|drop] [--compression N] [--dpi N | --dpi XxY] [--max-pixels N]\n"
    "\n"
    "Reads bitmap files (with or without their file header) through the plug-in and writes\n"
    "them in image order, top row first, with the palette applied and channels of fewer than\n"
    "8 bits scaled to the full range 0 to 255. A PNG takes the smallest colour type and depth\n"
    "that hold the pixels exactly, keeps the bitmap's alpha (a bit-field file's alpha mask; an\n"
    "alpha of 0 in every pixel is read as opaque), its resolution and its colour space (an\n"
    "embedded profile, sRGB and its rendering intent, or calibrated primaries and gamma); a\n"
    "bitmap (.bmp) takes the smallest lossless layout, as encode writes it. A file that ends\n"
    "before its last row, pixels whose palette index has no entry, alpha that is dropped, a\n"
    "profile left out and a pixel data offset inside the headers give a warning; a file with\n"
    "no pixel data at all fails. OUT ends in .png, .ppm, .pgm (grey levels) or .bmp, unless\n"
    "--format says which. With -o, each FILE becomes DIR/NAME.png (or the --format's\n"
    "extension), with a progress line on a terminal and a summary line at the end. IN or OUT\n"
    "\"-\" is standard input or output; standard output needs --format.\n"
    "\n"
    "  -o DIR       write one file per FILE into DIR, made when missing\n"
    "  --format F   png, ppm, pgm or bmp\n"
    "  -j N         convert N files at once (default: one per processor)\n"
    "  -f           overwrite existing outputs (the input is never overwritten)\n"
    "  --strict     a warning about a file makes it fail, with no output left\n"
    "  --alpha A        keep (default) or drop the alpha in PNG outputs; the other formats drop\n"
    "                   it, with a warning when it is not opaque\n"
    "  --compression N  the deflate level of PNG outputs, 0 (none, fastest) to 9 (smallest,\n"
    "                   slowest); default: 7, or for more than 64 MB of rows one chosen for\n"
    "                   each colour type\n"
    "  --dpi N, XxY     resolution in dots per inch for PNG and bitmap outputs (default: the\n"
    "                   bitmap's)\n"
    "  --max-pixels N   refuse bitmaps of more than N pixels (default: 128000000)\n";

struct DecodeSettings {
    uint64_t maxPixels = kDefaultMaxPixels;
    Resolution dpi; // when given, replaces the bitmap's own
    bool dropAlpha = false;
    int compression = -1; // for PNG outputs; -1 for the writer's choice
};

// Both callers first check that --format was given. The value is looked up as typed, whereas
// FormatFor lowers an extension's case before its lookup. RunDecode keeps the returned reference
// for the whole run, so the format must outlive it.
const OutputFormat &FormatFromOption(const Arguments &parsed)
{
    const OutputFormat *format = OutputFormatNamed(parsed.Value(kFormatOption));
    if (format == nullptr)
        throw UsageError(std::string(kFormatOption.name) + " takes " + OutputFormatsText() + ", not " +
                         parsed.Value(kFormatOption));
    return *format;
}

// For a single OUT this runs twice: as checkOutput before the plug-in is loaded, then again for
// the conversion itself.
const OutputFormat &FormatFor(const Arguments &parsed, const std::string &output)
{
    if (parsed.Has(kFormatOption))
        return FormatFromOption(parsed);
    // "-" has no extension to judge by. The test follows the one for --format, so "--format png"
    // with "-" is accepted.
    if (output == kStandardStreamName)
        throw UsageError("OUT - (standard output) needs " + std::string(kFormatOption.name) + " " +
                         OutputFormatsText());
    std::string::size_type dot = output.find_last_of('.');
    std::string extension = dot == std::string::npos ? std::string() : output.substr(dot + 1);
    // Only A to Z are lowered, whatever the locale: "a.b.PNG" gives "PNG" above and "png" here. A
    // name without a dot leaves the extension empty.
    for (char &c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const OutputFormat *format = OutputFormatNamed(extension);
    if (format == nullptr) {
        std::string extensions;
        // The last entry is recognised by its address, so the loop must take references and
        // OutputFormats() must return the same container at each call. Three entries would read
        // ".png, .ppm or .bmp".
        for (const OutputFormat &known : OutputFormats())
            extensions += (extensions.empty()                  ? ""
                           : &known == &OutputFormats().back() ? " or "
                                                               : ", ") +
                          known.Extension();
        throw UsageError("OUT must end in " + extensions + ": " + output);
    }
    return *format;
}

// Called once per input, after its rows have been read. SurveyColours does not call it, so a file
// that is read twice does not report its warnings twice.
void ReportWarnings(const BitmapFile &bitmap, bool droppingAlpha)
{
    for (const std::string &warning : bitmap.Warnings(droppingAlpha))
        ReportWarning(bitmap.Path() + ": " + warning);
}

// A bitmap opened and its header read, its size checked.
void OpenChecked(BitmapFile &bitmap, const DecodeSettings &settings)
{
    // The header supplies the size that CheckSize tests. Both come before any row buffer or image
    // is allocated, so the pixel limit also bounds memory.
    bitmap.ReadHeader();
    bitmap.CheckSize(settings.maxPixels);
}

// What a first reading of the rows finds, for a format whose layout depends on them.
struct Survey {
    ColourCensus census;
    bool alpha = false; // the pixels' alpha is to be kept: it varies
};

// Every colour of the bitmap, with its alpha when `withAlpha`: a first reading of the rows,
// which stops as soon as nothing more can change the layout. Alpha that turns out to carry
// nothing (every value 0, or 255) leaves the colours opaque.
Survey SurveyColours(const PluginLibrary &library, const std::string &input, const DecodeSettings &settings)
{
    BitmapFile bitmap(library, input);
    OpenChecked(bitmap, settings);
    const bool withAlpha = !settings.dropAlpha && bitmap.HasAlphaMask();
    // Must name the same kind of rows that ReadRows delivers for this `withAlpha`, or AddRow would
    // misread the pixels.
    const PixelKind kind = withAlpha ? PixelKind::Rgba : bitmap.Kind();
    Survey survey;
    const size_t width = static_cast<size_t>(bitmap.Info().width);
    bitmap.ReadRows(
        [&](int32_t, const uint8_t *row) {
            survey.census.AddRow(kind, bitmap.Palette(), row, width);
            // True asks for the next row. With the census settled but the alpha so far uniform,
            // reading goes on, since a later row may still differ; once the alpha varies too, it
            // stops.
            return !survey.census.Settled() || (withAlpha && !bitmap.Alpha().Varies());
        },
        withAlpha);
    survey.alpha = withAlpha && bitmap.Alpha().Varies();
    // The census was taken with the alpha values included, but WritePicture will write plain RGB
    // rows, so the two have to be brought into line.
    if (withAlpha && !survey.alpha)
        survey.census.MakeOpaque();
    return survey;
}

// The bitmap `input` written to `file` as `format` row by row, top row first, with the
// palette applied, the bitmap's resolution, and for a PNG its alpha and colour space.
void WritePicture(const PluginLibrary &library, const std::string &input, PictureFormat format,
                  const DecodeSettings &settings, FILE *file, const std::string &output)
{
    // Without a census `alpha` stays false, so such formats get RGB rows.
    Survey survey;
    if (NeedsCensus(format))
        survey = SurveyColours(library, input, settings);
    // A new reader, because the survey used its own and may have stopped before the last row.
    BitmapFile bitmap(library, input);
    OpenChecked(bitmap, settings);
    const ImageInfo &info = bitmap.Info();
    PictureDescription description;
    description.width = info.width;
    description.height = info.height;
    // `survey.alpha` also decides the last argument of ReadRows and whether rows go through
    // RgbRow; all three must agree on three or four channels.
    description.rows = survey.alpha ? PixelKind::Rgba : PixelKind::Rgb;
    description.png.resolution = settings.dpi.Given() ? settings.dpi : Resolution{bitmap.XDpi(), bitmap.YDpi()};
    description.png.compression = settings.compression;
    if (format == PictureFormat::Png)
        description.png.colour = PngColourSpace(bitmap.Colour());
    std::unique_ptr<PictureWriter> picture = StartPictureFile(format, description, &survey.census, file, output);
    // One row, reused throughout. Widening before the multiplication matters: a width of 800000000
    // times 3 would overflow 32-bit signed arithmetic.
    std::vector<uint8_t> rgb(static_cast<size_t>(info.width) * 3);
    bitmap.ReadRows(
        [&](int32_t, const uint8_t *row) {
            // Rows with alpha already arrive as RGBA and pass unchanged; others are expanded
            // through the palette into `rgb`.
            if (!survey.alpha) {
                RgbRow(bitmap.Kind(), bitmap.Palette(), row, static_cast<size_t>(info.width), rgb.data());
                row = rgb.data();
            }
            picture->WriteRow(row);
            return true;
        },
        survey.alpha);
    picture->Finish();
    ReportWarnings(bitmap, !survey.alpha);
}

// A bitmap in the smallest lossless layout, as encode writes it.
void WritePlainBitmap(const PluginLibrary &library, const std::string &input, const DecodeSettings &settings,
                      FILE *file, const std::string &output)
{
    BitmapFile bitmap(library, input);
    OpenChecked(bitmap, settings);
    Image image = bitmap.ReadImage();
    // A bitmap output carries no alpha, hence the fixed true.
    ReportWarnings(bitmap, true);
    WriteRequest request;
    if (settings.dpi.Given()) {
        request.xDpi = settings.dpi.xDpi;
        request.yDpi = settings.dpi.yDpi;
    }
    NamingFileWhenOutOfMemory(output, [&] {
        // The order is fixed: the census comes from the finished image, CompleteRequest works from
        // it, and the writer needs both.
        const ColourCensus census = CensusOf(image);
        CompleteRequest(request, false, image, census);
        WriteBitmapFile(library, image, census, request, file, output);
    });
}

void DecodeFile(const PluginLibrary &library, const std::string &input, const std::string &output,
                const OutputFormat &format, const DecodeSettings &settings, bool overwrite)
{
    OutputFile out(output, input, overwrite);
    NamingFileWhenOutOfMemory(input, [&] {
        if (format.bitmap)
            WritePlainBitmap(library, input, settings, out.File(), out.Name());
        else
            WritePicture(library, input, format.picture, settings, out.File(), out.Name());
    });
    // Reached only when nothing above threw; a failed conversion leaves `out` to be destroyed
    // uncommitted.
    out.Commit();
}

// Runs before any file is touched, so a wrong value ends the whole command as a usage error
// instead of failing file by file.
DecodeSettings SettingsFrom(const Arguments &parsed)
{
    DecodeSettings settings;
    if (parsed.Has(kDpiOption))
        settings.dpi = ParseDpi(parsed.Value(kDpiOption));
    if (parsed.Has(kMaxPixelsOption))
        settings.maxPixels = ParseMaxPixels(parsed.Value(kMaxPixelsOption));
    if (parsed.Has(kAlphaOption)) {
        // Value returns a temporary; binding it to a const reference keeps it alive to the end of
        // this block.
        const std::string &alpha = parsed.Value(kAlphaOption);
        if (alpha != "keep" && alpha != "drop")
            throw UsageError(std::string(kAlphaOption.name) + " takes keep or drop, not " + alpha);
        settings.dropAlpha = alpha == "drop";
    }
    // The range starts at 0, so -1 cannot be typed and keeps meaning that no level was given.
    if (parsed.Has(kCompressionOption))
        settings.compression = ParseNumber(parsed.Value(kCompressionOption), 0, kMostCompression, kCompressionOption);
    return settings;
}

} // namespace

const std::vector<OptionRule> kDecodeOptions = {kHelpOption,      kPluginOption, kStrictOption,     kJobsOption,
                                                kFolderOption,    kForceOption,  kFormatOption,     kDpiOption,
                                                kMaxPixelsOption, kAlphaOption,  kCompressionOption};

int RunDecode(const std::vector<std::string> &arguments, const std::string &pluginPath)
{
    Arguments parsed = ParseArguments(arguments, kDecodeOptions);
    // Help comes before the settings are parsed, so --help works even beside an invalid --dpi.
    if (PrintedHelp(parsed, kDecodeHelp))
        return kExitSuccess;
    const bool overwrite = parsed.Has(kForceOption);
    const DecodeSettings settings = SettingsFrom(parsed);
    // A wrong --format is refused here, even for a single OUT. Without the option, folder outputs
    // take the first format listed.
    const OutputFormat &folderFormat = parsed.Has(kFormatOption) ? FormatFromOption(parsed) : OutputFormats().front();
    FileCommand command;
    command.operandsExpected = "expected IN.bmp and OUT, or -o DIR and files";
    command.folderExtension = folderFormat.Extension();
    // Called only for the UsageError it may throw; the format is discarded. These lambdas capture
    // locals by reference, which holds because RunFileCommand uses them before this function
    // returns.
    command.checkOutput = [&](const std::string &output) { FormatFor(parsed, output); };
    command.convert = [&](const PluginLibrary &library, const std::string &input, const std::string &output) {
        // With -o the output names were built from folderFormat's extension, so the contents must
        // use that same format.
        const OutputFormat &format = parsed.Has(kFolderOption) ? folderFormat : FormatFor(parsed, output);
        DecodeFile(library, input, output, format, settings, overwrite);
    };
    return RunFileCommand(parsed, pluginPath, command);
}
