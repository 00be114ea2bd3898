// bmphost info FILE...: what the plug-in reports about each file, as text blocks or JSON lines.
#include <bit>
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

// Reads each named file through the plug-in into one FileFacts, then prints that record as a text
// block or as a JSON line. GatherFacts fills the record step by step and turns a Failure into its
// refusal text, so whatever was learned before the refusal is still printed. Both printers share
// the same helpers, and Holds decides from the number of bytes read whether a header field may be
// shown at all. RunInfo prints first and only then throws the refusal again, so that
// RunFileCommand learns of the file that failed.
const char *const kInfoHelp =
    "usage: bmphost info [--json] [--strict] [--max-pixels N] [--plugin PATH] FILE...\n"
    "\n"
    "Describes each bitmap file (with or without its file header) as the plug-in reads it:\n"
    "file size, width, height, stored depth and compression, header kind, palette entries in\n"
    "use, row order, the stored row size, the pixel data's offset, resolution, the alpha its\n"
    "pixels hold (an alpha of 0 in every pixel is read as opaque) and the colour space of a\n"
    "version 4 or 5 header (with the rendering intent, and an embedded profile's size and\n"
    "description, or a linked profile's file name, which is not opened). A file the plug-in\n"
    "refuses is described as far as its header goes, with the reason and the plug-in's status.\n"
    "The rows are read as well: a file that ends before its last row, pixels whose palette\n"
    "index has no entry, a profile decode leaves out and a pixel data offset inside the\n"
    "headers give a warning; a file with no pixel data at all is refused. Images of more\n"
    "pixels than decode takes are refused as decode refuses them. The exit code is 1 when any\n"
    "file could not be described.\n"
    "\n"
    "  --json           one JSON object a line for each file, with the same fields; a file that\n"
    "                   cannot be described has \"refused\" with the reason\n"
    "  --max-pixels N   refuse bitmaps of more than N pixels (default: 128000000)\n"
    "  --strict         a warning about a file makes it count as not described\n";

// What is known about one file: as much as could be found before anything refused it.
struct FileFacts {
    std::string path;
    // Empty when the file system gives no size; that alone refuses nothing, the size is just left
    // out of the output.
    std::optional<uintmax_t> bytes;
    // Set once the file was opened as a bitmap. The text output prints no block without it, and
    // the JSON output leaves the header fields out.
    std::optional<StoredHeader> stored;
    std::optional<BitmapColour> colour;
    std::optional<AlphaRange> alpha; // the rows were read, of a file with an alpha mask
    bool headerRead = false;         // the plug-in took the header: info, params and resolution hold
    // Set last, after every read and the check for warnings. The printers rely on it: when it is
    // true, `stored`, `info`, `params` and the resolution are all filled, and `stored` is used
    // without a further test.
    bool described = false;
    ImageInfo info = {};
    ReadParams params = {};
    int32_t xDpi = 0;
    int32_t yDpi = 0;
    std::string refusal; // the cause, when the plug-in or the file system refused
    std::string message; // the same as "FILE: cause"
};

