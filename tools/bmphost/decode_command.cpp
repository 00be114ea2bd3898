// bmphost decode: bitmap files to PNG, PPM or PGM.
#include "bitmap_reader.h"
#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "failure.h"
#include "image_files.h"
#include "output_file.h"

#include <cstdio>
#include <filesystem>

namespace {

const char *const DecodeHelp =
    "usage: bmphost decode [-f] [--plugin PATH] IN.bmp OUT\n"
    "       bmphost decode [-f] [--plugin PATH] -o DIR FILE...\n"
    "\n"
    "Reads bitmap files through the plug-in and writes them in image order, top row first,\n"
    "with the palette applied. OUT ends in .png, .ppm or .pgm (grey levels); with -o, each\n"
    "FILE becomes DIR/NAME.png, with a progress line on a terminal.\n"
    "\n"
    "  -o DIR   write one PNG per FILE into DIR\n"
    "  -f       overwrite existing outputs (the input is never overwritten)\n";

PictureFormat outputFormat(const std::string &path)
{
    PictureFormat format;
    if (!pictureFormatOf(path, format))
        throw UsageError("OUT must end in .png, .ppm or .pgm: " + path);
    return format;
}

void decodeFile(const PluginLibrary &library, const std::string &input, const std::string &output,
                PictureFormat format, bool overwrite)
{
    OutputFile out(output, input, overwrite);
    Image image = readBitmapFile(library, input);
    if (image.width == 0 || image.height == 0)
        throw Failure(input, "has no pixels (" + std::to_string(image.width) + " x " +
                                 std::to_string(image.height) + ")");
    writePictureFile(image, format, out.file(), output);
    out.commit();
}

// DIR/NAME.png, with the separator the person typed in DIR or else "/", which both systems
// take: messages then name the file the same way everywhere.
std::string outputInFolder(const std::string &folder, const std::string &input)
{
    std::filesystem::path name = std::filesystem::path(input).filename();
    name.replace_extension(".png");
    bool endsInSeparator = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
    return folder + (endsInSeparator ? "" : "/") + name.string();
}

// Every file is tried; returns false when any failed.
bool decodeIntoFolder(const PluginLibrary &library, const std::string &folder,
                      const std::vector<std::string> &inputs, bool overwrite)
{
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        throw Failure(folder, "not a directory");
    ProgressLine progress(inputs.size());
    bool allDecoded = true;
    for (size_t i = 0; i < inputs.size(); ++i) {
        progress.show(i + 1, inputs[i]);
        try {
            decodeFile(library, inputs[i], outputInFolder(folder, inputs[i]), PictureFormat::Png, overwrite);
        } catch (const Failure &failure) {
            progress.clear();
            reportError(failure.what());
            allDecoded = false;
        }
    }
    return allDecoded;
}

} // namespace

int runDecode(const std::vector<std::string> &arguments, const std::string &pluginPath)
{
    Arguments parsed = parseArguments(arguments, {HelpOption, PluginOption, {"-o", true}, {"-f", false}});
    if (parsed.has("--help")) {
        std::fputs(DecodeHelp, stdout);
        return ExitSuccess;
    }
    const std::vector<std::string> &operands = parsed.operands();
    bool overwrite = parsed.has("-f");
    if (parsed.has("-o")) {
        if (operands.empty())
            throw UsageError("no FILE given");
        PluginLibrary library(parsed.value("--plugin", pluginPath));
        return decodeIntoFolder(library, parsed.value("-o"), operands, overwrite) ? ExitSuccess : ExitFailure;
    }
    if (operands.size() != 2)
        throw UsageError("expected IN.bmp and OUT, or -o DIR and files");
    PictureFormat format = outputFormat(operands[1]);
    PluginLibrary library(parsed.value("--plugin", pluginPath));
    decodeFile(library, operands[0], operands[1], format, overwrite);
    return ExitSuccess;
}
