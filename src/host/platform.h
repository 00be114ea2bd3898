// The services of the host platform library kroPltfm.dll: movable heap blocks by handle, and
// memory fill and copy. Standard calling convention; sizes and counts are int32, handles 32-bit.
#pragma once

#include <cstdint>

#include "bmpplug.h"

using KroHandle = uint32_t;

#if defined(_WIN32) && defined(KROPLTFM_BUILDING)
#define KRO_API extern "C" __declspec(dllexport)
#elif defined(_WIN32)
#define KRO_API extern "C" __declspec(dllimport)
#else
#define KRO_API extern "C" __attribute__((visibility("default")))
#endif

// Every call passes 0 for the arguments named zero.
KRO_API KroHandle BMP_STDCALL kroHeapAlloc(int32_t zero, int32_t size, int32_t zero2);
KRO_API void *BMP_STDCALL kroHeapLock(int32_t zero, KroHandle handle, int32_t zero2);
// flag is 1 when a reading instance releases its row work buffer, 0 otherwise.
KRO_API void BMP_STDCALL kroHeapUnlock(int32_t zero, KroHandle handle, int32_t flag);
KRO_API void BMP_STDCALL kroHeapFree(int32_t zero, KroHandle handle);
KRO_API void BMP_STDCALL kroMemZero(void *address, int32_t count);
KRO_API void BMP_STDCALL kroMemSet(void *address, int32_t value, int32_t count);
KRO_API void BMP_STDCALL kroMemCopy(void *destination, const void *source, int32_t count);
