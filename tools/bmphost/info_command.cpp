// bmphost info FILE...: what the plug-in reports about each file, as text blocks or JSON lines.
#include "bitmap_reader.h"
#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "failure.h"
#include "json_object.h"

#include <cstdio>
#include <filesystem>
#include <optional>

namespace {

// Printed by --help. The pixel limit is written out here, while gatherFacts uses DefaultMaxPixels,
// so the two must be kept in step.
const char *const InfoHelp =
    "usage: bmphost info [--json] [--strict] [--plugin PATH] FILE...\n"
    "\n"
    "Describes each bitmap file as the plug-in reads it: file size, width, height, stored\n"
    "depth and compression, header kind, palette entries in use, row order, row size and\n"
    "resolution. A file the plug-in refuses is described as far as its header goes, with the\n"
    "plug-in's status. The rows of images up to 128000000 pixels are read as well: a file\n"
    "that ends before its last row, or pixels whose palette index has no entry, give a\n"
    "warning. The exit code is 1 when any file could not be described.\n"
    "\n"
    "  --json     one JSON object a line for each file, with the same fields; a file that\n"
    "             cannot be described has \"refused\" with the reason\n"
    "  --strict   a warning about a file makes it count as not described\n";

// What is known about one file: as much as could be found before anything refused it.
struct FileFacts {
    std::string path;
    // Empty when the system gives no size for the path.
    std::optional<uintmax_t> bytes;
    // Empty when the file could not be opened as a bitmap. Both printers test this before they use
    // it for a refused file.
    std::optional<StoredHeader> stored;
    // Set only after every step has succeeded. The printers use info, params and the resolution
    // only when it is true, since a refusal can leave them at zero.
    bool described = false;
    ImageInfo info = {};
    ReadParams params = {};
    int32_t xDpi = 0;
    int32_t yDpi = 0;
    std::string refusal; // the cause, when the plug-in or the file system refused
    std::string message; // the same as "FILE: cause"
};

// Collects facts step by step, storing each before the next step can throw, so a refused file
// keeps what was learned up to then. A Failure is turned into text here and does not stop the
// files that follow; other exceptions pass through.
FileFacts gatherFacts(const PluginLibrary &library, const std::string &path)
{
    FileFacts facts;
    facts.path = path;
    // With an error code, file_size does not throw; a missing file is left for the opening below,
    // which gives the reason.
    std::error_code error;
    uintmax_t bytes = std::filesystem::file_size(path, error);
    if (!error)
        facts.bytes = bytes;
    try {
        BitmapFile bitmap(library, path);
        // Taken before readHeader, which may refuse the file: this is what lets a refused bitmap
        // still show its depth and compression.
        facts.stored = bitmap.storedHeader();
        bitmap.readHeader();
        facts.info = bitmap.info();
        facts.params = bitmap.readParams();
        facts.xDpi = bitmap.xDpi();
        facts.yDpi = bitmap.yDpi();
        // Damage shows only in the rows: they are read, and what the host sees is reported;
        // as decode refuses them by default, images above the pixel limit are not read.
        const ImageInfo &info = bitmap.info();
        // Both sides must be positive before the casts, or a negative one would become huge. The
        // product is taken in 64 bits, as 100000 x 100000 is 10000000000 and does not fit in 32.
        // The row callback is empty because the rows are read only for the warnings this brings
        // out.
        if (info.width > 0 && info.height > 0 &&
            static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.height) <= DefaultMaxPixels)
            bitmap.readRows([](int32_t, const uint8_t *) {});
        // Must follow the row reading, so that warnings from it count under --strict, and must
        // precede the next line, so that such a file is not marked as described.
        refuseAfterWarnings(path);
        facts.described = true;
    } catch (const Failure &refusal) {
        // The bare cause goes into the file's own block or JSON object, which already names the
        // path; the full message goes to the error output.
        facts.refusal = refusal.cause();
        facts.message = refusal.what();
    }
    return facts;
}

bool hasMasks(const StoredHeader &header)
{
    // A core header has no compression field and no masks, so the header size is tested as well.
    return header.compression == BiBitfields && header.headerSize > CoreHeaderSize;
}

const char *deliveredPixelsText(const ImageInfo &info)
{
    switch (deliveredPixelKind(info)) {
    case PixelKind::Indexed:
        return "8-bit palette indices";
    case PixelKind::Grey:
        return "8-bit indices without a palette";
    default:
        return "24-bit blue, green, red";
    }
}

const char *rowOrderText(const ReadParams &params)
{
    // Any value but RowOrderTopDown is shown as bottom-up.
    return params.rowOrder == RowOrderTopDown ? "top-down" : "bottom-up";
}

// --- text blocks -------------------------------------------------------------------------------

void printField(const char *label, const std::string &value)
{
    // Labels are padded to 13 characters, the length of "stored depth:", so the values line up. A
    // longer label would push its value out of the column.
    std::printf("  %-13s %s\n", label, value.c_str());
}

std::string masksText(const StoredHeader &header)
{
    // The text takes at most 40 characters, with eight hexadecimal digits for each mask. Four
    // digits are only the minimum: 0xF800 prints as such, and 0xFF0000 in full.
    char text[64];
    std::snprintf(text, sizeof text, ", masks 0x%04X 0x%04X 0x%04X", static_cast<unsigned>(header.masks[0]),
                  static_cast<unsigned>(header.masks[1]), static_cast<unsigned>(header.masks[2]));
    return text;
}

