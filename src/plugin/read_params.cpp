#include "plugin/read_params.h"

#include <cstddef>

#include "bmp/bitmap_file.h"
#include "host/platform.h"
#include "plugin/instance.h"
#include "plugin/interface_rules.h"

namespace {

// Room the host is asked to give each row beyond the exchanged pixels.
constexpr int64_t kHostRowSlack = 32;

// The exchanged row rounded up to whole 32-bit words, plus the slack. Exact in 64 bits; the
// refusal rule (bmpplug.h) refuses the widths for which it leaves int32.
int64_t HostRowSize(int32_t width, int32_t bitsPerPixel)
{
    return static_cast<int64_t>(BmpFileStride(bitsPerPixel, width)) + kHostRowSlack;
}

// What the read parameters of every file hold; GetReadParams sets the image's fields in the
// host's copy.
constexpr ReadParams MakeCommonParams()
{
    ReadParams record{};
    record.size = sizeof(ReadParams);
    record.host4 = 1;
    record.host8 = 1;
    record.host1076 = 1;
    record.host1080 = 255;
    return record;
}

constexpr ReadParams kCommonParams = MakeCommonParams();

} // namespace

int32_t BMP_STDCALL GetReadParams(PlugStruct *instance, ReadParams *params)
{
    if (instance == nullptr || params == nullptr)
        return 0;
    const ImageInfo &info = instance->info;
    const int32_t copied = CopyToHost(params, kCommonParams);
    SetInHost(params, copied, offsetof(ReadParams, width), info.width);
    SetInHost(params, copied, offsetof(ReadParams, height), info.height);
    SetInHost(params, copied, offsetof(ReadParams, rowSize),
              static_cast<int32_t>(HostRowSize(info.width, info.bitsPerPixel)));
    SetInHost(params, copied, offsetof(ReadParams, rowOrder),
              static_cast<int32_t>(instance->topDown == 1 ? RowOrderTopDown : RowOrderBottomUp));
    return 1;
}
