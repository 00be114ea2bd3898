// The header's status texts: each code GetStatus can return has a text of its own, and any other
// value one generic text, never null.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "bmpplug.h"

namespace {

TEST(StatusTextTest, EveryStatusHasItsOwnText)
{
    std::set<std::string> texts;
    for (int32_t status : {StatusNone, StatusUnsupportedFormat, StatusWriteFailed, StatusUnspecified})
        EXPECT_TRUE(texts.insert(BmpStatusText(status)).second) << status;
    for (int32_t other : {INT32_MIN, -83, -61, -1, 1, INT32_MAX}) {
        ASSERT_NE(BmpStatusText(other), nullptr) << other;
        EXPECT_EQ(texts.count(BmpStatusText(other)), 0u) << other;
        EXPECT_STREQ(BmpStatusText(other), BmpStatusText(-1)) << other;
    }
}

} // namespace
