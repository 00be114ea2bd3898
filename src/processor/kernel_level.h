// The instruction-set level the row conversion kernels run at. The processor is asked once
// (cpuid); tests and fuzz targets may lower the level to run every kernel on the same rows.
#pragma once

#include <cstdint>

enum class KernelLevel : int32_t {
    Sse2 = 0,   // the baseline every build relies on
    Ssse3 = 1,  // byte shuffles
    Avx2 = 2,   // the same on 32-byte registers (with the system saving them)
    Avx512 = 3, // byte permutes, bit-field selection and masked loads and stores on 32-byte
                // registers (VL, BW and VBMI, with the system saving the mask registers too)
};

constexpr KernelLevel kHighestKernelLevel = KernelLevel::Avx512;

// The highest level this processor runs, or the forced one when that is lower.
KernelLevel CurrentKernelLevel();

// The highest level this processor runs, whatever the cap.
KernelLevel ProcessorKernelLevel();

// Caps the level for the whole process (never above what the processor runs);
// kHighestKernelLevel lifts the cap.
void CapKernelLevel(KernelLevel level);

// The kernel of the current level, or nullptr at the baseline (and at a level given none), where
// the caller's own loop does all. A row with no kernel of the AVX-512 level takes its AVX2 one
// there.
template <typename Kernel>
Kernel KernelFor(Kernel ssse3, Kernel avx2, Kernel avx512)
{
    switch (CurrentKernelLevel()) {
    case KernelLevel::Avx512:
        return avx512;
    case KernelLevel::Avx2:
        return avx2;
    case KernelLevel::Ssse3:
        return ssse3;
    default:
        return nullptr;
    }
}

template <typename Kernel>
Kernel KernelFor(Kernel ssse3, Kernel avx2)
{
    return KernelFor(ssse3, avx2, avx2);
}