// Never lets a Failure out: the facts are assigned one after another, and the first Failure ends
// the sequence with the earlier ones kept. The order of the steps therefore decides how much a
// refused file can still show.
FileFacts GatherFacts(const PluginLibrary &library, const std::string &path, uint64_t maxPixels)
{
    FileFacts facts;
    facts.path = path;
    std::error_code error;
    // The overload with an error code does not throw on a file system error, so a missing file
    // goes on to the opening below and gets its refusal there.
    uintmax_t bytes = std::filesystem::file_size(PathOf(path), error);
    if (!error)
        facts.bytes = bytes;
    try {
        NamingFileWhenOutOfMemory(path, [&] {
            BitmapFile bitmap(library, path);
            // The stored header and the colour fields are taken before ReadHeader, so that a
            // header the plug-in refuses can still be described from its own bytes.
            facts.stored = bitmap.Header();
            facts.colour = bitmap.Colour();
            bitmap.ReadHeader();
            // From here on WidthOf and HeightOf take the plug-in's figures, even if the size check
            // or the rows are refused afterwards.
            facts.headerRead = true;
            facts.info = bitmap.Info();
            facts.params = bitmap.Params();
            facts.xDpi = bitmap.XDpi();
            facts.yDpi = bitmap.YDpi();
            // Damage shows only in the rows: they are read, and what the host sees is reported.
            bitmap.CheckSize(maxPixels);
            // The callback keeps nothing of the rows. The alpha range and the warnings are asked
            // for only after this call, since they depend on what the rows held.
            bitmap.ReadRows([](int32_t, const uint8_t *) { return true; });
            if (bitmap.HasAlphaMask())
                facts.alpha = bitmap.Alpha();
            for (const std::string &warning : bitmap.Warnings(false))
                ReportWarning(path + ": " + warning);
        });
        // With --strict, a warning reported above becomes a Failure here. It has to come before
        // `described` is set, so that such a file is printed as refused, though its size and alpha
        // are known.
        RefuseAfterWarnings(path);
        facts.described = true;
    } catch (const Failure &refusal) {
        facts.refusal = refusal.Cause();
        facts.message = refusal.what();
    }
    return facts;
}

// Whether the file holds the `size` bytes of the header field at `offset` (counted from the
// start of a file with its file header).
bool Holds(const StoredHeader &header, size_t offset, size_t size)
{
    // A field is there when its last byte was read: the 4 bytes at offset 18 need 22 bytes. A
    // complete header passes without counting.
    return header.complete || header.bytesRead >= offset + size;
}

// The core header has 2-byte width and height fields, so its later fields lie at other offsets
// than in the longer headers. Every offset test on width, height, depth or compression has to ask
// this first.
bool IsCore(const StoredHeader &header)
{
    return header.file.headerKind == BmpHeaderCore;
}

// The width the plug-in reported, or else the one the header states, when its bytes are there.
std::optional<int64_t> WidthOf(const FileFacts &facts)
{
    if (facts.headerRead)
        return facts.info.width;
    // Needs 20 bytes of a file with a core header and 22 of any other. Without them the width is
    // unknown, not 0.
    if (!facts.stored || !Holds(*facts.stored, 18, IsCore(*facts.stored) ? 2 : 4))
        return std::nullopt;
    return facts.stored->file.width;
}

// The height likewise; as stored, negative for a top-down file, when the header states it.
std::optional<int64_t> HeightOf(const FileFacts &facts)
{
    if (facts.headerRead)
        return facts.info.height;
    // False also when there is no stored header; the next line tests for that before it
    // dereferences anything.
    const bool core = facts.stored && IsCore(*facts.stored);
    if (!facts.stored || !Holds(*facts.stored, core ? 20 : 22, core ? 2 : 4))
        return std::nullopt;
    const BmpStoredFile &file = facts.stored->file;
    // `file.height` carries no sign of its own here: 480 rows stored top-down give -480. Widening
    // to 64 bits before the minus keeps the negation from overflowing.
    return file.rowOrder == RowOrderTopDown ? -int64_t{file.height} : int64_t{file.height};
}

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

// "the file ends after 40 bytes", where a header is cut short.
std::string CutText(const StoredHeader &header)
{
    return "cut short: the file ends after " + CountText(header.bytesRead, "byte", "bytes");
}

// A complete header gives its kind alone. A cut one gives the kind as well only when the header's
// size field, bytes 14 to 17, is there: a cut file of 40 bytes names both, one of 16 bytes only
// says where it ends.
std::string HeaderText(const StoredHeader &header)
{
    if (header.complete)
        return HeaderKindText(header);
    return Holds(header, 14, 4) ? HeaderKindText(header) + ", " + CutText(header) : CutText(header);
}

// One word for the JSON output, where "alphaRange" beside it carries the numbers. "opaque" is what
// remains after the other two tests, so their order matters.
const char *AlphaState(const AlphaRange &alpha)
{
    return alpha.Varies() ? "varies" : alpha.AllZero() ? "every value 0" : "opaque";
}

