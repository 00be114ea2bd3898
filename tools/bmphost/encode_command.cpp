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
#include "resolution.h"
#include "source_image.h"
#include "standard_input.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

// Printed on standard output by --help. The defaults, ranges and layout names stand here as plain
// text, so a change to the parsing below needs the same change in this text.
const char *const EncodeHelp =
    "usage: bmphost encode [-f] [--strict] [--plugin PATH] IN OUT.bmp [LAYOUT]\n"
    "       bmphost encode [-f] [--strict] [-j N] [--plugin PATH] -o DIR FILE... [LAYOUT]\n"
    "LAYOUT: [--depth 1|4|8|16|24|32] [--rle] [--top-down] [--layout 565|555|444]\n"
    "        [--dpi N | --dpi XxY] [--max-pixels N]\n"
    "\n"
    "Writes IN as a bitmap file through the plug-in. IN is a PNG (1 to 16 bits a sample), a\n"
    "PBM, PGM or PPM file (P1 to P6, ASCII or binary, any maximum value from 1 to 65535), or a\n"
    "bitmap read through the plug-in; samples deeper than 8 bits are scaled with rounding.\n"
    "Without --depth the file takes the smallest layout that keeps every pixel: 1, 4 or 8\n"
    "bits with an exact palette for at most 2, 16 or 256 colours, 8-bit grey levels for grey\n"
    "images of more levels, else 24 bits. Bitmaps with a palette keep their palette indices.\n"
    "Alpha is dropped, with a warning when some pixel is not fully opaque. When the plug-in\n"
    "chooses another layout than the one asked for, a warning says so. With -o, each FILE\n"
    "becomes DIR/NAME.bmp, with a progress line on a terminal and a summary line at the end.\n"
    "IN or OUT \"-\" is standard input or output.\n"
    "\n"
    "  --depth N      file depth in bits per pixel (default: the smallest, as above)\n"
    "  --rle          run-length encode (RLE8, RLE4)\n"
    "  --top-down     store the top row first\n"
    "  --layout L     16-bit pixels: 565, 555 (default) or 444; implies --depth 16\n"
    "  --dpi N, XxY   resolution in dots per inch (default: the input's, else 72)\n"
    "  --max-pixels N refuse inputs of more than N pixels (default: 128000000)\n"
    "  -o DIR         write one bitmap per FILE into DIR, made when missing\n"
    "  -j N           convert N files at once (default: one per processor)\n"
    "  -f             overwrite an existing OUT (the input is never overwritten)\n"
    "  --strict       a warning about a file makes it fail, with no output left\n";

// Compares in lower case, so "A.BMP" counts. The path must be longer than the extension: a bare
// ".bmp" gives false.
bool hasBitmapExtension(std::string path)
{
    // The unsigned char parameter keeps bytes above 127 from reaching tolower as negative numbers,
    // for which its behaviour is undefined.
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char *extension : {".bmp", ".rle", ".dib"})
        if (path.size() > 4 && path.compare(path.size() - 4, 4, extension) == 0)
            return true;
    return false;
}

