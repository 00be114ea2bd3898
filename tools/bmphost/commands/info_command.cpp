// bmphost info FILE...: what the plug-in reports about each file, as text blocks or JSON lines.
#include <cstdio>
#include <filesystem>
#include <optional>

#include "commands/commands.h"
#include "commands/console.h"
#include "commands/conversion.h"
#include "commands/json_object.h"
#include "commands/options.h"
#include "plugin/bitmap_reader.h"
#include "system/failure.h"
#include "system/system.h"

namespace {

// Describes bitmap files by reading each one in full through the plug-in and printing what was
// learnt. GatherFacts fills a FileFacts step by step and turns a Failure into a stored refusal, so
// a refused file is still printed with whatever was found before. PrintBlock or PrintJson then
// writes the facts to standard output, and only afterwards does the callback in RunInfo throw,
// which makes the file count as failed. Commands without outputs run as one job, so files are
// handled in the order given, and the flag shared between text blocks needs no lock.
const char *const kInfoHelp =
    "usage: bmphost info [--json] [--strict] [--max-pixels N] [--plugin PATH] FILE...\n"
    "\n"
    "Describes each bitmap file (with or without its file header) as the plug-in reads it:\n"
    "file size, width, height, stored depth and compression, header kind, palette entries in\n"
    "use, row order, the stored row size, the pixel data's offset and resolution. A file the\n"
    "plug-in refuses is described as far as its header goes, with the reason and the plug-in's\n"
    "status. The rows are read as well: a file that ends before its last row, pixels whose\n"
    "palette index has no entry, and a pixel data offset inside the headers give a warning.\n"
    "Images of more pixels than decode takes are refused as decode refuses them. The exit code\n"
    "is 1 when any file could not be described.\n"
    "\n"
    "  --json           one JSON object a line for each file, with the same fields; a file that\n"
    "                   cannot be described has \"refused\" with the reason\n"
    "  --max-pixels N   refuse bitmaps of more than N pixels (default: 128000000)\n"
    "  --strict         a warning about a file makes it count as not described\n";

// What is known about one file: as much as could be found before anything refused it.
struct FileFacts {
    std::string path;
    // Unset when the file system gives no size; both printers then leave the field out.
    std::optional<uintmax_t> bytes;
    // Set once the file is open. While it is unset, PrintBlock prints nothing at all.
    std::optional<StoredHeader> stored;
    bool headerRead = false; // the plug-in took the header: info, params and resolution hold
    // Set last, after the rows are read and --strict has had its say; while it is false, `refusal`
    // holds the reason.
    bool described = false;
    ImageInfo info = {};
    ReadParams params = {};
    int32_t xDpi = 0;
    int32_t yDpi = 0;
    std::string refusal; // the cause, when the plug-in or the file system refused
    std::string message; // the same as "FILE: cause"
};

FileFacts GatherFacts(const PluginLibrary &library, const std::string &path, uint64_t maxPixels)
{
    FileFacts facts;
    facts.path = path;
    std::error_code error;
    // The overload with an error code does not throw, so a missing size alone does not refuse the
    // file.
    uintmax_t bytes = std::filesystem::file_size(PathOf(path), error);
    if (!error)
        facts.bytes = bytes;
    try {
        NamingFileWhenOutOfMemory(path, [&] {
            BitmapFile bitmap(library, path);
            // Taken before ReadHeader, where the plug-in may refuse the file, so that the stored
            // fields can be shown even then.
            facts.stored = bitmap.Header();
            bitmap.ReadHeader();
            // Set before the size check and the rows, so a failure in either still leaves the
            // plug-in's width and height to print.
            facts.headerRead = true;
            facts.info = bitmap.Info();
            facts.params = bitmap.Params();
            facts.xDpi = bitmap.XDpi();
            facts.yDpi = bitmap.YDpi();
            // Damage shows only in the rows: they are read, and what the host sees is reported.
            bitmap.CheckSize(maxPixels);
            // The pixels themselves are not used; returning true each time carries the reading
            // through to the last row.
            bitmap.ReadRows([](int32_t, const uint8_t *) { return true; });
            for (const std::string &warning : bitmap.Warnings(false))
                ReportWarning(path + ": " + warning);
        });
        // Inside the try block, so that a refusal because of --strict is caught below and printed
        // like any other, and before `described` is set.
        RefuseAfterWarnings(path);
        facts.described = true;
    } catch (const Failure &refusal) {
        // Cause() leaves out the file's name, which both printers show on their own.
        facts.refusal = refusal.Cause();
        facts.message = refusal.what();
    }
    return facts;
}

// The width and height the plug-in reported, or else those the header states.
std::optional<std::pair<int64_t, int64_t>> SizeOf(const FileFacts &facts)
{
    if (facts.headerRead)
        return std::make_pair<int64_t, int64_t>(facts.info.width, facts.info.height);
    // A header that was cut short gives no size, and both printers then leave out width and
    // height.
    if (!facts.stored || !facts.stored->complete)
        return std::nullopt;
    return std::make_pair<int64_t, int64_t>(facts.stored->file.width, facts.stored->file.height);
}

// Used by both the text and the JSON printer, so the two name the pixels alike.
const char *DeliveredPixelsText(const ImageInfo &info)
{
    switch (DeliveredPixelKind(info)) {
    case PixelKind::Indexed:
        return "8-bit palette indices";
    case PixelKind::Grey:
        return "8-bit indices without a palette";
    default:
        return "24-bit blue, green, red";
    }
}

const char *RowOrderText(const ReadParams &params)
{
    return params.rowOrder == RowOrderTopDown ? "top-down" : "bottom-up";
}

// Pads to at least four digits and lets longer values grow: 0x1F gives "0x001F", 0xFF0000 gives
// "0xFF0000". The longest result, ten characters and the terminator, fits the buffer.
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

// --- text blocks -------------------------------------------------------------------------------

void AddField(std::string &block, const char *label, const std::string &value)
{
    // Two spaces, the label padded to 13 and one more space start every value at column 17;
    // "stored depth:" is exactly 13 long. Only the label goes through the fixed buffer, so a value
    // may have any length.
    char field[32];
    std::snprintf(field, sizeof field, "  %-13s ", label);
    block.append(field).append(value).append("\n");
}

// Begins with a comma because it is appended to the compression's name. Masks for 5, 6 and 5 bits
// read ", masks 0xF800 0x07E0 0x001F"; a fourth mask of zero is left out.
std::string MasksText(const BmpStoredFile &file)
{
    std::string text = ", masks " + Hex(file.masks[0]) + " " + Hex(file.masks[1]) + " " + Hex(file.masks[2]);
    return file.masks[3] != 0 ? text + ", alpha " + Hex(file.masks[3]) : text;
}

// Depth, compression and header kind as the file's own bytes state them.
void AddStoredFields(std::string &block, const StoredHeader &header)
{
    // Nothing else in the header is printed when it is incomplete.
    if (!header.complete) {
        AddField(block, "header:", "incomplete");
        return;
    }
    const BmpStoredFile &file = header.file;
    AddField(block, "stored depth:",
             std::to_string(file.bitCount) + (file.bitCount == 1 ? " bit" : " bits") + " per pixel");
    AddField(block, "compression:", CompressionText(file.compression) + (file.masksStored ? MasksText(file) : ""));
    AddField(block, "header:", HeaderKindText(header));
}

std::string PaletteText(const ImageInfo &info)
{
    if (!info.hasPalette)
        return "none";
    return std::to_string(info.paletteCount) + (info.paletteCount == 1 ? " entry" : " entries") + " in use";
}

std::string StoredRowText(const StoredHeader &header)
{
    // Run-length encoded rows vary in length, so there is no single size to give.
    return IsRunLength(header) ? "run-length encoded" : std::to_string(StoredRowBytes(header)) + " bytes";
}

// A file that was not even opened as a bitmap has no block; blocks are separated by a blank line.
void PrintBlock(const FileFacts &facts, bool &blockPrinted)
{
    if (!facts.stored)
        return;
    // The blank line goes before a block and not after it, so none trails the last one. The flag
    // is set only for files that get a block, so one that could not be opened leaves no gap.
    std::string block(blockPrinted ? "\n" : "");
    // PrintOutput writes text as it is, so the path, and the refusal below, have their control
    // characters escaped here.
    block.append(Printable(facts.path)).append("\n");
    blockPrinted = true;
    if (facts.bytes)
        AddField(block, "file size:", std::to_string(*facts.bytes) + " bytes");
    if (auto size = SizeOf(facts)) {
        AddField(block, "width:", std::to_string(size->first));
        AddField(block, "height:", std::to_string(size->second));
    }
    AddStoredFields(block, *facts.stored);
    // The fields in the other branch rely on what the plug-in reported, which may be missing for a
    // refused file.
    if (!facts.described) {
        AddField(block, "refused:", Printable(facts.refusal));
    } else {
        AddField(block, "palette:", PaletteText(facts.info));
        AddField(block, "rows:", std::string(DeliveredPixelsText(facts.info)) + ", " + RowOrderText(facts.params));
        AddField(block, "stored row:", StoredRowText(*facts.stored));
        AddField(block, "pixel data:", "at offset " + std::to_string(facts.stored->file.pixelOffset));
        AddField(block, "resolution:", std::to_string(facts.xDpi) + " x " + std::to_string(facts.yDpi) + " dpi");
    }
    PrintOutput(block);
}

// --- JSON lines --------------------------------------------------------------------------------

void AddJsonStoredFields(const StoredHeader &header, JsonObject &json)
{
    if (!header.complete) {
        json.Add("header", "incomplete");
        return;
    }
    const BmpStoredFile &file = header.file;
    json.Add("storedDepth", file.bitCount);
    json.Add("compression", file.compression).Add("compressionName", CompressionText(file.compression));
    // Only the first three masks go into the array; the fourth has a key of its own, present when
    // it is not zero.
    if (file.masksStored)
        json.Add("masks", std::vector<uint32_t>(std::begin(file.masks), std::begin(file.masks) + 3));
    if (file.masks[3] != 0)
        json.Add("alphaMask", file.masks[3]);
    json.Add("header", HeaderKindText(header)).Add("headerSize", file.headerSize);
    json.AddFlag("headerlessDib", header.headerless);
}

// Unlike PrintBlock, this prints something even for a file that could not be opened, so each file
// gets its line.
void PrintJson(const FileFacts &facts)
{
    JsonObject json;
    json.Add("file", facts.path);
    if (facts.bytes)
        json.Add("bytes", static_cast<int64_t>(*facts.bytes));
    if (auto size = SizeOf(facts))
        json.Add("width", size->first).Add("height", size->second);
    if (facts.stored)
        AddJsonStoredFields(*facts.stored, json);
    if (!facts.described) {
        json.Add("refused", facts.refusal);
    } else {
        // A described file always has this key, null when there is no palette, so a reader need
        // not tell a missing key from a missing palette; "storedRowBytes" is treated alike.
        if (facts.info.hasPalette)
            json.Add("paletteEntries", facts.info.paletteCount);
        else
            json.AddNull("paletteEntries");
        json.Add("rows", DeliveredPixelsText(facts.info)).Add("rowOrder", RowOrderText(facts.params));
        if (IsRunLength(*facts.stored))
            json.AddNull("storedRowBytes");
        else
            json.Add("storedRowBytes", static_cast<int64_t>(StoredRowBytes(*facts.stored)));
        json.Add("pixelOffset", facts.stored->file.pixelOffset).Add("xDpi", facts.xDpi).Add("yDpi", facts.yDpi);
    }
    PrintOutput(json.Text() + "\n");
}

} // namespace

