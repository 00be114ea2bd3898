// The platform library's heap as the harnesses link it, in place of the stand-in's: every block
// is its own exact-size malloc (so AddressSanitizer sees the block's end), filled with a byte the
// harness chooses (so that memory the module relies on without writing it shows), the Nth
// allocation or lock fails on request and blocks above a size are refused as an out-of-memory
// host refuses them. Every call is logged. Misuse (a lock, unlock or free of an unknown or freed
// handle, a free of a locked block) and leaks are recorded for a test to report, or abort the
// run at once, as a fuzz target needs. The fills and copies are the stand-in's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kroPltfm.h"

namespace fakeheap {

enum class HeapOp { Alloc, Lock, Unlock, Free };

struct HeapCall {
    HeapOp op;
    int32_t arg0;     // first argument (always 0 from the module)
    int32_t size;     // Alloc: size in bytes
    KroHandle handle; // Alloc: the result; others: the handle passed
    int32_t last;     // Alloc, Lock: last argument; Unlock: flag
    bool succeeded;

    bool operator==(const HeapCall &) const = default;
};

// The byte new blocks are filled with: the module must zero what it relies on.
constexpr uint8_t kFreshBlockByte = 0xA5;

enum class Misuse {
    Record, // kept for Problems(); leaked blocks are listed there too
    Abort,  // reported on standard error and the process aborted
};

struct Settings {
    Misuse misuse = Misuse::Record;
    // Without a fill, blocks hold what malloc leaves, and their pages are touched only where the
    // module writes, as a host's heap has them: the benchmark's counting needs that.
    std::optional<uint8_t> fill = kFreshBlockByte;
    int failAllocAt = 0; // 1-based number of the kroHeapAlloc that fails; 0 for none
    int failLockAt = 0;  // the same for kroHeapLock
    int32_t largestBlock = INT32_MAX;
};

// The benchmark's: no fill, and misuse aborts.
inline Settings Counting()
{
    Settings settings;
    settings.misuse = Misuse::Abort;
    settings.fill = std::nullopt;
    return settings;
}

// Starts afresh: the log, the problems and the counts are cleared. Blocks still allocated are
// freed and forgotten under Misuse::Record; under Misuse::Abort they abort the run, as a leak of
// the run before.
void Reset(const Settings &settings = {});

// Changes of the current settings from the next call on.
void FillFreshBlocksWith(uint8_t byte);
void FailAlloc(int nth);
void FailLock(int nth);

std::vector<HeapCall> Calls();
std::string Describe(const std::vector<HeapCall> &calls);

// Problems found so far, plus one entry per block still allocated. Empty when all is well.
std::vector<std::string> Problems();

// Aborts unless every block allocated since Reset has been unlocked and freed.
void ExpectNoBlocks();

// True when an allocation or a lock has failed since Reset (by request or by size).
bool AnyFailure();

// What the module took since Reset.
struct Counts {
    int32_t allocations = 0;
    int64_t peakBytes = 0; // bytes alive at once
};
Counts CurrentCounts();

// Expected calls; handles are matched by order of allocation: block 1 is the first block
// allocated since Reset, and so on.
HeapCall AllocCall(int32_t size, int block);
HeapCall LockCall(int block);
HeapCall UnlockCall(int block, int32_t flag);
HeapCall FreeCall(int block);

// The handle of the nth block allocated since Reset (1-based), 0 if there is none.
KroHandle BlockHandle(int block);

} // namespace fakeheap