int32_t parseDepth(const std::string &text)
{
    // The range check alone lets values such as 12 through; the list below then refuses them, so
    // both bad cases end in an error that concerns --depth.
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

// The layout options; the depth may still depend on the input.
WriteRequest requestFrom(const Arguments &parsed, bool &depthGiven)
{
    WriteRequest request;
    // depthGiven goes back to the caller because the depth in the request does not by itself tell
    // an asked depth from one still to be chosen per input.
    depthGiven = parsed.has("--depth");
    if (depthGiven)
        request.layout.depth = parseDepth(parsed.value("--depth"));
    if (parsed.has("--layout")) {
        // --depth 16 --layout 565 agrees and passes; --depth 24 --layout 565 is a contradiction
        // and throws.
        if (depthGiven && request.layout.depth != 16)
            throw UsageError("--layout is for 16-bit files, not --depth " + parsed.value("--depth"));
        request.layout.depth = 16;
        // --layout alone fixes the depth at 16. Without this flag completeRequest would replace it
        // with smallestDepth, and sizeCheckFor would check the size at 24 bits.
        depthGiven = true;
        request.layout.pixel16 = parseLayout(parsed.value("--layout"));
    }
    request.layout.runLength = parsed.has("--rle");
    request.layout.topDown = parsed.has("--top-down");
    if (parsed.has("--dpi")) {
        Resolution dpi = parseDpi(parsed.value("--dpi"));
        request.xDpi = dpi.xDpi;
        request.yDpi = dpi.yDpi;
    }
    return request;
}

// Fills in what the command line left open, once the source's pixels and resolution are known.
// Values asked for on the command line stay as they are.
void completeRequest(WriteRequest &request, bool depthGiven, const Image &source)
{
    if (!depthGiven)
        request.layout.depth = smallestDepth(source);
    // Reached with --depth 16 and no --layout, where the channel split is still None.
    if (request.layout.depth == 16 && request.layout.pixel16 == Pixel16::None)
        request.layout.pixel16 = Pixel16::Rgb555;
    // An xDpi of 0 means that no resolution was asked for. The source's pair is taken only when
    // both values are positive, so a half-known resolution is not mixed with a default.
    if (request.xDpi == 0 && source.xDpi > 0 && source.yDpi > 0) {
        request.xDpi = source.xDpi;
        request.yDpi = source.yDpi;
    }
}

uint64_t maxPixelsFrom(const Arguments &parsed)
{
    return parsed.has("--max-pixels") ? parseMaxPixels(parsed.value("--max-pixels")) : DefaultMaxPixels;
}

// The pixel limit, and the bitmap's own at the asked depth or else the deepest one a default
// layout takes.
SizeCheck sizeCheckFor(uint64_t maxPixels, const WriteRequest &request, bool depthGiven, const std::string &input)
{
    // Without a given depth the real one is known only after the pixels are read, but the check
    // runs on the header. At 24 bits a row is at least as long as in any default layout, so a size
    // that passes here also fits the smaller ones.
    const int32_t depth = depthGiven ? request.layout.depth : 24;
    // Captured by value: the check owns its copies of the limits and of the input name, and stays
    // valid after this function has returned.
    return [=](int64_t width, int64_t height) {
        checkPixelLimit(width, height, maxPixels, input);
        checkBitmapLimits(width, height, depth, input);
    };
}

// Compares the layout asked for with the one the plug-in reports, and is silent when they are
// equal. The bracketed reason appears only when mismatchReason finds one.
void warnAboutLayout(const std::string &output, const BitmapLayout &asked, const WriteOutcome &outcome)
{
    if (outcome.written == asked)
        return;
    std::string reason = mismatchReason(asked, outcome);
    reportWarning(output + ": asked for " + describeLayout(asked) + ", the plug-in wrote " +
                  describeLayout(outcome.written) + (reason.empty() ? "" : " (" + reason + ")"));
}

// Converts one file: output set up, source read, request completed, bitmap written, layout
// compared, output committed. The request is taken by value because completeRequest changes it; a
// depth chosen for one file must not carry over to the next, nor be shared between files converted
// at once.
void encodeFile(const PluginLibrary &library, const std::string &input, const std::string &output,
                WriteRequest request, bool depthGiven, uint64_t maxPixels, bool overwrite)
{
    OutputFile out(output, input, overwrite);
    Image source = readSourceImage(library, input, sizeCheckFor(maxPixels, request, depthGiven, input));
    // The lambda works on this function's own request by reference, so the comparison after it
    // sees the completed layout. Otherwise a default depth would be reported as a mismatch.
    WriteOutcome outcome = namingFileWhenOutOfMemory(output, [&] {
        completeRequest(request, depthGiven, source);
        return writeBitmapFile(library, source, request, out.file(), output);
    });
    warnAboutLayout(output, request.layout, outcome);
    // Last on purpose: an exception from reading, writing or the warning leaves the function
    // before the output is committed.
    out.commit();
}

} // namespace

// The flag tells parseArguments whether a value follows the option: "--depth 8" takes one, "--rle"
// stands alone.
const std::vector<OptionRule> EncodeOptions = {HelpOption,        PluginOption,       StrictOption,
                                               JobsOption,        {"-o", true},       {"-f", false},
                                               {"--depth", true}, {"--rle", false},   {"--top-down", false},
                                               {"--layout", true}, {"--dpi", true},   {"--max-pixels", true}};

int runEncode(const std::vector<std::string> &arguments, const std::string &pluginPath)
{
    Arguments parsed = parseArguments(arguments, EncodeOptions);
    // Handled before the operands are checked or the plug-in is loaded, so help works without
    // either.
    if (parsed.has("--help")) {
        std::fputs(EncodeHelp, stdout);
        return ExitSuccess;
    }
    const std::vector<std::string> &operands = parsed.operands();
    const bool overwrite = parsed.has("-f");
    // Set before any conversion starts, since the warnings are raised from inside encodeFile.
    setWarningsFail(parsed.has(StrictOption.name));
    bool depthGiven = false;
    BatchOptions batch;
    if (parsed.has("-o")) {
        if (operands.empty())
            throw UsageError("no FILE given");
        // Depth, limits and job count are parsed before the plug-in is loaded, so a mistake in
        // them is reported first.
        const WriteRequest request = requestFrom(parsed, depthGiven);
        const uint64_t maxPixels = maxPixelsFrom(parsed);
        const unsigned jobs = jobsFrom(parsed);
        PluginLibrary library(parsed.value("--plugin", pluginPath));
        OutputFolder outputs(parsed.value("-o"), operands, ".bmp");
        batch.jobs = jobs;
        batch.progress = batch.summary = true;
        // Called with the index of an operand, which also selects its output name. The lambda
        // refers to locals of this function; they live until convertFiles returns. The request it
        // shares is const, and encodeFile copies it.
        return convertFiles(operands, batch, [&](size_t i) {
            encodeFile(library, operands[i], outputs.outputFor(i), request, depthGiven, maxPixels, overwrite);
        });
    }
    if (operands.size() != 2)
        throw UsageError("expected IN and OUT.bmp, or -o DIR and files");
    const std::string &output = operands[1];
    // "-" has no extension and is let through as standard output.
    if (!hasBitmapExtension(output) && output != StandardStreamName)
        throw UsageError("OUT must end in .bmp, .rle or .dib: " + output);
    const WriteRequest request = requestFrom(parsed, depthGiven);
    const uint64_t maxPixels = maxPixelsFrom(parsed);
    PluginLibrary library(parsed.value("--plugin", pluginPath));
    // A single conversion goes through the same batch code as a list of one; progress and summary
    // are not switched on here, and the index is not needed.
    return convertFiles({operands[0]}, batch, [&](size_t) {
        encodeFile(library, operands[0], output, request, depthGiven, maxPixels, overwrite);
    });
}
