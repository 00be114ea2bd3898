/*
 * Converts between pixels per metre and dots per inch through the plug-in's signed functions,
 * clamping what would not fit.
 */
#include "pictures/resolution.h"

#include "bmpplug.h"

int32_t DpiFromPelsPerMeter(uint32_t pelsPerMeter)
{
    return BmpDpiFromPelsPerMeter(pelsPerMeter > INT32_MAX ? INT32_MAX : static_cast<int32_t>(pelsPerMeter));
}

uint32_t PelsPerMeterFromDpi(int32_t dpi)
{
    const int32_t pelsPerMeter = BmpPelsPerMeterFromDpi(dpi);
    return pelsPerMeter < 0 ? 0 : static_cast<uint32_t>(pelsPerMeter);
}
