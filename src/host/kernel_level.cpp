/*
 * Settles the level for the row kernels as the lower of two process-wide atomics: what cpuid
 * reports, looked up on first use and then kept, and a cap that starts at the highest level.
 */
#include "host/kernel_level.h"

#include <cpuid.h>

#include <atomic>

namespace {

constexpr int32_t kUnknown = -1;

std::atomic<int32_t> detected{kUnknown};
std::atomic<int32_t> cap{static_cast<int32_t>(kHighestKernelLevel)};

int32_t Detect()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSSE3) != 0)
        return static_cast<int32_t>(KernelLevel::Ssse3);
    return static_cast<int32_t>(KernelLevel::Sse2);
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
    // Levels compare by enum value: Ssse3 (1) under a cap of Sse2 (0) gives 0, while a cap above
    // the detected level changes nothing.
    return static_cast<KernelLevel>(level < limit ? level : limit);
}

void CapKernelLevel(KernelLevel level)
{
    cap.store(static_cast<int32_t>(level), std::memory_order_relaxed);
}
