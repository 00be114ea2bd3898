/*
 * Passes the host's callback pointers to the instance's own resolution and size fields, stores a
 * new resolution, and copies out a constant list of pixel formats. A failing SetProperty returns 0
 * without recording a status.
 */
#include "plugin/properties.h"

#include "host/platform.h"
#include "plugin/instance.h"

namespace {

constexpr int32_t kPropertySize = sizeof(int32_t);

constexpr PixelFormat kPixelFormats[] = {
    {ColorRgb, 24},
    {ColorGray, 8},
    {ColorIndexed, 8},
};
constexpr int32_t kPixelFormatCount = sizeof(kPixelFormats) / sizeof(kPixelFormats[0]);

} // namespace

void BMP_STDCALL EnumProperties(PlugStruct *instance, PropertyCallback callback, void *userData)
{
    if (instance == nullptr)
        return;
    callback(PropertyXResolution, kPropertySize, &instance->xDpi, userData);
    callback(PropertyYResolution, kPropertySize, &instance->yDpi, userData);
    // A size with a zero side, as in a fresh instance, is not reported.
    if (instance->headerWidth != 0 && instance->headerHeight != 0) {
        callback(PropertyWidth, kPropertySize, &instance->headerWidth, userData);
        callback(PropertyHeight, kPropertySize, &instance->headerHeight, userData);
    }
}

int32_t BMP_STDCALL SetProperty(PlugStruct *instance, int32_t id, const int32_t *value, int32_t)
{
    if (instance == nullptr)
        return 0;
    switch (id) {
    case PropertyXResolution:
        instance->xDpi = *value;
        return 1;
    case PropertyYResolution:
        instance->yDpi = *value;
        return 1;
    default:
        return 0; // the stored size is the file's own and cannot be set
    }
}

int32_t BMP_STDCALL GetPixelFormats(int32_t count, PixelFormat *formats)
{
    // Unsigned, so a count of -1 asks for everything.
    uint32_t bytes = static_cast<uint32_t>(count) * sizeof(PixelFormat);
    // A count of -1 wraps to 2^32 less one record, still above the table's size, so it is cut to
    // the three entries.
    if (bytes >= sizeof(kPixelFormats))
        bytes = sizeof(kPixelFormats);
    if (bytes != 0)
        kroMemCopy(formats, kPixelFormats, static_cast<int32_t>(bytes));
    // The full count comes back however few were copied, so a count of 0 just asks for the number.
    return kPixelFormatCount;
}