const std::vector<OptionRule> kInfoOptions = {kHelpOption, kPluginOption, kStrictOption, kJsonOption, kMaxPixelsOption};

int RunInfo(const std::vector<std::string> &arguments, const std::string &pluginPath)
{
    Arguments parsed = ParseArguments(arguments, kInfoOptions);
    if (PrintedHelp(parsed, kInfoHelp))
        return kExitSuccess;
    const bool json = parsed.Has(kJsonOption);
    const uint64_t maxPixels =
        parsed.Has(kMaxPixelsOption) ? ParseMaxPixels(parsed.Value(kMaxPixelsOption)) : kDefaultMaxPixels;
    bool blockPrinted = false;
    FileCommand command;
    // Makes RunFileCommand take every operand as an input, so checkOutput and folderExtension can
    // stay unset.
    command.writesOutputs = false;
    command.convert = [&](const PluginLibrary &library, const std::string &input, const std::string &) {
        FileFacts facts = GatherFacts(library, input, maxPixels);
        if (json)
            PrintJson(facts);
        else
            PrintBlock(facts, blockPrinted);
        // Thrown only after printing, so the description is out first. ConvertGuarded catches it,
        // reports the file in one line and counts it as failed, which makes the exit code 1.
        if (!facts.described)
            throw Failure(facts.path, facts.refusal);
    };
    return RunFileCommand(parsed, pluginPath, command);
}
