// MaskFields compared whole and shown field by field, for the tests of what the reader and the
// writer derive from masks.
#pragma once

#include <cstring>
#include <string>

#include "bmp/bit_fields.h"

inline bool SameMasks(const MaskFields &a, const MaskFields &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline std::string Show(const MaskFields &m)
{
    return "masks " + std::to_string(m.redMask) + " " + std::to_string(m.greenMask) + " " + std::to_string(m.blueMask) +
           ", shifts " + std::to_string(m.redShift) + " " + std::to_string(m.greenShift) + " " +
           std::to_string(m.blueShift) + ", scales " + std::to_string(m.redScale) + " " + std::to_string(m.greenScale) +
           " " + std::to_string(m.blueScale);
}
