#include "processor/kernel_level.h"

#include <cpuid.h>
#include <immintrin.h>

#include <atomic>

namespace {

constexpr int32_t kUnknown = -1;

std::atomic<int32_t> detected{kUnknown};
std::atomic<int32_t> cap{static_cast<int32_t>(kHighestKernelLevel)};

// XCR0: the register state the system saves on a context switch.
constexpr unsigned kSseAndYmmState = 0x06;
// The mask registers and the upper halves of all 32 vector registers besides; the system saves
// all three or none.
constexpr unsigned kAvx512State = 0xE0;

__attribute__((target("xsave"))) unsigned SavedState(unsigned ecx1)
{
    return (ecx1 & bit_OSXSAVE) != 0 ? static_cast<unsigned>(_xgetbv(0)) : 0;
}

bool Saves(unsigned saved, unsigned state)
{
    return (saved & state) == state;
}

// AVX-512 foundation, byte and word instructions, the 32-byte forms, and VBMI's byte permutes
// and bit-field selection.
bool HasAvx512Kernels(unsigned ebx7, unsigned ecx7)
{
    constexpr unsigned kEbx = bit_AVX512F | bit_AVX512BW | bit_AVX512VL;
    return (ebx7 & kEbx) == kEbx && (ecx7 & bit_AVX512VBMI) != 0;
}

int32_t Detect()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_SSSE3) == 0)
        return static_cast<int32_t>(KernelLevel::Sse2);
    const unsigned ecx1 = ecx;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0 || (ecx1 & bit_AVX) == 0)
        return static_cast<int32_t>(KernelLevel::Ssse3);
    const unsigned saved = SavedState(ecx1);
    if ((ebx & bit_AVX2) == 0 || !Saves(saved, kSseAndYmmState))
        return static_cast<int32_t>(KernelLevel::Ssse3);
    if (HasAvx512Kernels(ebx, ecx) && Saves(saved, kAvx512State))
        return static_cast<int32_t>(KernelLevel::Avx512);
    return static_cast<int32_t>(KernelLevel::Avx2);
}

int32_t DetectedLevel()
{
    int32_t level = detected.load(std::memory_order_relaxed);
    if (level == kUnknown) {
        // Every thread that gets here finds the same answer, so a second store is harmless.
        level = Detect();
        detected.store(level, std::memory_order_relaxed);
    }
    return level;
}

} // namespace

KernelLevel CurrentKernelLevel()
{
    const int32_t level = DetectedLevel();
    const int32_t limit = cap.load(std::memory_order_relaxed);
    return static_cast<KernelLevel>(level < limit ? level : limit);
}

KernelLevel ProcessorKernelLevel()
{
    return static_cast<KernelLevel>(DetectedLevel());
}

void CapKernelLevel(KernelLevel level)
{
    cap.store(static_cast<int32_t>(level), std::memory_order_relaxed);
}
