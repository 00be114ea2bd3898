// Resolution as bitmaps and PNG files store it, in pixels per metre, and as people give it, in
// dots per inch.
#ifndef BMPHOST_RESOLUTION_H
#define BMPHOST_RESOLUTION_H

#include <cstdint>
#include <string>

struct Resolution {
    int32_t xDpi = 0; // 0: none given
    int32_t yDpi = 0;
    bool given() const { return xDpi > 0 && yDpi > 0; }
};

// The factor the plug-in converts with as well: 39.37 pixels per metre to the dot per inch.
int32_t dpiFromPixelsPerMetre(uint32_t pixelsPerMetre);
uint32_t pixelsPerMetreFromDpi(int32_t dpi);

// "N" or "XxY" as --dpi takes it; throws UsageError.
Resolution parseDpi(const std::string &text);

#endif
