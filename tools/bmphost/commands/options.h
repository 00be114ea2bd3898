// Every option's name, and the output formats of decode, written once: the commands, their
// help texts' checks and the fuzz targets take them from here.
#pragma once

#include <string>
#include <vector>

#include "commands/command_line.h"
#include "pictures/picture_files.h"

inline const OptionRule kHelpOption = {"--help", false};
inline const OptionRule kPluginOption = {"--plugin", true};
inline const OptionRule kVersionOption = {"--version", false};
inline const OptionRule kStrictOption = {"--strict", false};
inline const OptionRule kJobsOption = {"-j", true};
inline const OptionRule kFolderOption = {"-o", true};
inline const OptionRule kForceOption = {"-f", false};
inline const OptionRule kFormatOption = {"--format", true};
inline const OptionRule kDpiOption = {"--dpi", true};
inline const OptionRule kMaxPixelsOption = {"--max-pixels", true};
inline const OptionRule kDepthOption = {"--depth", true};
inline const OptionRule kRleOption = {"--rle", false};
inline const OptionRule kTopDownOption = {"--top-down", false};
inline const OptionRule kLayoutOption = {"--layout", true};
inline const OptionRule kJsonOption = {"--json", false};
inline const OptionRule kAlphaOption = {"--alpha", true};
inline const OptionRule kCompressionOption = {"--compression", true};

// What decode writes: a picture file, or a bitmap written back through the plug-in.
struct OutputFormat {
    const char *name; // as --format takes it, and the extension without its dot
    bool bitmap;
    PictureFormat picture;
    std::string Extension() const { return std::string(".") + name; }
};

// png (the default), ppm, pgm, bmp.
const std::vector<OutputFormat> &OutputFormats();
// "png, ppm, pgm or bmp"
std::string OutputFormatsText();
// The format of that name, or null.
const OutputFormat *OutputFormatNamed(const std::string &name);
