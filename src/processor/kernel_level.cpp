#include "processor/kernel_level.h"

#include <cpuid.h>
#include <immintrin.h>

#include <atomic>

namespace {

constexpr int32_t kUnknown = -1;

std::atomic<int32_t> detected{kUnknown};
std::atomic<int32_t> cap{static_cast<int32_t>(kHighestKernelLevel)};

// The processor's AVX2 is usable only when the system saves the 32-byte registers on a
// context switch (XCR0 bits 1 and 2).
__attribute__((target("xsave"))) bool SystemSavesYmm(unsigned ecx1)
{
    constexpr unsigned kSseAndYmmState = 6;
    return (ecx1 & bit_OSXSAVE) != 0 && (ecx1 & bit_AVX) != 0 && (_xgetbv(0) & kSseAndYmmState) == kSseAndYmmState;
}

int32_t Detect()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_SSSE3) == 0)
        return static_cast<int32_t>(KernelLevel::Sse2);
    const unsigned ecx1 = ecx;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_AVX2) != 0 && SystemSavesYmm(ecx1))
        return static_cast<int32_t>(KernelLevel::Avx2);
    return static_cast<int32_t>(KernelLevel::Ssse3);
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

void CapKernelLevel(KernelLevel level)
{
    cap.store(static_cast<int32_t>(level), std::memory_order_relaxed);
}
