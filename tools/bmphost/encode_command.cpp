// bmphost encode: PNG, PPM, PGM or bitmap files to bitmap files of a chosen layout.
#include "batch.h"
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

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

const char *const EncodeHelp =
    "usage: bmphost encode [-f] [--strict] [--plugin PATH] IN OUT.bmp [LAYOUT]\n"
    "       bmphost encode [-f] [--strict] [-j N] [--plugin PATH] -o DIR FILE... [LAYOUT]\n"
    "LAYOUT: [--depth 1|4|8|16|24|32] [--rle] [--top-down] [--layout 565|555|444]\n"
    "        [--dpi N | --dpi XxY]\n"
    "\n"
    "Writes IN (PNG, PPM, PGM, or a bitmap read through the plug-in) as a bitmap file through\n"
    "the plug-in. Grey images are handed over as 8-bit grey levels, bitmaps with a palette as\n"
    "their palette indices, and colour images with at most 256 colours as indices with an\n"
    "exact palette when 8 bits or less are asked for. Alpha is dropped. When the plug-in\n"
    "chooses another layout than the one asked for, a warning says so. With -o, each FILE\n"
    "becomes DIR/NAME.bmp, with a progress line on a terminal and a summary line at the end.\n"
    "IN or OUT \"-\" is standard input or output.\n"
    "\n"
    "  --depth N      file depth in bits per pixel (default: the bitmap's own for indexed\n"
    "                 bitmaps, 8 for grey images, 24 otherwise)\n"
    "  --rle          run-length encode (RLE8, RLE4)\n"
    "  --top-down     store the top row first\n"
    "  --layout L     16-bit pixels: 565, 555 (default) or 444; implies --depth 16\n"
    "  --dpi N, XxY   resolution in dots per inch (default: the input's, else 72)\n"
    "  -o DIR         write one bitmap per FILE into DIR, made when missing\n"
    "  -j N           convert N files at once (default: one per processor)\n"
    "  -f             overwrite an existing OUT (the input is never overwritten)\n"
    "  --strict       a warning about a file makes it fail, with no output left\n";

const int32_t MaxDpi = 1000000;

struct SourceImage {
    Image image;
    int32_t storedDepth = 0; // of a bitmap source, else 0
};

bool hasBitmapExtension(std::string path)
{
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char *extension : {".bmp", ".rle", ".dib"})
        if (path.size() > 4 && path.compare(path.size() - 4, 4, extension) == 0)
            return true;
    return false;
}

int32_t parseDepth(const std::string &text)
{
    int32_t depth = parseNumber(text, 1, 32, "--depth");
    for (int32_t allowed : {1, 4, 8, 16, 24, 32})
        if (depth == allowed)
            return depth;
    throw UsageError("--depth takes 1, 4, 8, 16, 24 or 32, not " + text);
}

Pixel16 parseLayout(const std::string &text)
{
    if (text == "565")
        return Pixel16::Rgb565;
    if (text == "555")
        return Pixel16::Rgb555;
    if (text == "444")
        return Pixel16::Rgb444;
    throw UsageError("--layout takes 565, 555 or 444, not " + text);
}

void parseDpi(const std::string &text, WriteRequest &request)
{
    std::string::size_type cross = text.find_first_of("xX");
    if (cross == std::string::npos) {
        request.xDpi = request.yDpi = parseNumber(text, 1, MaxDpi, "--dpi");
        return;
    }
    request.xDpi = parseNumber(text.substr(0, cross), 1, MaxDpi, "--dpi");
    request.yDpi = parseNumber(text.substr(cross + 1), 1, MaxDpi, "--dpi");
}

SourceImage readSource(const PluginLibrary &library, const std::string &path)
{
    SourceImage source;
    FileHandle file = openInputFile(path);
    if (!hasBitmapSignature(file.get())) {
        source.image = readPictureFile(file.get(), path);
        return source;
    }
    file.reset();
    BitmapFile bitmap(library, path);
    bitmap.readHeader();
    source.image = bitmap.readImage();
    source.storedDepth = bitmap.storedHeader().bitCount;
    return source;
}

int32_t defaultDepth(const SourceImage &source)
{
    if (source.image.kind == PixelKind::Indexed)
        return source.storedDepth == 1 || source.storedDepth == 4 ? source.storedDepth : 8;
    return source.image.kind == PixelKind::Grey ? 8 : 24;
}

