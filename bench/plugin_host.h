// The host side of the plug-in as a host drives it: whole images read or written through the
// function table in strips of 16 rows, through one strip buffer that the host keeps from file to
// file, over the harnesses' in-memory files (MemoryFile: a file read again from its start, or
// written again into the memory of the last one, so that a write touches no fresh pages once
// that has grown to the file's size).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "bmpplug.h"
#include "images.h"
#include "memory_stream.h"

constexpr int32_t kStripRows = 16;

// Brackets the plug-in's calls, leaving out the host's own work between them: the benchmark
// times what lies inside, the profile collects it.
class CallMeter {
public:
    virtual void Start() = 0;
    virtual void Stop() = 0;

protected:
    ~CallMeter() = default;
};

class CallClock final : public CallMeter {
public:
    void Start() override;
    void Stop() override;
    double Seconds() const { return seconds_; }

private:
    double seconds_ = 0;
    double startedAt_ = 0;
};

double NowSeconds();

struct ReadShape {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 0; // of the rows the host receives: 1 or 3
    uint32_t pitch = 0;        // BmpReadRowPitch
};

// Called with each strip as it arrives, in file order: its number of rows, the rows, the pitch.
using StripSink = std::function<void(int32_t rows, const uint8_t *strip, uint32_t pitch)>;

// ReadHeader, GetReadParams, ReadRows 16 rows a call, Release. False when the plug-in refuses
// the file or delivers fewer rows.
bool ReadInStrips(HostStream *stream, std::vector<uint8_t> &strip, ReadShape *shape, const StripSink &sink);

// Where a whole image lay, and its size.
struct ImageBlock {
    const uint8_t *at = nullptr;
    size_t bytes = 0;
};

// Reads the file into a fresh whole image, as the peers do: malloc'ed after GetReadParams, each
// strip read in its place, freed at the end (its place and size left in *block when given).
bool ReadWholeImage(HostStream *stream, ReadShape *shape, ImageBlock *block = nullptr);

// The rows ReadInStrips delivers, in file order, without the pitch's padding.
std::vector<uint8_t> DecodeWithPlugin(const std::vector<uint8_t> &file, ReadShape *shape);

// The host's filling of its strip buffer: `rows` rows in file order (bottom row first) from
// `firstRow` on, each image.RowBytes() long. Rows beyond the image's height repeat its rows.
void FillStrip(const Image &image, int32_t firstRow, int32_t rows, uint8_t *strip);

// BeginWrite (with the options, when given), WriteHeader, WriteRows 16 rows a call from the
// strip buffer as FillStrip fills it, Release. The meter, when given, brackets the plug-in's
// calls, not the filling of the strip.
bool WriteInStrips(const Image &image, int32_t height, const WriteOptions *options, HostStream *stream,
                   std::vector<uint8_t> &strip, CallMeter *meter);

// The image's rows in file order (bottom row first).
std::vector<uint8_t> RowsInFileOrder(const Image &image);

// As WriteInStrips, with each WriteRows call taking its 16 rows in place from the whole image
// RowsInFileOrder made; the first call appends the zeros the paths that read a row up to the
// file row's padding find after the last row.
bool WriteWholeImage(const Image &image, std::vector<uint8_t> &fileOrderRows, const WriteOptions *options,
                     HostStream *stream, CallMeter *meter);
