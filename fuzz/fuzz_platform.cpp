/*
 * Stands in for the platform's heap with malloc, failing chosen calls on request and aborting on
 * misuse of a handle. The four heap calls share one global state: a table from handle to block,
 * with its lock count, and the call counters that decide which call fails. Reset starts a run with
 * new settings; AnyFailure then tells whether a call was refused since.
 */
#include "fuzz_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "kroPltfm.h"

namespace fuzzplatform {
namespace {

struct Block {
    void *memory;
    int32_t size;
    int locks;
};

struct State {
    Settings settings;
    std::unordered_map<KroHandle, Block> blocks;
    // Reset leaves this running, so a handle kept from an earlier run is not given out again and
    // is reported as unknown.
    KroHandle nextHandle = 0x100;
    int allocs = 0;
    int lockCalls = 0;
    bool failed = false;
};

State &Global()
{
    static State state;
    return state;
}

[[noreturn]] void Fault(const char *what, KroHandle handle)
{
    std::fprintf(stderr, "platform misuse: %s (handle 0x%x)\n", what, static_cast<unsigned>(handle));
    std::abort();
}

} // namespace

void Reset(const Settings &settings)
{
    // Must come first: a block the previous run left behind aborts here.
    ExpectNoBlocks();
    State &s = Global();
    s.settings = settings;
    s.allocs = 0;
    s.lockCalls = 0;
    s.failed = false;
}

bool AnyFailure()
{
    return Global().failed;
}

void ExpectNoBlocks()
{
    State &s = Global();
    if (s.blocks.empty())
        return;
    for (const auto &[handle, block] : s.blocks)
        std::fprintf(stderr, "leaked block 0x%x: %d bytes, %d locks\n", static_cast<unsigned>(handle), block.size,
                     block.locks);
    std::abort();
}

} // namespace fuzzplatform

using fuzzplatform::Global;

KRO_API KroHandle KRO_STDCALL kroHeapAlloc(int32_t, int32_t size, int32_t)
{
    auto &s = Global();
    const int call = ++s.allocs;
    // Calls count from 1 after Reset: failAllocAt 2 refuses the second, and 0 refuses none by
    // count. A negative size must stop here, before the cast to size_t makes it huge.
    if (call == s.settings.failAllocAt || size < 0 || size > s.settings.largestBlock) {
        s.failed = true;
        return 0;
    }
    void *memory = std::malloc(static_cast<size_t>(size));
    std::memset(memory, s.settings.fillByte, static_cast<size_t>(size));
    const KroHandle handle = s.nextHandle++;
    s.blocks[handle] = {memory, size, 0};
    return handle;
}

KRO_API void *KRO_STDCALL kroHeapLock(int32_t, KroHandle handle, int32_t)
{
    auto &s = Global();
    // Counts locks of handle 0 too, so these shift which call failLockAt hits.
    const int call = ++s.lockCalls;
    auto it = s.blocks.find(handle);
    if (it == s.blocks.end()) {
        if (handle != 0)
            fuzzplatform::Fault("lock of an unknown block", handle);
        return nullptr; // a failed allocation's handle
    }
    if (call == s.settings.failLockAt) {
        s.failed = true;
        return nullptr;
    }
    ++it->second.locks;
    return it->second.memory;
}

KRO_API void KRO_STDCALL kroHeapUnlock(int32_t, KroHandle handle, int32_t)
{
    auto &s = Global();
    auto it = s.blocks.find(handle);
    if (it == s.blocks.end())
        fuzzplatform::Fault("unlock of an unknown block", handle);
    // A refused lock never raised the count, so an unlock at zero is let pass.
    if (it->second.locks > 0)
        --it->second.locks;
}

KRO_API void KRO_STDCALL kroHeapFree(int32_t, KroHandle handle)
{
    auto &s = Global();
    auto it = s.blocks.find(handle);
    if (it == s.blocks.end())
        fuzzplatform::Fault("free of an unknown or freed block", handle);
    if (it->second.locks != 0)
        fuzzplatform::Fault("free of a locked block", handle);
    std::free(it->second.memory);
    s.blocks.erase(it);
}
