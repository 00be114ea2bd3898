// Stand-in for the host platform library on Windows: movable global-heap blocks.
#include <windows.h>

#define KROPLTFM_BUILDING
#include "kroPltfm.h"

KRO_API KroHandle KRO_STDCALL kroHeapAlloc(int32_t, int32_t size, int32_t)
{
    if (size < 0)
        return 0;
    // A movable block of 0 bytes is born discarded and cannot be locked; keep one byte.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size == 0 ? 1 : static_cast<SIZE_T>(size));
    return static_cast<KroHandle>(reinterpret_cast<UINT_PTR>(block));
}

KRO_API void *KRO_STDCALL kroHeapLock(int32_t, KroHandle handle, int32_t)
{
    if (handle == 0)
        return nullptr;
    return GlobalLock(reinterpret_cast<HGLOBAL>(static_cast<UINT_PTR>(handle)));
}

KRO_API void KRO_STDCALL kroHeapUnlock(int32_t, KroHandle handle, int32_t)
{
    if (handle != 0)
        GlobalUnlock(reinterpret_cast<HGLOBAL>(static_cast<UINT_PTR>(handle)));
}

KRO_API void KRO_STDCALL kroHeapFree(int32_t, KroHandle handle)
{
    if (handle != 0)
        GlobalFree(reinterpret_cast<HGLOBAL>(static_cast<UINT_PTR>(handle)));
}
