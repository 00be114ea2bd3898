// The header's resolution helpers work in 32-bit arithmetic (a host without a C runtime has no
// 64-bit division); their own formulas worked out in 64 bits are the oracle, over every value
// near 0 and near the clamps and a stride through the whole int32 range.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bmpplug.h"

namespace {

int32_t DpiOracle(int32_t pelsPerMeter)
{
    return static_cast<int32_t>((int64_t{pelsPerMeter} * 100 + 1969) / 3937);
}

int32_t PelsPerMeterOracle(int32_t dpi)
{
    const int64_t magnitude = ((dpi < 0 ? -int64_t{dpi} : int64_t{dpi}) * 3937 + 50) / 100;
    const int64_t value = dpi < 0 ? -magnitude : magnitude;
    return static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value);
}

// Every value within `radius` of each centre, and every `stride`-th value of the int32 range.
std::vector<int32_t> Values(std::initializer_list<int64_t> centres, int64_t radius, int64_t stride)
{
    std::vector<int32_t> values;
    for (int64_t centre : centres)
        for (int64_t v = centre - radius; v <= centre + radius; ++v)
            if (v >= INT32_MIN && v <= INT32_MAX)
                values.push_back(static_cast<int32_t>(v));
    for (int64_t v = INT32_MIN; v <= INT32_MAX; v += stride)
        values.push_back(static_cast<int32_t>(v));
    return values;
}

} // namespace

TEST(ResolutionHelpersTest, DpiFromPelsPerMeterFollowsItsFormula)
{
    for (int32_t pelsPerMeter : Values({0, INT32_MIN, INT32_MAX}, 200000, 4093))
        ASSERT_EQ(BmpDpiFromPelsPerMeter(pelsPerMeter), DpiOracle(pelsPerMeter)) << pelsPerMeter;
}

TEST(ResolutionHelpersTest, PelsPerMeterFromDpiFollowsItsFormula)
{
    for (int32_t dpi : Values({0, 54546193, -54546193, INT32_MIN, INT32_MAX}, 200000, 4093))
        ASSERT_EQ(BmpPelsPerMeterFromDpi(dpi), PelsPerMeterOracle(dpi)) << dpi;
}
