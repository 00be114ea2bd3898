#include "plugin/plug_info.h"

namespace {

constexpr void CopyUtf16(uint16_t (&units)[260], const char16_t *text)
{
    for (int i = 0; text[i] != 0; ++i)
        units[i] = static_cast<uint16_t>(text[i]);
}

constexpr PlugInfo MakePlugInfo()
{
    PlugInfo info{};
    info.size = sizeof(PlugInfo);
    const int32_t hostWords[9] = {1, 2, 0, 1, 1, 0, 1, 0, 0};
    for (int i = 0; i < 9; ++i)
        info.host4[i] = hostWords[i];
    // The host shows the name in its file-type filter and matches files by the pattern.
    CopyUtf16(info.filterName, u"BMP(*.BMP;*.RLE;*.DIB)");
    CopyUtf16(info.filterPattern, u"*.BMP;*.RLE;*.DIB");
    return info;
}

} // namespace

constexpr PlugInfo kPlugInfoValue = MakePlugInfo();
const PlugInfo kPlugInfo = kPlugInfoValue;
