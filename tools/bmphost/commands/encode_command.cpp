// bmphost encode: PNG, PPM, PGM or bitmap files to bitmap files of a chosen layout.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "commands/commands.h"
#include "commands/console.h"
#include "commands/conversion.h"
#include "commands/options.h"
#include "commands/output_file.h"
#include "pictures/picture_files.h"
#include "plugin/bitmap_header.h"
#include "plugin/bitmap_reader.h"
#include "plugin/bitmap_writer.h"
#include "system/failure.h"
#include "system/input_file.h"

namespace {

// Writes pictures and bitmaps as bitmap files through the plug-in. RunEncode turns the layout
// options into one WriteRequest for the whole run; EncodeFile works on its own copy, which
// CompleteRequest finishes once the image's colours are counted. ReadSourceImage chooses the
// reader by the file's content, not its name, and has the size checked before a bitmap's pixels
// are read. After writing, the layout the plug-in chose is compared with the one requested, and a
// difference becomes a warning before the output is committed.
const char *const kEncodeHelp =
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

// Takes the path by value because it lowers the letters in its own copy.
bool HasBitmapExtension(std::string path)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
    // Something has to stand before the extension: "a.bmp" has 5 characters and passes, while
    // ".bmp" has 4 and does not.
    for (const char *extension : {".bmp", ".rle", ".dib"})
        if (path.size() > 4 && path.compare(path.size() - 4, 4, extension) == 0)
            return true;
    return false;
}

int32_t ParseDepth(const std::string &text)
{
    // ParseNumber only bounds the range, so 12 gets through it and is refused after the loop.
    int32_t depth = ParseNumber(text, 1, 32, kDepthOption);
    for (int32_t allowed : {1, 4, 8, 16, 24, 32})
        if (depth == allowed)
            return depth;
    throw UsageError(std::string(kDepthOption.name) + " takes 1, 4, 8, 16, 24 or 32, not " + text);
}

// Compared as text and not as a number, so "0565" is refused.
Pixel16 ParseLayout(const std::string &text)
{
    if (text == "565")
        return Pixel16::Rgb565;
    if (text == "555")
        return Pixel16::Rgb555;
    if (text == "444")
        return Pixel16::Rgb444;
    throw UsageError(std::string(kLayoutOption.name) + " takes 565, 555 or 444, not " + text);
}

// The layout options; the depth may still depend on the input.
WriteRequest RequestFrom(const Arguments &parsed, bool &depthGiven)
{
    WriteRequest request;
    depthGiven = parsed.Has(kDepthOption);
    if (depthGiven)
        request.layout.depth = ParseDepth(parsed.Value(kDepthOption));
    if (parsed.Has(kLayoutOption)) {
        // The two options may be given together only when they agree: --depth 16 --layout 565
        // passes, --depth 24 --layout 565 is a usage error.
        if (depthGiven && request.layout.depth != 16)
            throw UsageError(std::string(kLayoutOption.name) + " is for 16-bit files, not " + kDepthOption.name + " " +
                             parsed.Value(kDepthOption));
        request.layout.depth = 16;
        // --layout counts as a chosen depth from here on, so that SizeCheckFor checks with 16 bits
        // and CompleteRequest is told the depth is fixed.
        depthGiven = true;
        request.layout.pixel16 = ParseLayout(parsed.Value(kLayoutOption));
    }
    request.layout.runLength = parsed.Has(kRleOption);
    request.layout.topDown = parsed.Has(kTopDownOption);
    if (parsed.Has(kDpiOption)) {
        Resolution dpi = ParseDpi(parsed.Value(kDpiOption));
        request.xDpi = dpi.xDpi;
        request.yDpi = dpi.yDpi;
    }
    return request;
}

// The pixel limit, and the bitmap's own at the asked depth or else the deepest one a default
// layout takes.
SizeCheck SizeCheckFor(uint64_t maxPixels, const WriteRequest &request, bool depthGiven, const std::string &input)
{
    // The real default depth depends on the colours, which are unknown until the pixels are read,
    // and this check runs before that. 24 bits is the largest case: a row of 1000 pixels needs
    // 3000 bytes there and 1000 at 8 bits.
    const int32_t depth = depthGiven ? request.layout.depth : 24;
    // Captures by value, the path included, because the returned check is used after this
    // function's parameters are gone.
    return [=](int64_t width, int64_t height) {
        CheckPixelLimit(width, height, maxPixels, input);
        CheckBitmapLimits(width, height, depth, input);
    };
}

