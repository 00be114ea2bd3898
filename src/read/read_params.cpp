#include "read/read_params.h"

#include "host/platform.h"
#include "plugin/instance.h"

namespace {

// The exchanged row rounded up to whole 32-bit words, plus 32 bytes of slack, in signed 32-bit
// arithmetic (ReadHeader refuses widths for which it would not fit).
int32_t HostRowSize(int32_t width, int32_t bitsPerPixel)
{
    const int32_t bits = static_cast<int32_t>(static_cast<uint32_t>(width) * static_cast<uint32_t>(bitsPerPixel) + 31u);
    return static_cast<int32_t>(static_cast<uint32_t>(bits >> 5) * 4u + 32u);
}

} // namespace

int32_t BMP_STDCALL GetReadParams(PlugStruct *instance, ReadParams *params)
{
    if (instance == nullptr || params == nullptr)
        return 0;
    ReadParams record{};
    record.size = sizeof(ReadParams);
    record.host4 = 1;
    record.host8 = 1;
    record.width = instance->info.width;
    record.height = instance->info.height;
    record.rowSize = HostRowSize(record.width, instance->info.bitsPerPixel);
    record.rowOrder = instance->topDown == 1 ? RowOrderTopDown : RowOrderBottomUp;
    record.host1076 = 1;
    record.host1080 = 255;
    int32_t bytes = params->size;
    if (bytes > record.size)
        bytes = record.size;
    if (bytes > 0)
        kroMemCopy(params, &record, bytes);
    return 1;
}