std::string AlphaText(const AlphaRange &alpha, const BmpStoredFile &file)
{
    // The number of set bits in the alpha mask is its depth: 0xFF000000 gives "8 bits".
    std::string text = CountText(std::popcount(file.masks[3]), "bit", "bits") + ", ";
    // A highest value below the lowest means that no pixel was counted. This comes first because
    // the tests below read the two bounds as real values.
    if (alpha.highest < alpha.lowest)
        return text + "no pixel";
    if (alpha.AllZero())
        return text + "0 in every pixel: read as opaque (writers that leave alpha unset store 0)";
    // 255 is the top of the scale, so a lowest value of 255 leaves no other value for any pixel.
    if (alpha.lowest == 255)
        return text + "opaque in every pixel";
    if (alpha.lowest == alpha.highest)
        return text + std::to_string(alpha.lowest) + " of 255 in every pixel";
    return text + "from " + std::to_string(alpha.lowest) + " to " + std::to_string(alpha.highest) + " of 255";
}

// A linked profile gives only its file name. An embedded one gives its size, then either the
// reason it could not be read or what it holds.
std::string ProfileText(const BitmapColour &colour)
{
    const BitmapColourFields &fields = colour.fields;
    if (fields.type == kProfileLinked)
        return "linked, the file \"" + colour.linkedName + "\" (not opened)";
    std::string text = CountText(fields.profileSize, "byte", "bytes");
    if (!colour.profileFacts.readable)
        return text + ", left out: " + colour.leftOut;
    text += ", " + colour.profileFacts.dataName + " data";
    if (!colour.profileFacts.description.empty())
        text += ", \"" + colour.profileFacts.description + "\"";
    // A readable profile can be left out too. The text then says only that it is; the JSON field
    // "profileLeftOut" carries the reason.
    return colour.leftOut.empty() ? text : text + ", left out";
}

// The value counts hundred-thousandths: 31270 becomes "0.31270". The padding to five digits keeps
// 100005 from reading as "1.5", and the largest 32-bit value, "42949.67295", fits the buffer.
std::string ChromaticityText(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%05u", static_cast<unsigned>(value / 100000),
                  static_cast<unsigned>(value % 100000));
    return text;
}

// White comes last here, while the JSON field "chromaticities" puts it first.
std::string PrimariesText(const Chromaticities &c)
{
    auto pair = [](const char *name, uint32_t x, uint32_t y) {
        return std::string(name) + " " + ChromaticityText(x) + " " + ChromaticityText(y);
    };
    return pair("red", c.redX, c.redY) + ", " + pair("green", c.greenX, c.greenY) + ", " +
           pair("blue", c.blueX, c.blueY) + ", " + pair("white", c.whiteX, c.whiteY);
}

// --- text blocks -------------------------------------------------------------------------------

void AddField(std::string &block, const char *label, const std::string &value)
{
    char field[32];
    // Labels are padded to 13 characters, the length of "stored depth:", so that values line up. A
    // longer label would push its value out of line. The value is appended outside the fixed
    // buffer and may have any length.
    std::snprintf(field, sizeof field, "  %-13s ", label);
    block.append(field).append(value).append("\n");
}

std::string MasksText(const StoredHeader &header)
{
    const BmpStoredFile &file = header.file;
    // The three colour masks take bytes 54 to 65, directly after a 40-byte header or inside a
    // longer one, so 66 bytes are needed to show them.
    if (!Holds(header, 54, 12))
        return ", masks cut short";
    std::string text = ", masks " + MaskText(file.masks[0], file.bitCount) + " " +
                       MaskText(file.masks[1], file.bitCount) + " " + MaskText(file.masks[2], file.bitCount);
    return file.masks[3] != 0 ? text + ", alpha " + MaskText(file.masks[3], file.bitCount) : text;
}

// The 2-byte depth field ends at byte 26 with a core header and at byte 30 with the others.
bool HoldsDepth(const StoredHeader &header)
{
    return Holds(header, IsCore(header) ? 24 : 28, 2);
}

