// What the plug-in took from the platform heap since the last reset.
#pragma once

#include <cstdint>

struct HeapCounts {
    int32_t allocations = 0;
    int64_t peakBytes = 0; // bytes alive at once
};

void ResetHeapCounts();
HeapCounts CurrentHeapCounts();
