/*
 * Answers the platform's four heap calls from a recorder. Each call takes the one mutex, updates
 * the shared State and appends a HeapCall, also when it fails. Handles are invented numbers that
 * lead through a map to the blocks. Reset comes first in a test, since it also disarms failures.
 * Expected lists are built after the run, because their handles are looked up among the blocks
 * allocated.
 */
#include "recording_platform.h"

#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

namespace recording {
namespace {

struct Block {
    std::vector<uint8_t> bytes;
    int locks = 0;
    int ordinal = 0;
};

struct State {
    std::mutex mutex;
    std::vector<HeapCall> calls;
    // Map nodes stay put when others are added or erased, so an address handed out by a lock holds
    // until its block is freed or Reset runs.
    std::map<KroHandle, Block> blocks;
    // Entries stay after a free, which is how a double free is told from an unknown handle.
    std::vector<KroHandle> handlesByOrdinal;
    std::vector<std::string> problems;
    // Reset leaves this running, so a handle kept from before it is reported as unknown instead of
    // naming a new block.
    KroHandle nextHandle = 0x1000;
    int allocCount = 0;
    int lockCount = 0;
    int failAllocAt = 0;
    int failLockAt = 0;
    uint8_t freshByte = kFreshBlockByte;
};

State &Global()
{
    static State state;
    return state;
}

// The caller must hold the mutex, which is not recursive.
void Problem(State &s, const std::string &text)
{
    s.problems.push_back(text);
}

const char *OpName(HeapOp op)
{
    switch (op) {
    case HeapOp::Alloc:
        return "Alloc";
    case HeapOp::Lock:
        return "Lock";
    case HeapOp::Unlock:
        return "Unlock";
    case HeapOp::Free:
        return "Free";
    }
    return "?";
}

} // namespace

void Reset()
{
    State &s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.clear();
    s.blocks.clear();
    s.handlesByOrdinal.clear();
    s.problems.clear();
    s.allocCount = s.lockCount = 0;
    s.failAllocAt = s.failLockAt = 0;
    s.freshByte = kFreshBlockByte;
}

void FillFreshBlocksWith(uint8_t byte)
{
    std::lock_guard<std::mutex> lock(Global().mutex);
    Global().freshByte = byte;
}

// Counts from Reset, not from this call: after two allocations FailAlloc(3) fails the next one,
// and those after it are not affected.
void FailAlloc(int nth)
{
    std::lock_guard<std::mutex> lock(Global().mutex);
    Global().failAllocAt = nth;
}

void FailLock(int nth)
{
    std::lock_guard<std::mutex> lock(Global().mutex);
    Global().failLockAt = nth;
}

std::vector<HeapCall> Calls()
{
    std::lock_guard<std::mutex> lock(Global().mutex);
    return Global().calls;
}

// arg0 is not printed, nor Alloc's last argument, so two lists can differ under == and still read
// alike.
std::string Describe(const std::vector<HeapCall> &calls)
{
    std::ostringstream out;
    for (const HeapCall &c : calls) {
        out << OpName(c.op) << "(";
        if (c.op == HeapOp::Alloc)
            out << "size " << c.size << ") -> " << c.handle;
        else
            out << "handle " << c.handle << (c.op == HeapOp::Free ? "" : ", last " + std::to_string(c.last)) << ")";
        out << (c.succeeded ? "" : " failed") << "\n";
    }
    return out.str();
}

std::vector<std::string> Problems()
{
    State &s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A copy, so leaks are worked out afresh for each call and never stored.
    std::vector<std::string> all = s.problems;
    for (const auto &[handle, block] : s.blocks)
        all.push_back("leaked block " + std::to_string(block.ordinal) + " (handle " + std::to_string(handle) + ", " +
                      std::to_string(block.bytes.size()) + " bytes, " + std::to_string(block.locks) + " locks)");
    return all;
}

KroHandle BlockHandle(int block)
{
    State &s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    return block >= 1 && block <= static_cast<int>(s.handlesByOrdinal.size()) ? s.handlesByOrdinal[block - 1] : 0;
}

// Call this after the run: a block not yet allocated gives handle 0, which matches no successful
// allocation.
HeapCall AllocCall(int32_t size, int block)
{
    return {HeapOp::Alloc, 0, size, BlockHandle(block), 0, true};
}

HeapCall LockCall(int block)
{
    return {HeapOp::Lock, 0, 0, BlockHandle(block), 0, true};
}

HeapCall UnlockCall(int block, int32_t flag)
{
    return {HeapOp::Unlock, 0, 0, BlockHandle(block), flag, true};
}

HeapCall FreeCall(int block)
{
    return {HeapOp::Free, 0, 0, BlockHandle(block), 0, true};
}

} // namespace recording

