// The kernel levels by name, for what the checks and the benchmark report.
#pragma once

#include "processor/kernel_level.h"

inline const char *KernelLevelName(KernelLevel level)
{
    switch (level) {
    case KernelLevel::Sse2:
        return "SSE2";
    case KernelLevel::Ssse3:
        return "SSSE3";
    case KernelLevel::Avx2:
        return "AVX2";
    case KernelLevel::Avx512:
        return "AVX-512";
    }
    return "unknown";
}
