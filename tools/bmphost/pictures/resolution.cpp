/*
 * Clamps around the plug-in's signed conversions: oversized pixels per metre on the way in,
 * negative results on the way out.
 */
#include "pictures/resolution.h"

#include "bmpplug.h"

int32_t DpiFromPelsPerMetre(uint32_t pelsPerMetre)
{
    return BmpDpiFromPelsPerMeter(pelsPerMetre > INT32_MAX ? INT32_MAX : static_cast<int32_t>(pelsPerMetre));
}

uint32_t PelsPerMetreFromDpi(int32_t dpi)
{
    const int32_t pelsPerMetre = BmpPelsPerMeterFromDpi(dpi);
    return pelsPerMetre < 0 ? 0 : static_cast<uint32_t>(pelsPerMetre);
}
