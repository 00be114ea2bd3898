// The instruction-set level the row conversion kernels run at. The processor is asked once
// (cpuid); tests and fuzz targets may lower the level to run every kernel on the same rows.
#pragma once

#include <cstdint>

enum class KernelLevel : int32_t {
    Sse2 = 0,  // the baseline every build relies on
    Ssse3 = 1, // byte shuffles
};

constexpr KernelLevel kHighestKernelLevel = KernelLevel::Ssse3;

// The highest level this processor runs, or the forced one when that is lower.
KernelLevel CurrentKernelLevel();

// Caps the level for the whole process (never above what the processor runs);
// kHighestKernelLevel lifts the cap.
void CapKernelLevel(KernelLevel level);
