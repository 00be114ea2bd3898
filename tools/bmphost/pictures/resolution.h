// Resolution as bitmaps and PNG files store it, in pixels per metre, and as people give it, in
// dots per inch. The conversions are the plug-in's own (bmpplug.h), so that a resolution
// comes out the same whichever way it went through the host.
#pragma once

#include <cstdint>

struct Resolution {
    int32_t xDpi = 0; // 0: none given
    int32_t yDpi = 0;
    bool Given() const { return xDpi > 0 && yDpi > 0; }
};

// Pixels per metre beyond 2^31 - 1 count as 2^31 - 1.
int32_t DpiFromPelsPerMeter(uint32_t pelsPerMeter);
// From 0 to 2^31 - 1, the most a bitmap's signed field and a PNG's physical-size chunk hold.
uint32_t PelsPerMeterFromDpi(int32_t dpi);
