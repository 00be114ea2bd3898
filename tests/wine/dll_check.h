// What the parts of the host's-eye check share: reporting into the output directory, the loaded
// plug-in, properties through the host's callback, the images and descriptions it writes, and
// reading a file through the plug-in (to check it, or to read back a file it wrote).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bmpplug.h"

using Bytes = std::vector<uint8_t>;
using RowList = std::vector<Bytes>;

// ---------------------------------------------------------------------------------------------
// Reporting

std::string Format(const char *format, ...);
// False, with the failure reported and counted, unless ok.
bool Check(bool ok, const std::string &what);
bool CheckEqual(int64_t actual, int64_t expected, const std::string &what);
int Failures();
std::string Hex(const uint8_t *bytes, size_t count);

// A text file of the output directory, written in binary so line ends match on every system.
struct TextFile {
    std::string text;
    void Line(const std::string &line) { text += line + "\n"; }
};

// The directory every file of the run goes to; made when it does not exist.
void SetOutputDirectory(const std::string &path);
void SaveFile(const std::string &name, const void *data, size_t size);
void SaveText(const std::string &name, const TextFile &file);

// ---------------------------------------------------------------------------------------------
// The plug-in and its calls

struct PlugIn {
    GetPlugInfoFn getPlugInfo = nullptr;
    GetPlugStructFn getPlugStruct = nullptr;
};

const PlugTable &TableOf(PlugStruct *instance);

struct Property {
    int32_t id;
    int32_t size;
    int32_t value;
};

struct PropertySink {
    std::vector<Property> properties;
};

int32_t BMP_STDCALL CollectProperty(int32_t id, int32_t size, const int32_t *value, void *userData);
std::vector<Property> EnumerateProperties(PlugStruct *instance);
std::string Describe(const std::vector<Property> &properties);

// ---------------------------------------------------------------------------------------------
// Images and descriptions

// Palette entries as the test palette has them, each with a fourth byte of its own, which the
// reader passes on as stored.
Bytes PaletteWithFourthBytes(int entries);
// Palette indices of an image: runs on the left half, varied values on the right.
RowList IndexImage(int32_t width, int32_t height, int levels);
// Blue, green, red pixels of an image, every channel value different from its neighbours'.
RowList RgbImage(int32_t width, int32_t height);

WriteOptions Options(int32_t depth, int32_t compress, int32_t topDown, int32_t layout);
WriteDesc RgbDesc(int32_t width, int32_t height);
WriteDesc IndexedDesc(int32_t width, int32_t height, int32_t paletteCount, const WriteOptions *options);

// ---------------------------------------------------------------------------------------------
// Reading through the plug-in

struct ReadResult {
    bool ok = false;
    ImageInfo info{};
    ReadParams params{};
    std::vector<Property> properties;
    RowList rows; // the pixels of each row, in the order the file stores them
};

// Reads every row as a host would: rows of the size GetReadParams asks for (for 24-bit rows
// also a multiple of 3 bytes, so pixels continue row after row), one row in the first call and
// all the others in a second.
ReadResult ReadThrough(const PlugIn &plugIn, const Bytes &bytes, const std::string &what);
void SaveReadDump(const std::string &name, const ReadResult &read);

struct Expected {
    int32_t colorType;
    int32_t paletteCount; // 0 for RGB rows
    Bytes palette;        // the first paletteCount entries, 4 bytes each
    int32_t isCompressed;
    int32_t rowOrder;
    int32_t xDpi;
    int32_t yDpi;
    int32_t width;
    int32_t height;
    RowList rows;
};

void CheckRead(const ReadResult &read, const Expected &expected, const std::string &what);

// ---------------------------------------------------------------------------------------------
// The checks: loading, the descriptor, instances and calling conventions (check_loading.cpp),
// reading (check_reading.cpp) and writing (check_writing.cpp). Each logs what it learns in the
// text file it is given, or in files of its own.

void CheckPlugInfo(const PlugIn &plugIn, TextFile &log);
void CheckInstances(const PlugIn &plugIn, TextFile &log);
void CheckCrossKindCalls(const PlugIn &plugIn, TextFile &log);
void MeasureReadingCalls(const PlugIn &plugIn);
void MeasureWritingCalls(const PlugIn &plugIn, TextFile &log);

void CheckRefusedFile(const PlugIn &plugIn, TextFile &log);
void CheckRleEndingAfterADelta(const PlugIn &plugIn, TextFile &log);
void CheckUnreachableOffsets(const PlugIn &plugIn, TextFile &log);
void CheckReads(const PlugIn &plugIn);

void CheckRefusedDescription(const PlugIn &plugIn, TextFile &log);
void CheckShortWrite(const PlugIn &plugIn, TextFile &log);
void CheckShortHeaderWrites(const PlugIn &plugIn, TextFile &log);
void CheckWriteOrders(const PlugIn &plugIn, TextFile &log);
void CheckRowOrderPerBeginWrite(const PlugIn &plugIn, TextFile &log);
void CheckOddWidthRle4(const PlugIn &plugIn, TextFile &log);
void CheckWrites(const PlugIn &plugIn);
