// bmphost info FILE...: what the plug-in reports about each file.
#include "bitmap_reader.h"
#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "failure.h"

#include <cstdio>

namespace {

const char *const InfoHelp =
    "usage: bmphost info [--plugin PATH] FILE...\n"
    "\n"
    "Describes each bitmap file as the plug-in reads it: width, height, stored depth and\n"
    "compression, header kind, palette entries in use, row order, row size and resolution.\n"
    "A file the plug-in refuses is described as far as its header goes, with the plug-in's\n"
    "status. The exit code is 1 when any file could not be described.\n";

void printField(const char *label, const std::string &value)
{
    std::printf("  %-13s %s\n", label, value.c_str());
}

std::string masksText(const StoredHeader &header)
{
    char text[64];
    std::snprintf(text, sizeof text, ", masks 0x%04X 0x%04X 0x%04X", static_cast<unsigned>(header.masks[0]),
                  static_cast<unsigned>(header.masks[1]), static_cast<unsigned>(header.masks[2]));
    return text;
}

// Depth, compression and header kind as the file's own bytes state them.
void printStoredFields(const StoredHeader &header)
{
    if (!header.complete) {
        printField("header:", "incomplete");
        return;
    }
    printField("stored depth:", std::to_string(header.bitCount) + (header.bitCount == 1 ? " bit" : " bits") +
                                    " per pixel");
    bool hasMasks = header.compression == BiBitfields && header.headerSize > CoreHeaderSize;
    printField("compression:", compressionText(header.compression) + (hasMasks ? masksText(header) : ""));
    printField("header:", headerKindText(header.headerSize));
}

std::string deliveredRowsText(const ImageInfo &info, const ReadParams &params)
{
    const char *pixels = "24-bit blue, green, red";
    PixelKind kind = deliveredPixelKind(info);
    if (kind == PixelKind::Indexed)
        pixels = "8-bit palette indices";
    else if (kind == PixelKind::Grey)
        pixels = "8-bit indices without a palette";
    return std::string(pixels) + ", " + (params.rowOrder == RowOrderTopDown ? "top-down" : "bottom-up");
}

std::string paletteText(const ImageInfo &info)
{
    if (!info.hasPalette)
        return "none";
    return std::to_string(info.paletteCount) + (info.paletteCount == 1 ? " entry" : " entries") + " in use";
}

void printReport(const BitmapFile &bitmap)
{
    const ImageInfo &info = bitmap.info();
    printField("width:", std::to_string(info.width));
    printField("height:", std::to_string(info.height));
    printStoredFields(bitmap.storedHeader());
    printField("palette:", paletteText(info));
    printField("rows:", deliveredRowsText(info, bitmap.readParams()));
    printField("row size:", std::to_string(bitmap.readParams().rowSize) + " bytes");
    printField("resolution:", std::to_string(bitmap.xDpi()) + " x " + std::to_string(bitmap.yDpi()) + " dpi");
}

// Returns false when the file could not be described. Blocks are separated by a blank line.
bool describeFile(const PluginLibrary &library, const std::string &path, bool &blockPrinted)
{
    try {
        BitmapFile bitmap(library, path);
        std::printf("%s%s\n", blockPrinted ? "\n" : "", path.c_str());
        blockPrinted = true;
        try {
            bitmap.readHeader();
        } catch (const Failure &refusal) {
            printStoredFields(bitmap.storedHeader());
            printField("refused:", refusal.cause());
            std::fflush(stdout);
            reportError(refusal.what());
            return false;
        }
        printReport(bitmap);
        return true;
    } catch (const Failure &failure) {
        std::fflush(stdout);
        reportError(failure.what());
        return false;
    }
}

} // namespace

int runInfo(const std::vector<std::string> &arguments, const std::string &pluginPath)
{
    Arguments parsed = parseArguments(arguments, {HelpOption, PluginOption});
    if (parsed.has("--help")) {
        std::fputs(InfoHelp, stdout);
        return ExitSuccess;
    }
    if (parsed.operands().empty())
        throw UsageError("no FILE given");
    PluginLibrary library(parsed.value("--plugin", pluginPath));
    bool allDescribed = true;
    bool blockPrinted = false;
    for (const std::string &path : parsed.operands())
        allDescribed = describeFile(library, path, blockPrinted) && allDescribed;
    return allDescribed ? ExitSuccess : ExitFailure;
}
