// The platform library as the fuzz targets link it: every block is its own exact-size malloc
// (so AddressSanitizer sees the block's end), is filled with a byte the harness chooses (so a
// harness that runs an input twice with two fill bytes sees any block byte that reaches the
// host or the stream unwritten), larger requests are refused as an out-of-memory host would,
// the Nth allocation or lock can be made to fail, and leaks and bad handles abort the run.
#pragma once

#include <cstdint>

namespace fuzzplatform {

struct Settings {
    uint8_t fillByte = 0xA5;
    int failAllocAt = 0;         // 1-based number of the kroHeapAlloc that fails; 0 for none
    int failLockAt = 0;          // the same for kroHeapLock
    int32_t largestBlock = 64 << 20;
};

// A run whose fresh blocks hold fill and whose failures byte names the failing allocation (low
// nibble) and the failing lock (high nibble), 0 for none.
inline Settings RunSettings(uint8_t fill, uint8_t failures)
{
    Settings settings;
    settings.fillByte = fill;
    settings.failAllocAt = failures & 0x0F;
    settings.failLockAt = failures >> 4;
    return settings;
}

// Starts a fresh run; aborts when blocks of the previous run are still allocated.
void Reset(const Settings &settings);

// True when an allocation or a lock has failed in this run (by request or by size).
bool AnyFailure();

// Aborts unless every block allocated since Reset has been unlocked and freed.
void ExpectNoBlocks();

} // namespace fuzzplatform
