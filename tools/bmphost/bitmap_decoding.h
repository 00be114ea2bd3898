// A bitmap file decoded through the plug-in straight into a picture file, row by row.
#ifndef BMPHOST_BITMAP_DECODING_H
#define BMPHOST_BITMAP_DECODING_H

#include "image.h"
#include "image_files.h"
#include "plugin_library.h"
#include "resolution.h"

#include <cstdint>
#include <cstdio>
#include <string>

struct DecodeSettings {
    uint64_t maxPixels = DefaultMaxPixels;
    Resolution dpi; // when given, replaces the bitmap's own
};

// Reads the bitmap `input` and writes it to `file` (named `output`) as `format`, top row first,
// with the palette applied and the bitmap's resolution. Throws Failure naming the file at
// fault, for an allocation that fails as well.
void decodeBitmapFile(const PluginLibrary &library, const std::string &input, PictureFormat format,
                      const DecodeSettings &settings, FILE *file, const std::string &output);

// The whole bitmap `input`, read through the plug-in, for outputs that need it at once.
// Throws Failure naming the file at fault.
Image readBitmapImage(const PluginLibrary &library, const std::string &input, const DecodeSettings &settings);

#endif
