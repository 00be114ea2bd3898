/*
 * Serves the platform's heap calls from malloc while keeping a record of them in one process-wide
 * state, guarded by a mutex. An allocation enters a block in a map under a fresh handle, locks and
 * unlocks adjust its count, and a free takes it out again; each call that returns is logged with
 * its outcome. Tests call Reset first, run the code that uses the heap, then read the log,
 * problems and counts as copies. The mutex is not recursive, so helpers that run under it must not
 * call the public functions.
 */
#include "fake_heap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

namespace fakeheap {
namespace {

struct Block {
    void *memory;
    int32_t size;
    // Locks nest: each successful one adds 1, and the block can be freed only at 0.
    int locks;
    int ordinal; // 1 for the first block allocated since Reset
};

struct State {
    std::mutex mutex;
    Settings settings;
    std::vector<HeapCall> calls;
    std::map<KroHandle, Block> blocks;
    // Freed handles stay here until Reset, so block n is found at index n - 1 and a double free
    // can be told from a free of an unknown handle.
    std::vector<KroHandle> handlesByOrdinal;
    std::vector<std::string> problems;
    // Grows by 0x10 per block and is not rewound by Reset, so a stale handle from an earlier run
    // does not match a new block.
    KroHandle nextHandle = 0x1000;
    int allocCount = 0;
    int lockCount = 0;
    bool failed = false;
    // Reset does not clear this: releasing the remaining blocks brings it back to 0.
    int64_t liveBytes = 0;
    Counts counts;
};

State &Global()
{
    static State state;
    return state;
}

// Called with the mutex held.
void Misused(State &s, const std::string &what)
{
    // Under Abort this does not return, so the offending call never reaches the log.
    if (s.settings.misuse == Misuse::Abort) {
        std::fprintf(stderr, "platform misuse: %s\n", what.c_str());
        std::abort();
    }
    s.problems.push_back(what);
}

std::string HandleText(KroHandle handle)
{
    return "handle " + std::to_string(handle);
}

std::string Leaked(const Block &block, KroHandle handle)
{
    return "leaked block " + std::to_string(block.ordinal) + " (" + HandleText(handle) + ", " +
           std::to_string(block.size) + " bytes, " + std::to_string(block.locks) + " locks)";
}

// Needs the mutex held. The iterator is invalid afterwards, which is why the size is subtracted
// before the erase.
void Release(State &s, std::map<KroHandle, Block>::iterator it)
{
    std::free(it->second.memory);
    s.liveBytes -= it->second.size;
    s.blocks.erase(it);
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

void Reset(const Settings &settings)
{
    State &s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Either the outgoing or the incoming settings can demand the abort. Only the leaked block
    // with the lowest handle is printed, as the first pass ends the process.
    if (s.settings.misuse == Misuse::Abort || settings.misuse == Misuse::Abort)
        for (const auto &[handle, block] : s.blocks) {
            std::fprintf(stderr, "%s\n", Leaked(block, handle).c_str());
            std::abort();
        }
    while (!s.blocks.empty())
        Release(s, s.blocks.begin());
    s.settings = settings;
    s.calls.clear();
    s.handlesByOrdinal.clear();
    s.problems.clear();
    s.allocCount = s.lockCount = 0;
    s.failed = false;
    s.counts = Counts{};
}

void FillFreshBlocksWith(uint8_t byte)
{
    std::lock_guard<std::mutex> lock(Global().mutex);
    Global().settings.fill = byte;
}

void FailAlloc(int nth)
{
    std::lock_guard<std::mutex> lock(Global().mutex);
    // The number counts from the last Reset, not from here: after three allocations, 4 fails the
    // next one and 3 fails none.
    Global().settings.failAllocAt = nth;
}

void FailLock(int nth)
{
    std::lock_guard<std::mutex> lock(Global().mutex);
    Global().settings.failLockAt = nth;
}

std::vector<HeapCall> Calls()
{
    std::lock_guard<std::mutex> lock(Global().mutex);
    return Global().calls;
}

std::string Describe(const std::vector<HeapCall> &calls)
{
    // Handles print in decimal, so a first block of 40 bytes at handle 0x1000 reads "Alloc(size
    // 40) -> 4096".
    std::ostringstream out;
    for (const HeapCall &c : calls) {
        out << OpName(c.op) << "(";
        if (c.op == HeapOp::Alloc)
            out << "size " << c.size << ") -> " << c.handle;
        else
            out << HandleText(c.handle) << (c.op == HeapOp::Free ? "" : ", last " + std::to_string(c.last)) << ")";
        out << (c.succeeded ? "" : " failed") << "\n";
    }
    return out.str();
}

std::vector<std::string> Problems()
{
    State &s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Leaks are added to a copy, so asking twice does not list them twice, and a block freed later
    // drops out.
    std::vector<std::string> all = s.problems;
    for (const auto &[handle, block] : s.blocks)
        all.push_back(Leaked(block, handle));
    return all;
}

void ExpectNoBlocks()
{
    // Recorded misuse aborts here too, even when no block is left.
    const std::vector<std::string> problems = Problems();
    if (problems.empty())
        return;
    for (const std::string &problem : problems)
        std::fprintf(stderr, "platform: %s\n", problem.c_str());
    std::abort();
}

bool AnyFailure()
{
    std::lock_guard<std::mutex> lock(Global().mutex);
    return Global().failed;
}

Counts CurrentCounts()
{
    std::lock_guard<std::mutex> lock(Global().mutex);
    return Global().counts;
}

KroHandle BlockHandle(int block)
{
    State &s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Refused allocations take no ordinal: if the second of three fails, the third is block 2. A
    // freed block still yields its handle.
    return block >= 1 && block <= static_cast<int>(s.handlesByOrdinal.size()) ? s.handlesByOrdinal[block - 1] : 0;
}

HeapCall AllocCall(int32_t size, int block)
{
    // The handle is looked up now, so build the expected call after the block has been allocated;
    // before that it holds 0.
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

} // namespace fakeheap

using namespace fakeheap;

KRO_API KroHandle KRO_STDCALL kroHeapAlloc(int32_t zero, int32_t size, int32_t zero2)
{
    State &s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The count goes up before any test, so refused requests use up a number as well. It is at
    // least 1 here, which is why a failAllocAt of 0 matches nothing.
    const bool refused = ++s.allocCount == s.settings.failAllocAt || size < 0 || size > s.settings.largestBlock;
    // A block of 0 bytes still gets a distinct, non-null address.
    void *memory = refused ? nullptr : std::malloc(size == 0 ? 1 : static_cast<size_t>(size));
    KroHandle handle = 0;
    if (memory == nullptr) {
        s.failed = true;
    } else {
        if (s.settings.fill)
            std::memset(memory, *s.settings.fill, static_cast<size_t>(size));
        handle = s.nextHandle;
        s.nextHandle += 0x10;
        s.handlesByOrdinal.push_back(handle);
        // The ordinal is the list's length after the push, so the handle must be appended first.
        s.blocks[handle] = {memory, size, 0, static_cast<int>(s.handlesByOrdinal.size())};
        s.liveBytes += size;
        ++s.counts.allocations;
        // With blocks of 100 and 50 bytes alive the peak is 150; freeing the 100 and taking 60
        // leaves 110 alive and the peak unchanged.
        if (s.liveBytes > s.counts.peakBytes)
            s.counts.peakBytes = s.liveBytes;
    }
    s.calls.push_back({HeapOp::Alloc, zero, size, handle, zero2, handle != 0});
    return handle;
}

KRO_API void *KRO_STDCALL kroHeapLock(int32_t zero, KroHandle handle, int32_t zero2)
{
    State &s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Counted before the lookup, so locking handle 0 or an unknown handle also uses up a number.
    const bool refused = ++s.lockCount == s.settings.failLockAt;
    void *address = nullptr;
    auto it = s.blocks.find(handle);
    if (it == s.blocks.end()) {
        // A failed allocation's handle 0 is locked as any host's heap lets it be: to no address.
        if (handle != 0)
            Misused(s, "lock of unknown " + HandleText(handle));
    } else if (refused) {
        s.failed = true;
    } else {
        ++it->second.locks;
        address = it->second.memory;
    }
    s.calls.push_back({HeapOp::Lock, zero, 0, handle, zero2, address != nullptr});
    return address;
}

KRO_API void KRO_STDCALL kroHeapUnlock(int32_t zero, KroHandle handle, int32_t flag)
{
    State &s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.blocks.find(handle);
    // Unlocking a block that is not locked is harmless (a failed lock is followed by one).
    if (it == s.blocks.end())
        Misused(s, "unlock of unknown " + HandleText(handle));
    else if (it->second.locks > 0)
        --it->second.locks;
    // Success here means that the handle was known, even if the block had no lock to give back.
    s.calls.push_back({HeapOp::Unlock, zero, 0, handle, flag, it != s.blocks.end()});
}

KRO_API void KRO_STDCALL kroHeapFree(int32_t zero, KroHandle handle)
{
    State &s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.blocks.find(handle);
    bool freed = false;
    if (it == s.blocks.end()) {
        // The search covers blocks since the last Reset; a handle from before it is reported as
        // unknown. Handle 0 is misuse here, unlike in a lock.
        bool known = false;
        for (KroHandle h : s.handlesByOrdinal)
            known = known || h == handle;
        Misused(s, (known ? "double free of " : "free of unknown ") + HandleText(handle));
    } else if (it->second.locks != 0) {
        // The block stays allocated, so it is also listed as leaked unless it is unlocked and
        // freed later.
        Misused(s, "free of locked block " + std::to_string(it->second.ordinal));
    } else {
        Release(s, it);
        freed = true;
    }
    s.calls.push_back({HeapOp::Free, zero, 0, handle, 0, freed});
}