// The image encode starts from: a bitmap read through the plug-in (with or without its file
// header), or a picture file. A source whose alpha is dropped gives a warning.
Image ReadSourceImage(const PluginLibrary &library, const std::string &path, const SizeCheck &checkSize)
{
    // Optional so that it can be closed early: the header is looked at through it, and then either
    // the plug-in opens the path itself or the picture reader goes on with this same object.
    std::optional<InputFile> input(std::in_place, path);
    if (ReadStoredHeader(*input).bitmap) {
        // Releases the file before BitmapFile opens the same path.
        input.reset();
        BitmapFile bitmap(library, path);
        bitmap.ReadHeader();
        // Has to stay between ReadHeader, which supplies the size, and ReadImage, which loads
        // every pixel.
        checkSize(bitmap.Info().width, bitmap.Info().height);
        Image image = bitmap.ReadImage();
        for (const std::string &warning : bitmap.Warnings(true))
            ReportWarning(path + ": " + warning);
        return image;
    }
    // The check is passed in because a picture's size is known only inside its reader.
    Image image = ReadPictureFile(*input, path, checkSize);
    if (image.translucent)
        ReportWarning(path + ": alpha is not fully opaque and is dropped; bitmaps are written opaque");
    return image;
}

// `asked` is the layout after CompleteRequest, so a depth chosen from the colours counts as asked
// for just like one from --depth.
void WarnAboutLayout(const std::string &output, const BitmapLayout &asked, const WriteOutcome &outcome)
{
    if (outcome.written == asked)
        return;
    std::string reason = MismatchReason(asked, outcome);
    // The reason is put in brackets only when MismatchReason finds one.
    ReportWarning(output + ": asked for " + DescribeLayout(asked) + ", the plug-in wrote " +
                  DescribeLayout(outcome.written) + (reason.empty() ? "" : " (" + reason + ")"));
}

// `request` is a copy on purpose: CompleteRequest changes it to suit this image, and the original
// is shared by all files and threads of the run.
void EncodeFile(const PluginLibrary &library, const std::string &input, const std::string &output, WriteRequest request,
                bool depthGiven, uint64_t maxPixels, bool overwrite)
{
    OutputFile out(output, input, overwrite);
    // Reading and writing are wrapped separately, so that running out of memory names the input
    // here and the output below.
    Image source = NamingFileWhenOutOfMemory(
        input, [&] { return ReadSourceImage(library, input, SizeCheckFor(maxPixels, request, depthGiven, input)); });
    WriteOutcome outcome = NamingFileWhenOutOfMemory(out.Name(), [&] {
        const ColourCensus census = CensusOf(source);
        // Needs the census, and has to come before the write, which takes its layout from the
        // request.
        CompleteRequest(request, depthGiven, source, census);
        return WriteBitmapFile(library, source, census, request, out.File(), out.Name());
    });
    // Comes before the commit so that, with --strict, the warning can still keep the output from
    // being left behind.
    WarnAboutLayout(out.Name(), request.layout, outcome);
    out.Commit();
}

} // namespace

const std::vector<OptionRule> kEncodeOptions = {kHelpOption,    kPluginOption, kStrictOption, kJobsOption,
                                                kFolderOption,  kForceOption,  kDepthOption,  kRleOption,
                                                kTopDownOption, kLayoutOption, kDpiOption,    kMaxPixelsOption};

int RunEncode(const std::vector<std::string> &arguments, const std::string &pluginPath)
{
    Arguments parsed = ParseArguments(arguments, kEncodeOptions);
    if (PrintedHelp(parsed, kEncodeHelp))
        return kExitSuccess;
    const bool overwrite = parsed.Has(kForceOption);
    // Set by RequestFrom, for --depth and for --layout alike, then only read by the conversions.
    bool depthGiven = false;
    const WriteRequest request = RequestFrom(parsed, depthGiven);
    const uint64_t maxPixels =
        parsed.Has(kMaxPixelsOption) ? ParseMaxPixels(parsed.Value(kMaxPixelsOption)) : kDefaultMaxPixels;
    FileCommand command;
    command.operandsExpected = "expected IN and OUT.bmp, or -o DIR and files";
    command.folderExtension = ".bmp";
    // Standard output has no extension to check, so "-" is let through; RunFileCommand calls this
    // only for a single IN and OUT.
    command.checkOutput = [](const std::string &output) {
        if (!HasBitmapExtension(output) && output != kStandardStreamName)
            throw UsageError("OUT must end in .bmp, .rle or .dib: " + output);
    };
    command.convert = [&](const PluginLibrary &library, const std::string &input, const std::string &output) {
        EncodeFile(library, input, output, request, depthGiven, maxPixels, overwrite);
    };
    return RunFileCommand(parsed, pluginPath, command);
}
