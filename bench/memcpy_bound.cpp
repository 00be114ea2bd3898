/*
 * Times plain memcpy over the bytes a read or write path moves. Both functions take either a
 * direct branch, with one copy per strip, or a work-row branch, with two copies per row. They grow
 * their buffers before the timing begins, so allocation stays out of the result.
 */
#include "memcpy_bound.h"

#include <algorithm>
#include <cstring>

#include "plugin_host.h"

namespace {

// The work row of a converted path: one row, reused, as the plug-in's own.
std::vector<uint8_t> &WorkRow(const RowTraffic &row)
{
    static std::vector<uint8_t> work;
    // The current size is among the maxima, so the row never shrinks and smaller rows allocate
    // nothing.
    work.resize(std::max({work.size(), row.fileBytes, row.hostBytes}));
    return work;
}

} // namespace

double CopyFileOutSeconds(const std::vector<uint8_t> &file, int32_t height, RowTraffic row, std::vector<uint8_t> &strip)
{
    const size_t stripRows = static_cast<size_t>(kStripRows);
    strip.resize(std::max(strip.size(), stripRows * std::max(row.fileBytes, row.hostBytes)));
    uint8_t *work = WorkRow(row).data();
    const double start = NowSeconds();
    if (!row.throughWorkRow) {
        const size_t stripBytes = stripRows * row.fileBytes;
        // The last copy is cut to what is left: a 12342-byte file with 192-byte rows goes in four
        // copies of 3072 bytes and one of 54.
        for (size_t at = 0; at < file.size(); at += stripBytes)
            std::memcpy(strip.data(), file.data() + at, std::min(stripBytes, file.size() - at));
    } else {
        size_t at = row.pixelDataOffset;
        for (int32_t y = 0; y < height; ++y, at += row.fileBytes) {
            // With an average row length the offset can run past the last full row, so the source
            // is held back to end inside the file. The file must hold at least one row's bytes, or
            // the unsigned subtraction wraps.
            std::memcpy(work, file.data() + std::min(at, file.size() - row.fileBytes), row.fileBytes);
            std::memcpy(strip.data() + static_cast<size_t>(y % kStripRows) * row.hostBytes, work, row.hostBytes);
        }
    }
    return NowSeconds() - start;
}

double CopyFileInSeconds(const Image &image, size_t fileBytes, RowTraffic row, std::vector<uint8_t> &strip,
                         std::vector<uint8_t> &output)
{
    const size_t fileStripBytes = static_cast<size_t>(kStripRows) * row.fileBytes;
    strip.resize(std::max({strip.size(), fileStripBytes, static_cast<size_t>(kStripRows) * image.RowBytes()}));
    output.resize(std::max(output.size(), fileBytes));
    uint8_t *work = WorkRow(row).data();
    CallClock clock;
    size_t at = row.throughWorkRow ? row.pixelDataOffset : 0;
    for (int32_t y = 0; y < image.height; y += kStripRows) {
        const int32_t rows = std::min(kStripRows, image.height - y);
        FillStrip(image, y, rows, strip.data());
        clock.Start();
        if (!row.throughWorkRow) {
            // The last strip takes the rest: the headers.
            const size_t n = std::min(y + kStripRows >= image.height ? strip.size() : fileStripBytes, fileBytes - at);
            std::memcpy(output.data() + at, strip.data(), n);
            at += n;
        } else {
            // Stops early when another full row would pass fileBytes, the size that output is sure
            // to have.
            for (int32_t r = 0; r < rows && at + row.fileBytes <= fileBytes; ++r, at += row.fileBytes) {
                std::memcpy(work, strip.data() + static_cast<size_t>(r) * row.hostBytes, row.hostBytes);
                std::memcpy(output.data() + at, work, row.fileBytes);
            }
        }
        clock.Stop();
    }
    return clock.Seconds();
}
