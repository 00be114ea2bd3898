// Every conversion kernel against the scalar conversion on the same rows (kernel_check.h).
#include <gtest/gtest.h>

#include "kernel_check.h"

TEST(KernelTest, EveryLevelMatchesTheScalarConversion)
{
    EXPECT_EQ(kernelcheck::Mismatches(), std::vector<std::string>{});
}