// A core header has no compression field: its files are all BI_RGB.
bool HoldsCompression(const StoredHeader &header)
{
    return IsCore(header) ? HoldsDepth(header) : Holds(header, 30, 4);
}

// Depth, compression and header kind as the file's own bytes state them, as far as they are
// there.
void AddStoredFields(std::string &block, const StoredHeader &header)
{
    const BmpStoredFile &file = header.file;
    if (HoldsDepth(header))
        AddField(block, "stored depth:", CountText(file.bitCount, "bit", "bits") + " per pixel");
    if (HoldsCompression(header))
        AddField(block,
                 "compression:", CompressionText(file.compression) + (file.masksStored ? MasksText(header) : ""));
    AddField(block, "header:", HeaderText(header));
}

// The colour space of a version 4 or 5 header, and the alpha the rows held.
void AddColourFields(std::string &block, const FileFacts &facts)
{
    // Comes before the return below, because a file can have an alpha mask without colour space
    // fields. `alpha` is only ever set after `stored`, which makes the dereference valid.
    if (facts.alpha)
        AddField(block, "alpha:", AlphaText(*facts.alpha, facts.stored->file));
    if (!facts.colour || !facts.colour->fields.given)
        return;
    const BitmapColour &colour = *facts.colour;
    const BitmapColourFields &fields = colour.fields;
    AddField(block, "colour space:", ColourSpaceText(fields.type));
    if (fields.type == kLcsCalibratedRgb) {
        if (const std::optional<Chromaticities> primaries = ChromaticitiesOf(fields))
            AddField(block, "primaries:", PrimariesText(*primaries));
        // Three zeros are taken as no gamma given, and the line is dropped; the JSON output writes
        // the zeros.
        if (fields.gamma[0] != 0 || fields.gamma[1] != 0 || fields.gamma[2] != 0)
            AddField(block, "gamma:",
                     GammaText(fields.gamma[0]) + " " + GammaText(fields.gamma[1]) + " " + GammaText(fields.gamma[2]));
    }
    if (fields.intentGiven)
        AddField(block, "intent:", IntentText(fields.intent));
    // The text can hold a name or description out of the file itself, so it goes through Printable
    // as the path does.
    if (fields.intentGiven && (fields.type == kProfileEmbedded || fields.type == kProfileLinked))
        AddField(block, "profile:", Printable(ProfileText(colour)));
}

std::string PaletteText(const ImageInfo &info)
{
    // "none" is a file without a palette, which differs from a palette with "0 entries in use".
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
    // Returning before `blockPrinted` changes keeps a file without a block from causing a stray
    // blank line. Its refusal is still thrown by RunInfo.
    if (!facts.stored)
        return;
    std::string block(blockPrinted ? "\n" : "");
    block.append(Printable(facts.path)).append("\n");
    blockPrinted = true;
    if (facts.bytes)
        AddField(block, "file size:", std::to_string(*facts.bytes) + " bytes");
    if (auto width = WidthOf(facts))
        AddField(block, "width:", std::to_string(*width));
    if (auto height = HeightOf(facts))
        AddField(block, "height:", std::to_string(*height));
    AddStoredFields(block, *facts.stored);
    if (!facts.described) {
        AddField(block, "refused:", Printable(facts.refusal));
    } else {
        AddField(block, "palette:", PaletteText(facts.info));
        AddField(block, "rows:", std::string(DeliveredPixelsText(facts.info)) + ", " + RowOrderText(facts.params));
        AddField(block, "stored row:", StoredRowText(*facts.stored));
        AddField(block, "pixel data:", "at offset " + std::to_string(facts.stored->file.pixelOffset));
        AddField(block, "resolution:", std::to_string(facts.xDpi) + " x " + std::to_string(facts.yDpi) + " dpi");
    }
    // Printed for refused files as well, since the colour fields were gathered before the plug-in
    // read the header.
    AddColourFields(block, facts);
    PrintOutput(block);
}

// --- JSON lines --------------------------------------------------------------------------------

