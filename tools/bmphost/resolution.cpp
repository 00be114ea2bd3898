/*
 * Converts resolutions in integer arithmetic, rounding to the nearest whole number, and parses the
 * --dpi value.
 */
#include "resolution.h"

#include "command_line.h"

namespace {

const int32_t MaxDpi = 1000000;

} // namespace

int32_t dpiFromPixelsPerMetre(uint32_t pixelsPerMetre)
{
    // Half the divisor is added to round: 2835 gives 285468 / 3937 = 72. The product needs 64
    // bits, and the cap matches parseDpi's limit.
    uint64_t dpi = (static_cast<uint64_t>(pixelsPerMetre) * 100 + 3937 / 2) / 3937;
    return static_cast<int32_t>(dpi > MaxDpi ? MaxDpi : dpi);
}

uint32_t pixelsPerMetreFromDpi(int32_t dpi)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(dpi) * 3937 + 50) / 100);
}

Resolution parseDpi(const std::string &text)
{
    Resolution resolution;
    std::string::size_type cross = text.find_first_of("xX");
    if (cross == std::string::npos) {
        resolution.xDpi = resolution.yDpi = parseNumber(text, 1, MaxDpi, "--dpi");
        return resolution;
    }
    resolution.xDpi = parseNumber(text.substr(0, cross), 1, MaxDpi, "--dpi");
    resolution.yDpi = parseNumber(text.substr(cross + 1), 1, MaxDpi, "--dpi");
    return resolution;
}
