// bmphost decode: bitmap files to PNG, PPM, PGM or a plain bitmap.
#include "batch.h"
#include "bitmap_decoding.h"
#include "bitmap_reader.h"
#include "bitmap_writer.h"
#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "failure.h"
#include "image_files.h"
#include "output_file.h"
#include "output_folder.h"
#include "standard_input.h"

#include <cstdio>

namespace {

// Option names, formats and the default pixel limit are written out by hand here, so a change to
// DecodeOptions or to a default needs a matching change in this text.
const char *const DecodeHelp =
    "usage: bmphost decode [-f] [--strict] [--format F] [--plugin PATH] [--dpi N | --dpi XxY]\n"
    "                      [--max-pixels N] IN.bmp OUT\n"
    "       bmphost decode [-f] [--strict] [--format F] [-j N] [--plugin PATH] [--dpi N | --dpi XxY]\n"
    "                      [--max-pixels N] -o DIR FILE...\n"
    "\n"
    "Reads bitmap files through the plug-in and writes them in image order, top row first,\n"
    "with the palette applied and channels of fewer than 8 bits scaled to the full range\n"
    "0 to 255. A PNG keeps the bitmap's resolution. A file that ends before its last row, or\n"
    "pixels whose palette index has no entry, give a warning. OUT ends in .png, .ppm, .pgm (grey levels) or .bmp (a plain\n"
    "bitmap: 8-bit for palette and grey files, else 24-bit), unless --format says which.\n"
    "With -o, each FILE becomes DIR/NAME.png (or the --format's extension), with a progress\n"
    "line on a terminal and a summary line at the end. IN or OUT \"-\" is standard input or\n"
    "output; standard output needs --format.\n"
    "\n"
    "  -o DIR       write one file per FILE into DIR, made when missing\n"
    "  --format F   png, ppm, pgm or bmp\n"
    "  -j N         convert N files at once (default: one per processor)\n"
    "  -f           overwrite existing outputs (the input is never overwritten)\n"
    "  --strict     a warning about a file makes it fail, with no output left\n"
    "  --dpi N, XxY     resolution in dots per inch for PNG and bitmap outputs (default: the\n"
    "                   bitmap's)\n"
    "  --max-pixels N   refuse bitmaps of more than N pixels (default: 128000000)\n";

// What decode writes: a picture file, or a bitmap written back through the plug-in.
struct DecodeFormat {
    // When true, picture is ignored, both for the extension and in decodeFile.
    bool bitmap = false;
    // The default that -o relies on when --format is absent.
    PictureFormat picture = PictureFormat::Png;
    const char *extension() const { return bitmap ? ".bmp" : extensionOf(picture); }
};

// Takes the name without its dot and in lower case. On false, format is left as it was. Since
// extensionOf gives the dot too, the comparison starts one character in: ".png" is matched as
// "png".
bool formatNamed(const std::string &name, DecodeFormat &format)
{
    if (name == "bmp") {
        format.bitmap = true;
        return true;
    }
    for (PictureFormat picture : {PictureFormat::Png, PictureFormat::Ppm, PictureFormat::Pgm}) {
        if (name == extensionOf(picture) + 1) {
            format.picture = picture;
            return true;
        }
    }
    return false;
}

// Call only when --format was given. The value is compared as typed, so "PNG" is refused here,
// although formatFor accepts an OUT that ends in ".PNG".
DecodeFormat formatFromOption(const Arguments &parsed)
{
    DecodeFormat format;
    if (!formatNamed(parsed.value("--format"), format))
        throw UsageError("--format takes png, ppm, pgm or bmp, not " + parsed.value("--format"));
    return format;
}

// --format wins over the name of OUT, which may then end in anything or be "-". Without it the
// format comes from the extension, and standard output is refused because it has none.
DecodeFormat formatFor(const Arguments &parsed, const std::string &output)
{
    if (parsed.has("--format"))
        return formatFromOption(parsed);
    DecodeFormat format;
    if (output == StandardStreamName)
        throw UsageError("OUT - (standard output) needs --format png, ppm, pgm or bmp");
    // The last dot of the whole path counts, not just that of the file name: "out.d/picture"
    // yields "d/picture", which names no format and is refused. A path with no dot yields an empty
    // text and ends the same way.
    std::string::size_type dot = output.find_last_of('.');
    std::string extension = dot == std::string::npos ? std::string() : output.substr(dot + 1);
    // Only A to Z are lowered, whatever the locale, so "Photo.PNG" is taken as png and other bytes
    // stay as they are.
    for (char &c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (!formatNamed(extension, format))
        throw UsageError("OUT must end in .png, .ppm, .pgm or .bmp: " + output);
    return format;
}

// A plain bitmap of the decoded image: palette and grey images at 8 bits, the others at 24.
void writePlainBitmap(const PluginLibrary &library, const std::string &input, const DecodeSettings &settings,
                      FILE *file, const std::string &output)
{
    // The whole image is read into memory before the first byte of the bitmap is written.
    Image image = readBitmapImage(library, input, settings);
    WriteRequest request;
    request.layout.depth = image.kind == PixelKind::Rgb ? 24 : 8;
    // A resolution from --dpi replaces the one read with the image; otherwise the input's own is
    // carried over.
    const Resolution dpi = settings.dpi.given() ? settings.dpi : Resolution{image.xDpi, image.yDpi};
    request.xDpi = dpi.xDpi;
    request.yDpi = dpi.yDpi;
    namingFileWhenOutOfMemory(output, [&] { writeBitmapFile(library, image, request, file, output); });
}

// Converts one input, for the single-file form as well as for each file of a batch. The output is
// opened first, so an unusable target is refused before the input is decoded.
void decodeFile(const PluginLibrary &library, const std::string &input, const std::string &output,
                DecodeFormat format, const DecodeSettings &settings, bool overwrite)
{
    OutputFile out(output, input, overwrite);
    if (format.bitmap)
        writePlainBitmap(library, input, settings, out.file(), output);
    else
        decodeBitmapFile(library, input, format.picture, settings, out.file(), output);
    // Reached only when decoding and writing threw nothing; an exception on the way leaves the
    // output uncommitted.
    out.commit();
}

// An option that is not given leaves the default of DecodeSettings in place.
DecodeSettings settingsFrom(const Arguments &parsed)
{
    DecodeSettings settings;
    if (parsed.has("--dpi"))
        settings.dpi = parseDpi(parsed.value("--dpi"));
    if (parsed.has("--max-pixels"))
        settings.maxPixels = parseMaxPixels(parsed.value("--max-pixels"));
    return settings;
}

} // namespace

// The flag is true for the options whose value is read below, such as -o and --format, and false
// for those only tested for presence, such as -f.
const std::vector<OptionRule> DecodeOptions = {HelpOption,    PluginOption,      StrictOption,   JobsOption,
                                               {"-o", true},  {"-f", false},     {"--format", true},
                                               {"--dpi", true}, {"--max-pixels", true}};

// Parses and checks the options first, then loads the plug-in, then converts, so that a usage
// error is reported without the plug-in being loaded. Both forms end in convertFiles, whose result
// is returned as the command's own. --help is answered before the operands are looked at, so it
// works without any.
int runDecode(const std::vector<std::string> &arguments, const std::string &pluginPath)
{
    Arguments parsed = parseArguments(arguments, DecodeOptions);
    if (parsed.has("--help")) {
        std::fputs(DecodeHelp, stdout);
        return ExitSuccess;
    }
    const std::vector<std::string> &operands = parsed.operands();
    const bool overwrite = parsed.has("-f");
    const DecodeSettings settings = settingsFrom(parsed);
    // Must be set before convertFiles runs, since the setting is read while files are being
    // converted.
    setWarningsFail(parsed.has(StrictOption.name));
    BatchOptions batch;
    if (parsed.has("-o")) {
        if (operands.empty())
            throw UsageError("no FILE given");
        const DecodeFormat format = parsed.has("--format") ? formatFromOption(parsed) : DecodeFormat();
        const unsigned jobs = jobsFrom(parsed);
        PluginLibrary library(parsed.value("--plugin", pluginPath));
        // The names are worked out for all operands together, before any file is converted, so
        // that clashes between them are known whatever order the files are taken in.
        OutputFolder outputs(parsed.value("-o"), operands, format.extension());
        batch.jobs = jobs;
        batch.progress = batch.summary = true;
        // The callback holds library, outputs and operands by reference, and may run on several
        // threads at once; all three outlive the call. As outputFor is called inside it, a clash
        // of names is thrown while that one input is being converted, not before the batch starts.
        return convertFiles(operands, batch, [&](size_t i) {
            decodeFile(library, operands[i], outputs.outputFor(i), format, settings, overwrite);
        });
    }
    // Without -o the operands are exactly one input and one output; several inputs need a folder.
    if (operands.size() != 2)
        throw UsageError("expected IN.bmp and OUT, or -o DIR and files");
    const DecodeFormat format = formatFor(parsed, operands[1]);
    PluginLibrary library(parsed.value("--plugin", pluginPath));
    // A batch of one, so the index is not needed. The options keep their defaults, as the progress
    // and summary lines are asked for only with -o.
    return convertFiles({operands[0]}, batch, [&](size_t) {
        decodeFile(library, operands[0], operands[1], format, settings, overwrite);
    });
}
