// A platform library for tests, linked in place of the stand-in's heap: it logs every heap call,
// fails the Nth allocation or lock on request, hands out blocks filled with a non-zero pattern,
// and finds leaks, double frees, frees of locked blocks and unknown handles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kroPltfm.h"

namespace recording {

enum class HeapOp { Alloc, Lock, Unlock, Free };

struct HeapCall {
    HeapOp op;
    int32_t arg0;      // first argument (always 0 from the module)
    int32_t size;      // Alloc: size in bytes
    KroHandle handle;  // Alloc: the result; others: the handle passed
    int32_t last;      // Alloc, Lock: last argument; Unlock: flag
    bool succeeded;

    bool operator==(const HeapCall &) const = default;
};

// The byte new blocks are filled with: the module must zero what it relies on.
constexpr uint8_t kFreshBlockByte = 0xA5;

// Clears the log and all blocks (leaked blocks of an earlier test are forgotten), and fills
// new blocks with kFreshBlockByte again.
void Reset();

// Fills blocks allocated from now on with another byte, so that two runs show what depends on
// memory nobody wrote.
void FillFreshBlocksWith(uint8_t byte);

// The 1-based number of the Alloc (or Lock) call that fails; 0 for none.
void FailAlloc(int nth);
void FailLock(int nth);

std::vector<HeapCall> Calls();
std::string Describe(const std::vector<HeapCall> &calls);

// Problems found so far, plus one entry per block still allocated. Empty when all is well.
std::vector<std::string> Problems();

// Convenience constructors for expected call lists; handles are matched by order of
// allocation: block 1 is the first block allocated since Reset, and so on.
HeapCall AllocCall(int32_t size, int block);
HeapCall LockCall(int block);
HeapCall UnlockCall(int block, int32_t flag);
HeapCall FreeCall(int block);

// The handle of the nth block allocated since Reset (1-based), 0 if there is none.
KroHandle BlockHandle(int block);

} // namespace recording