// Depth, compression and header kind as the file's own bytes state them.
void printStoredFields(const StoredHeader &header)
{
    // The fields of a header that was cut short are not shown, as they may not have been read.
    if (!header.complete) {
        printField("header:", "incomplete");
        return;
    }
    printField("stored depth:", std::to_string(header.bitCount) + (header.bitCount == 1 ? " bit" : " bits") +
                                    " per pixel");
    printField("compression:", compressionText(header.compression) + (hasMasks(header) ? masksText(header) : ""));
    printField("header:", headerKindText(header.headerSize));
}

std::string paletteText(const ImageInfo &info)
{
    if (!info.hasPalette)
        return "none";
    return std::to_string(info.paletteCount) + (info.paletteCount == 1 ? " entry" : " entries") + " in use";
}

// A file that was not even opened as a bitmap has no block; blocks are separated by a blank line.
void printBlock(const FileFacts &facts, bool &blockPrinted)
{
    // Nothing is lost by the silence: runInfo still reports the refusal as an error.
    if (!facts.stored)
        return;
    // The blank line goes before each block but the first, so none trails after the last. Files
    // without a block leave blockPrinted as it was.
    std::printf("%s%s\n", blockPrinted ? "\n" : "", facts.path.c_str());
    blockPrinted = true;
    if (facts.bytes)
        printField("file size:", std::to_string(*facts.bytes) + " bytes");
    // A refused file shows only what its own bytes state, and then the reason.
    if (!facts.described) {
        printStoredFields(*facts.stored);
        printField("refused:", facts.refusal);
        return;
    }
    printField("width:", std::to_string(facts.info.width));
    printField("height:", std::to_string(facts.info.height));
    printStoredFields(*facts.stored);
    printField("palette:", paletteText(facts.info));
    printField("rows:", std::string(deliveredPixelsText(facts.info)) + ", " + rowOrderText(facts.params));
    printField("row size:", std::to_string(facts.params.rowSize) + " bytes");
    printField("resolution:", std::to_string(facts.xDpi) + " x " + std::to_string(facts.yDpi) + " dpi");
}

// --- JSON lines --------------------------------------------------------------------------------

void addStoredFields(const StoredHeader &header, JsonObject &json)
{
    // The "header" key is present either way: it holds "incomplete" or the kind of header. The
    // other stored fields are left out when the header is incomplete.
    if (!header.complete) {
        json.add("header", "incomplete");
        return;
    }
    json.add("storedDepth", header.bitCount);
    json.add("compression", header.compression).add("compressionName", compressionText(header.compression));
    // The fixed array is copied into a vector, so the masks come out as numbers, not as the
    // hexadecimal text of the block form.
    if (hasMasks(header))
        json.add("masks", std::vector<uint32_t>(std::begin(header.masks), std::end(header.masks)));
    json.add("header", headerKindText(header.headerSize)).add("headerSize", header.headerSize);
}

// Prints one line for every file, also for one that could not be opened, which then has "file",
// "refused" and, if known, "bytes". This differs from printBlock, which skips such files.
void printJson(const FileFacts &facts)
{
    JsonObject json;
    json.add("file", facts.path);
    if (facts.bytes)
        json.add("bytes", static_cast<int64_t>(*facts.bytes));
    if (facts.described) {
        json.add("width", facts.info.width).add("height", facts.info.height);
        addStoredFields(*facts.stored, json);
        // A described file without a palette gets null and not a missing key, so described files
        // have the same key here.
        if (facts.info.hasPalette)
            json.add("paletteEntries", facts.info.paletteCount);
        else
            json.addNull("paletteEntries");
        json.add("rows", deliveredPixelsText(facts.info)).add("rowOrder", rowOrderText(facts.params));
        json.add("rowSize", facts.params.rowSize).add("xDpi", facts.xDpi).add("yDpi", facts.yDpi);
    } else {
        if (facts.stored)
            addStoredFields(*facts.stored, json);
        json.add("refused", facts.refusal);
    }
    std::printf("%s\n", json.text().c_str());
}

} // namespace

const std::vector<OptionRule> InfoOptions = {HelpOption, PluginOption, StrictOption, {"--json", false}};

int runInfo(const std::vector<std::string> &arguments, const std::string &pluginPath)
{
    Arguments parsed = parseArguments(arguments, InfoOptions);
    if (parsed.has("--help")) {
        std::fputs(InfoHelp, stdout);
        return ExitSuccess;
    }
    if (parsed.operands().empty())
        throw UsageError("no FILE given");
    // Set before the loop, because gatherFacts relies on it when it decides whether warnings
    // refuse a file.
    setWarningsFail(parsed.has(StrictOption.name));
    const bool json = parsed.has("--json");
    PluginLibrary library(parsed.value("--plugin", pluginPath));
    bool allDescribed = true;
    bool blockPrinted = false;
    for (const std::string &path : parsed.operands()) {
        // Called anew for each path, ahead of gatherFacts, so that the warnings of one file are
        // not held against the next.
        beginFileWarnings();
        FileFacts facts = gatherFacts(library, path);
        if (json)
            printJson(facts);
        else
            printBlock(facts, blockPrinted);
        if (!facts.described) {
            // Standard output is flushed before the error is reported, so the block or JSON line
            // comes ahead of its error when both go to the same place.
            std::fflush(stdout);
            reportError(facts.message);
        }
        // One refused file settles the exit code, but the loop goes on and the remaining files are
        // still described.
        allDescribed = allDescribed && facts.described;
    }
    return allDescribed ? ExitSuccess : ExitFailure;
}
