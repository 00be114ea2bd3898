// What the benchmark measures: every read layout, and every write layout of the plug-in's
// decision table, each with the image it is made from.
#pragma once

#include <string>
#include <vector>

#include "bmp_files.h"
#include "bmpplug.h"
#include "images.h"

struct Sources {
    Image photo;     // truecolour
    Image grey;      // its luminance, no palette
    Image twoColour; // black and white
    Image sixteen;   // 16 colours
    Image many;      // 64 colours
};

Sources MakeSources(int32_t width, int32_t height);

// Every source's pixels in rows of `width` (Rewrapped).
Sources Rewrapped(const Sources &sources, int32_t width);

struct ReadCase {
    std::string name;
    FileLayout layout;
    const Image *source;
};

struct WriteCase {
    std::string name;
    const Image *source;
    bool withOptions;
    WriteOptions options;
    FileLayout layout; // what the plug-in is expected to write
};

std::vector<ReadCase> ReadCases(const Sources &sources);
std::vector<WriteCase> WriteCases(const Sources &sources);

// Small files: whole 64 x 64 files of the layouts a host meets most, read and written many to a
// run, each through a fresh instance, where the cost of a file's set-up and finish shows.
constexpr int32_t kSmallFileSide = 64;
constexpr int32_t kSmallFilesPerRun = 2000;

// The 8-bit, 24-bit and RLE8 cases of sources made at kSmallFileSide, named "64x64-<layout>".
std::vector<ReadCase> SmallFileReadCases(const Sources &sources);
std::vector<WriteCase> SmallFileWriteCases(const Sources &sources);
