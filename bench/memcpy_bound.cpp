#include "memcpy_bound.h"

#include <algorithm>
#include <cstring>

#include "plugin_host.h"

double CopyFileOutSeconds(const std::vector<uint8_t> &file, std::vector<uint8_t> &strip, size_t stripBytes)
{
    strip.resize(std::max(strip.size(), stripBytes));
    const double start = NowSeconds();
    for (size_t at = 0; at < file.size(); at += stripBytes)
        std::memcpy(strip.data(), file.data() + at, std::min(stripBytes, file.size() - at));
    return NowSeconds() - start;
}

double CopyFileInSeconds(const Image &image, size_t fileBytes, size_t fileStripBytes, std::vector<uint8_t> &strip,
                         std::vector<uint8_t> &output)
{
    strip.resize(std::max({strip.size(), fileStripBytes, static_cast<size_t>(kStripRows) * image.RowBytes()}));
    output.resize(std::max(output.size(), fileBytes));
    CallClock clock;
    size_t at = 0;
    for (int32_t y = 0; y < image.height; y += kStripRows) {
        FillStrip(image, y, std::min(kStripRows, image.height - y), strip.data());
        // The last strip takes the rest: the headers and an RLE file's end of bitmap.
        const size_t n = std::min(y + kStripRows >= image.height ? strip.size() : fileStripBytes, fileBytes - at);
        clock.Start();
        std::memcpy(output.data() + at, strip.data(), n);
        clock.Stop();
        at += n;
    }
    return clock.Seconds();
}
