// Every conversion kernel against the scalar conversion on the same rows (kernel_check.h).
#include <gtest/gtest.h>

#include <cstdio>

#include "kernel_check.h"

TEST(KernelTest, EveryLevelMatchesTheScalarConversion)
{
    // A processor without the highest level says so here; every level it has is checked.
    std::printf("%s\n", kernelcheck::LevelsChecked().c_str());
    EXPECT_EQ(kernelcheck::Mismatches(), std::vector<std::string>{});
}
