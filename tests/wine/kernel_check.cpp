// The conversion kernels against the scalar conversion, as the Windows build compiles them: run
// under Wine (and on Linux i386 alike). Prints each mismatch; exits with 1 on any.
#include <cstdio>

#include "kernel_check.h"

int main()
{
    const std::vector<std::string> mismatches = kernelcheck::Mismatches();
    for (const std::string &m : mismatches)
        std::fprintf(stderr, "FAIL: %s\n", m.c_str());
    std::printf("%s: level %d\n", mismatches.empty() ? "kernels agree" : "kernels differ",
                static_cast<int>(CurrentKernelLevel()));
    return mismatches.empty() ? 0 : 1;
}