void AddJsonStoredFields(const StoredHeader &header, JsonObject &json)
{
    const BmpStoredFile &file = header.file;
    if (HoldsDepth(header))
        json.Add("storedDepth", file.bitCount);
    if (HoldsCompression(header))
        json.Add("compression", file.compression).Add("compressionName", CompressionText(file.compression));
    // Only the three colour masks; alpha has its own field. Where they are cut short the key is
    // missing, while the text output says so in words.
    if (file.masksStored && Holds(header, 54, 12))
        json.Add("masks", std::vector<uint32_t>(std::begin(file.masks), std::begin(file.masks) + 3));
    if (file.masks[3] != 0)
        json.Add("alphaMask", file.masks[3]);
    json.Add("header", HeaderText(header));
    if (Holds(header, 14, 4))
        json.Add("headerSize", file.headerSize);
    json.AddFlag("headerlessDib", header.headerless);
}

void AddJsonColourFields(const FileFacts &facts, JsonObject &json)
{
    if (facts.alpha)
        json.Add("alpha", AlphaState(*facts.alpha))
            .Add("alphaRange", std::vector<uint32_t>{facts.alpha->lowest, facts.alpha->highest});
    if (!facts.colour || !facts.colour->fields.given)
        return;
    const BitmapColour &colour = *facts.colour;
    const BitmapColourFields &fields = colour.fields;
    json.Add("colourSpace", ColourSpaceText(fields.type));
    if (fields.type == kLcsCalibratedRgb) {
        // The numbers stay whole hundred-thousandths, 31270 for 0.3127, in the order white, red,
        // green, blue.
        if (const std::optional<Chromaticities> c = ChromaticitiesOf(fields))
            json.Add("chromaticities", std::vector<uint32_t>{c->whiteX, c->whiteY, c->redX, c->redY, c->greenX,
                                                             c->greenY, c->blueX, c->blueY});
        json.Add("gamma", std::vector<uint32_t>(std::begin(fields.gamma), std::end(fields.gamma)));
    }
    if (fields.intentGiven)
        json.Add("renderingIntent", IntentText(fields.intent));
    if (fields.intentGiven && fields.type == kProfileLinked)
        json.Add("linkedProfile", colour.linkedName);
    if (fields.intentGiven && fields.type == kProfileEmbedded) {
        json.Add("profileBytes", fields.profileSize);
        if (colour.profileFacts.readable)
            json.Add("profileData", colour.profileFacts.dataName)
                .Add("profileDescription", colour.profileFacts.description);
        if (!colour.leftOut.empty())
            json.Add("profileLeftOut", colour.leftOut);
    }
}

// Prints one line for every file, even one that could not be opened, which then has little more
// than "file" and "refused".
void PrintJson(const FileFacts &facts)
{
    JsonObject json;
    json.Add("file", facts.path);
    if (facts.bytes)
        json.Add("bytes", static_cast<int64_t>(*facts.bytes));
    if (auto width = WidthOf(facts))
        json.Add("width", *width);
    if (auto height = HeightOf(facts))
        json.Add("height", *height);
    if (facts.stored)
        AddJsonStoredFields(*facts.stored, json);
    if (!facts.described) {
        json.Add("refused", facts.refusal);
    } else {
        // In a described file these keys are always present, with null for no palette or for
        // run-length rows. In a refused file they are absent, so a reader can tell "none" from
        // "unknown".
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
    AddJsonColourFields(facts, json);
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
    // Lives outside the callback, which is called once per file, so that it remembers across files
    // whether a separating blank line is due.
    bool blockPrinted = false;
    FileCommand command;
    command.writesOutputs = false;
    command.convert = [&](const PluginLibrary &library, const std::string &input, const std::string &) {
        FileFacts facts = GatherFacts(library, input, maxPixels);
        if (json)
            PrintJson(facts);
        else
            PrintBlock(facts, blockPrinted);
        // Thrown only after printing, so the description comes out first and the file still counts
        // as failed.
        if (!facts.described)
            throw Failure(facts.path, facts.refusal);
    };
    return RunFileCommand(parsed, pluginPath, command);
}