using namespace recording;

KRO_API KroHandle KRO_STDCALL kroHeapAlloc(int32_t zero, int32_t size, int32_t zero2)
{
    State &s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The count goes up before the test, so 0 never matches, and a refused negative size counts
    // too. A failed call gets no block number: if the second of three fails, the third makes block
    // 2.
    const bool fail = ++s.allocCount == s.failAllocAt || size < 0;
    KroHandle handle = 0;
    if (!fail) {
        handle = s.nextHandle;
        s.nextHandle += 0x10;
        Block &block = s.blocks[handle];
        block.bytes.assign(static_cast<size_t>(size), s.freshByte);
        s.handlesByOrdinal.push_back(handle);
        block.ordinal = static_cast<int>(s.handlesByOrdinal.size());
    }
    s.calls.push_back({HeapOp::Alloc, zero, size, handle, zero2, !fail});
    return handle;
}

KRO_API void *KRO_STDCALL kroHeapLock(int32_t zero, KroHandle handle, int32_t zero2)
{
    State &s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    const bool fail = ++s.lockCount == s.failLockAt;
    void *address = nullptr;
    auto it = s.blocks.find(handle);
    if (!fail && it != s.blocks.end()) {
        ++it->second.locks;
        // A block of 0 bytes still needs a distinct, non-null address.
        address = it->second.bytes.empty() ? static_cast<void *>(&it->second) : it->second.bytes.data();
    } else if (!fail && handle != 0) {
        // Handle 0, as a failed allocation returns, is only logged as a failed lock; unlocking or
        // freeing it is reported as a problem.
        Problem(s, "lock of unknown handle " + std::to_string(handle));
    }
    s.calls.push_back({HeapOp::Lock, zero, 0, handle, zero2, address != nullptr});
    return address;
}

KRO_API void KRO_STDCALL kroHeapUnlock(int32_t zero, KroHandle handle, int32_t flag)
{
    State &s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.blocks.find(handle);
    bool ok = false;
    // Unlocking a block that is not locked is harmless (a failed lock is followed by one).
    if (it == s.blocks.end()) {
        Problem(s, "unlock of unknown handle " + std::to_string(handle));
    } else {
        ok = true;
        if (it->second.locks > 0)
            --it->second.locks;
    }
    s.calls.push_back({HeapOp::Unlock, zero, 0, handle, flag, ok});
}

KRO_API void KRO_STDCALL kroHeapFree(int32_t zero, KroHandle handle)
{
    State &s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.blocks.find(handle);
    bool ok = false;
    if (it == s.blocks.end()) {
        bool known = false;
        for (KroHandle h : s.handlesByOrdinal)
            known = known || h == handle;
        Problem(s, (known ? "double free of handle " : "free of unknown handle ") + std::to_string(handle));
    } else if (it->second.locks != 0) {
        // The block stays allocated, so Problems() also lists it as leaked unless a later free
        // succeeds.
        Problem(s, "free of locked block " + std::to_string(it->second.ordinal));
    } else {
        s.blocks.erase(it);
        ok = true;
    }
    s.calls.push_back({HeapOp::Free, zero, 0, handle, 0, ok});
}
