/*
 * Drives the plug-in's function table through complete reads and writes. ReadRowsInto and
 * WriteRowsFrom hold the order of the calls, and the public functions hand them lambdas that say
 * where each strip's rows lie: in a reused strip buffer or in place in a whole image. A refused
 * call or a null row pointer ends the loop, and the instance is still released.
 */
#include "plugin_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Only grows, and the bytes it adds are zeros, which WriteWholeImage relies on.
void EnsureSize(std::vector<uint8_t> &buffer, size_t size)
{
    if (buffer.size() < size)
        buffer.resize(size);
}

} // namespace

double NowSeconds()
{
    // The monotonic clock is not set back or forward with the wall clock, so differences between
    // two readings hold.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

void CallClock::Start()
{
    startedAt_ = NowSeconds();
}

void CallClock::Stop()
{
    // Adds to the total, so one clock sums many Start and Stop pairs.
    seconds_ += NowSeconds() - startedAt_;
}

namespace {

// ReadHeader, GetReadParams, then ReadRows 16 rows a call into destination(info, y) (which may
// size its buffer from the header and shape, known by then; nullptr stops the reading), each
// strip handed to delivered(rows, first row); Release.
template <typename Destination, typename Delivered>
bool ReadRowsInto(HostStream *stream, ReadShape *shape, Destination destination, Delivered delivered)
{
    PlugStruct *instance = GetPlugStruct(stream, 0, 0);
    if (instance == nullptr)
        return false;
    const PlugTable &table = *BmpPlugTableOf(instance);
    ImageInfo info{};
    info.size = sizeof info;
    ReadParams params{};
    params.size = sizeof params;
    // The second call is made only when the first has returned 1.
    bool complete = table.ReadHeader(instance, &info) == 1 && table.GetReadParams(instance, &params) == 1;
    if (complete) {
        // The shape is filled before the first destination call because the callers' lambdas read
        // its pitch. After a refused header it is left as it was.
        shape->width = info.width;
        shape->height = info.height;
        shape->bytesPerPixel = info.bitsPerPixel / 8;
        shape->pitch = BmpReadRowPitch(&info);
        for (int32_t y = 0; y < info.height && complete; y += kStripRows) {
            // The last strip may be short: 70 rows arrive as four strips of 16 and one of 6.
            const int32_t rows = std::min(kStripRows, info.height - y);
            uint8_t *first = destination(info, y);
            complete = first != nullptr && table.ReadRows(instance, static_cast<uint32_t>(rows), &first,
                                                          shape->pitch) == static_cast<uint32_t>(rows);
            // This also runs for a strip whose ReadRows came back short, so a sink must not take
            // its rows as good until the whole read has returned true.
            if (first != nullptr)
                delivered(rows, first);
        }
    }
    table.Release(instance);
    return complete;
}

} // namespace

bool ReadInStrips(HostStream *stream, std::vector<uint8_t> &strip, ReadShape *shape, const StripSink &sink)
{
    return ReadRowsInto(
        stream, shape,
        [&](const ImageInfo &info, int32_t) {
            // The pointer is taken after the resize, since growing the vector can move its memory.
            EnsureSize(strip, static_cast<size_t>(BmpReadStripBytes(&info, shape->pitch, kStripRows)));
            return strip.data();
        },
        [&](int32_t rows, const uint8_t *first) {
            if (sink)
                sink(rows, first, shape->pitch);
        });
}

bool ReadWholeImage(HostStream *stream, ReadShape *shape, ImageBlock *block)
{
    uint8_t *image = nullptr;
    size_t bytes = 0;
    const bool complete = ReadRowsInto(
        stream, shape,
        [&](const ImageInfo &info, int32_t y) {
            // The block is allocated once, at the first strip, when the header has given its size.
            // If malloc fails the null pointer ends the reading.
            if (y == 0) {
                bytes = static_cast<size_t>(BmpReadStripBytes(&info, shape->pitch, static_cast<uint32_t>(info.height)));
                image = static_cast<uint8_t *>(std::malloc(bytes));
            }
            return image == nullptr ? nullptr : image + static_cast<size_t>(y) * shape->pitch;
        },
        [](int32_t, const uint8_t *) {});
    // The address is only a record of where the image lay: the memory is freed next, so it must
    // not be read through. When the header was refused, image is still null and free does nothing.
    if (block != nullptr)
        *block = {image, bytes};
    std::free(image);
    return complete;
}

std::vector<uint8_t> DecodeWithPlugin(const std::vector<uint8_t> &file, ReadShape *shape)
{
    MemoryFile stream(file);
    std::vector<uint8_t> strip, rows;
    const bool complete =
        ReadInStrips(stream.Stream(), strip, shape, [&](int32_t count, const uint8_t *s, uint32_t pitch) {
            // Only the pixels are kept: a width of 5 at 3 bytes a pixel takes 15 bytes of each
            // row, and the step to the next row is the pitch.
            const size_t rowBytes = static_cast<size_t>(shape->width) * shape->bytesPerPixel;
            for (int32_t r = 0; r < count; ++r)
                rows.insert(rows.end(), s + r * pitch, s + r * pitch + rowBytes);
        });
    return complete ? rows : std::vector<uint8_t>{};
}

void FillStrip(const Image &image, int32_t firstRow, int32_t rows, uint8_t *strip)
{
    const size_t rowBytes = static_cast<size_t>(image.RowBytes());
    for (int32_t r = 0; r < rows; ++r) {
        // The remainder lets a short image stand in for a taller one. With 16 image rows, file row
        // 20 becomes 4 from the bottom, which is image row 11.
        const int32_t fromBottom = (firstRow + r) % image.height;
        std::memcpy(strip + r * rowBytes, image.Row(image.height - 1 - fromBottom), rowBytes);
    }
}

namespace {

// Without a meter the calls are not bracketed: a whole small file costs little more than the
// clock would.
class NoMeter final : public CallMeter {
public:
    void Start() override {}
    void Stop() override {}
};

// BeginWrite, WriteHeader, WriteRows 16 rows a call from rowsAt(y, rows, slack), which must be
// followed by slack bytes of zeros (nullptr stops the writing), Release; the meter brackets the
// plug-in's calls only.
template <typename RowsAt>
bool WriteRowsFrom(const Image &image, int32_t height, const WriteOptions *options, HostStream *stream,
                   CallMeter *meter, RowsAt rowsAt)
{
    NoMeter unmetered;
    CallMeter &calls = meter != nullptr ? *meter : unmetered;
    const int32_t pitch = image.RowBytes();
    WriteDesc desc{};
    // Three channels are truecolour; a single channel is grey without a palette and indexed with
    // one.
    desc.colorType = image.channels == 3 ? ColorRgb : image.palette.empty() ? ColorGray : ColorIndexed;
    desc.bitsPerPixel = 8 * image.channels;
    desc.hasPalette = image.palette.empty() ? 0 : 1;
    desc.paletteCount = image.PaletteCount();
    std::memcpy(desc.palette, image.palette.data(), image.palette.size());
    desc.width = image.width;
    // The height comes from the caller and may exceed the image's own, in which case FillStrip
    // repeats rows.
    desc.height = height;
    desc.options = options;
    WriteParams params{};

    calls.Start();
    PlugStruct *instance = GetPlugStruct(stream, 1, 0);
    if (instance == nullptr) {
        // The meter is stopped before the early return too, so its calls stay paired.
        calls.Stop();
        return false;
    }
    const PlugTable &table = *BmpPlugTableOf(instance);
    bool complete = table.BeginWrite(instance, &desc, &params) == 1 && table.WriteHeader(instance) == 1;
    calls.Stop();
    // The 1-bit, 4-bit, direct and RLE4 paths read a host row up to the file row's padding, beyond
    // its pixels: after the last row of the strip (or image) they must find zeros, valid pixels.
    const size_t stripBytes = static_cast<size_t>(kStripRows) * pitch;
    // Computed after BeginWrite, which is handed params. Taking the larger value first keeps the
    // unsigned subtraction from wrapping: 80 strip bytes and a need of 83 give a slack of 3, a
    // need of 80 or less gives 0.
    const size_t rowSlack =
        std::max<size_t>(BmpWriteStripBytes(&desc, &params, pitch, kStripRows), stripBytes) - stripBytes;
    for (int32_t y = 0; y < height && complete; y += kStripRows) {
        const int32_t rows = std::min(kStripRows, height - y);
        // The rows are fetched before the meter starts, so filling the strip is left out.
        const uint8_t *first = rowsAt(y, rows, rowSlack);
        calls.Start();
        complete = first != nullptr && table.WriteRows(instance, rows, &first, pitch) == rows;
        calls.Stop();
    }
    calls.Start();
    table.Release(instance);
    calls.Stop();
    return complete;
}

} // namespace

bool WriteInStrips(const Image &image, int32_t height, const WriteOptions *options, HostStream *stream,
                   std::vector<uint8_t> &strip, CallMeter *meter)
{
    const size_t pitch = static_cast<size_t>(image.RowBytes());
    return WriteRowsFrom(image, height, options, stream, meter, [&](int32_t y, int32_t rows, size_t slack) {
        EnsureSize(strip, kStripRows * pitch + slack);
        FillStrip(image, y, rows, strip.data());
        // The zeros go right after the rows just filled, not at the end of the buffer: if the last
        // strip has 8 rows, they overwrite what the strip before left in row 8 onwards.
        std::memset(strip.data() + static_cast<size_t>(rows) * pitch, 0, slack);
        return strip.data();
    });
}

std::vector<uint8_t> RowsInFileOrder(const Image &image)
{
    std::vector<uint8_t> rows(image.pixels.size());
    // Asking for exactly the image's height never wraps, so this is the image turned upside down.
    FillStrip(image, 0, image.height, rows.data());
    return rows;
}

bool WriteWholeImage(const Image &image, std::vector<uint8_t> &fileOrderRows, const WriteOptions *options,
                     HostStream *stream, CallMeter *meter)
{
    const size_t pitch = static_cast<size_t>(image.RowBytes());
    return WriteRowsFrom(image, image.height, options, stream, meter, [&](int32_t y, int32_t, size_t slack) {
        // The vector must come in holding this image's rows and nothing more, so that the added
        // zeros start right after the last row. It keeps them for later writes.
        EnsureSize(fileOrderRows, image.pixels.size() + slack); // zeros, once
        return fileOrderRows.data() + static_cast<size_t>(y) * pitch;
    });
}
