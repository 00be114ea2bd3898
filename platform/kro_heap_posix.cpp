// Stand-in for the host platform library on Linux: the movable-block contract on the C heap.
// A handle is the address of a small header in front of the block; the block never moves, so
// locking only counts. Safe from several threads at once: blocks share nothing but malloc.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#define KROPLTFM_BUILDING
#include "kroPltfm.h"

namespace {

constexpr uint32_t kLiveBlock = 0x6B726F42; // "Bork" marks a block that has not been freed
constexpr uint32_t kFreedBlock = 0x64656564;

struct alignas(16) BlockHeader {
    uint32_t magic;
    int32_t size;
    std::atomic<int32_t> locks;
};

BlockHeader *HeaderOf(KroHandle handle)
{
    auto *header = reinterpret_cast<BlockHeader *>(static_cast<uintptr_t>(handle));
    return header != nullptr && header->magic == kLiveBlock ? header : nullptr;
}

} // namespace

KRO_API KroHandle KRO_STDCALL kroHeapAlloc(int32_t, int32_t size, int32_t)
{
    if (size < 0)
        return 0;
    void *memory = std::malloc(sizeof(BlockHeader) + static_cast<size_t>(size));
    if (memory == nullptr)
        return 0;
    auto *header = new (memory) BlockHeader{kLiveBlock, size, {0}};
    return static_cast<KroHandle>(reinterpret_cast<uintptr_t>(header));
}

KRO_API void *KRO_STDCALL kroHeapLock(int32_t, KroHandle handle, int32_t)
{
    BlockHeader *header = HeaderOf(handle);
    if (header == nullptr)
        return nullptr;
    header->locks.fetch_add(1);
    return header + 1;
}

KRO_API void KRO_STDCALL kroHeapUnlock(int32_t, KroHandle handle, int32_t)
{
    BlockHeader *header = HeaderOf(handle);
    if (header == nullptr)
        return;
    int32_t locks = header->locks.load();
    while (locks > 0 && !header->locks.compare_exchange_weak(locks, locks - 1)) {
    }
}

KRO_API void KRO_STDCALL kroHeapFree(int32_t, KroHandle handle)
{
    BlockHeader *header = HeaderOf(handle);
    if (header == nullptr)
        return;
    header->magic = kFreedBlock;
    header->~BlockHeader();
    std::free(header);
}
