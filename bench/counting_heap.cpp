// The platform's heap functions as this program defines them: the dynamic linker finds these
// before the real library's, so every heap call of the plug-in passes here, is counted, and
// goes on to the real kroPltfm definition that comes next in the lookup order.
#include "counting_heap.h"

#include <dlfcn.h>

#include "kroPltfm.h"

namespace {

using AllocFn = KroHandle(KRO_STDCALL *)(int32_t, int32_t, int32_t);
using LockFn = void *(KRO_STDCALL *)(int32_t, KroHandle, int32_t);
using UnlockFn = void(KRO_STDCALL *)(int32_t, KroHandle, int32_t);
using FreeFn = void(KRO_STDCALL *)(int32_t, KroHandle);

template <typename Fn>
Fn Real(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

struct Block {
    KroHandle handle;
    int32_t size;
};

constexpr int kMaxBlocks = 64;
Block liveBlocks[kMaxBlocks];
int liveCount = 0;
int64_t liveBytes = 0;
HeapCounts counts;

void Remember(KroHandle handle, int32_t size)
{
    if (liveCount < kMaxBlocks)
        liveBlocks[liveCount++] = {handle, size};
    liveBytes += size;
    ++counts.allocations;
    if (liveBytes > counts.peakBytes)
        counts.peakBytes = liveBytes;
}

void Forget(KroHandle handle)
{
    for (int i = 0; i < liveCount; ++i) {
        if (liveBlocks[i].handle == handle) {
            liveBytes -= liveBlocks[i].size;
            liveBlocks[i] = liveBlocks[--liveCount];
            return;
        }
    }
}

} // namespace

void ResetHeapCounts()
{
    counts = HeapCounts{};
    counts.peakBytes = liveBytes;
}

HeapCounts CurrentHeapCounts()
{
    return counts;
}

KRO_API KroHandle KRO_STDCALL kroHeapAlloc(int32_t zero, int32_t size, int32_t zero2)
{
    static const AllocFn real = Real<AllocFn>("kroHeapAlloc");
    const KroHandle handle = real(zero, size, zero2);
    if (handle != 0)
        Remember(handle, size);
    return handle;
}

KRO_API void *KRO_STDCALL kroHeapLock(int32_t zero, KroHandle handle, int32_t zero2)
{
    static const LockFn real = Real<LockFn>("kroHeapLock");
    return real(zero, handle, zero2);
}

KRO_API void KRO_STDCALL kroHeapUnlock(int32_t zero, KroHandle handle, int32_t flag)
{
    static const UnlockFn real = Real<UnlockFn>("kroHeapUnlock");
    real(zero, handle, flag);
}

KRO_API void KRO_STDCALL kroHeapFree(int32_t zero, KroHandle handle)
{
    static const FreeFn real = Real<FreeFn>("kroHeapFree");
    Forget(handle);
    real(zero, handle);
}
