// Every conversion kernel against the table conversion on the same rows (masked_kernel_check.h).
#include <gtest/gtest.h>

#include "masked_kernel_check.h"

TEST(MaskedKernelTest, EveryLevelMatchesTheTables)
{
    EXPECT_EQ(kernelcheck::Mismatches(), std::vector<std::string>{});
}