// The layout options; the depth may still depend on the input.
WriteRequest requestFrom(const Arguments &parsed, bool &depthGiven)
{
    WriteRequest request;
    depthGiven = parsed.has("--depth");
    if (depthGiven)
        request.layout.depth = parseDepth(parsed.value("--depth"));
    if (parsed.has("--layout")) {
        if (depthGiven && request.layout.depth != 16)
            throw UsageError("--layout is for 16-bit files, not --depth " + parsed.value("--depth"));
        request.layout.depth = 16;
        depthGiven = true;
        request.layout.pixel16 = parseLayout(parsed.value("--layout"));
    }
    request.layout.runLength = parsed.has("--rle");
    request.layout.topDown = parsed.has("--top-down");
    if (parsed.has("--dpi"))
        parseDpi(parsed.value("--dpi"), request);
    return request;
}

void completeRequest(WriteRequest &request, bool depthGiven, const SourceImage &source)
{
    if (!depthGiven)
        request.layout.depth = defaultDepth(source);
    if (request.layout.depth == 16 && request.layout.pixel16 == Pixel16::None)
        request.layout.pixel16 = Pixel16::Rgb555;
    if (request.xDpi == 0 && source.image.xDpi > 0 && source.image.yDpi > 0) {
        request.xDpi = source.image.xDpi;
        request.yDpi = source.image.yDpi;
    }
}

void warnAboutLayout(const std::string &output, const BitmapLayout &asked, const WriteOutcome &outcome)
{
    if (outcome.written == asked)
        return;
    std::string reason = mismatchReason(asked, outcome);
    reportWarning(output + ": asked for " + describeLayout(asked) + ", the plug-in wrote " +
                  describeLayout(outcome.written) + (reason.empty() ? "" : " (" + reason + ")"));
}

void encodeFile(const PluginLibrary &library, const std::string &input, const std::string &output,
                WriteRequest request, bool depthGiven, bool overwrite)
{
    OutputFile out(output, input, overwrite);
    SourceImage source = readSource(library, input);
    completeRequest(request, depthGiven, source);
    WriteOutcome outcome = writeBitmapFile(library, source.image, request, out.file(), output);
    warnAboutLayout(output, request.layout, outcome);
    out.commit();
}

} // namespace

int runEncode(const std::vector<std::string> &arguments, const std::string &pluginPath)
{
    Arguments parsed = parseArguments(arguments, {HelpOption, PluginOption, StrictOption, JobsOption, {"-o", true},
                                                  {"-f", false}, {"--depth", true}, {"--rle", false},
                                                  {"--top-down", false}, {"--layout", true}, {"--dpi", true}});
    if (parsed.has("--help")) {
        std::fputs(EncodeHelp, stdout);
        return ExitSuccess;
    }
    const std::vector<std::string> &operands = parsed.operands();
    const bool overwrite = parsed.has("-f");
    setWarningsFail(parsed.has(StrictOption.name));
    bool depthGiven = false;
    BatchOptions batch;
    if (parsed.has("-o")) {
        if (operands.empty())
            throw UsageError("no FILE given");
        const WriteRequest request = requestFrom(parsed, depthGiven);
        const unsigned jobs = jobsFrom(parsed);
        PluginLibrary library(parsed.value("--plugin", pluginPath));
        OutputFolder outputs(parsed.value("-o"), operands, ".bmp");
        batch.jobs = jobs;
        batch.progress = batch.summary = true;
        return convertFiles(operands, batch, [&](size_t i) {
            encodeFile(library, operands[i], outputs.outputFor(i), request, depthGiven, overwrite);
        });
    }
    if (operands.size() != 2)
        throw UsageError("expected IN and OUT.bmp, or -o DIR and files");
    const std::string &output = operands[1];
    if (!hasBitmapExtension(output) && output != StandardStreamName)
        throw UsageError("OUT must end in .bmp, .rle or .dib: " + output);
    const WriteRequest request = requestFrom(parsed, depthGiven);
    PluginLibrary library(parsed.value("--plugin", pluginPath));
    return convertFiles({operands[0]}, batch, [&](size_t) {
        encodeFile(library, operands[0], output, request, depthGiven, overwrite);
    });
}
