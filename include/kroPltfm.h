/*
 * kroPltfm.h - what the BMP codec plug-in needs from the host platform library kroPltfm.dll
 * (libkroPltfm.so on Linux): movable heap blocks by handle, and filling and copying memory.
 *
 * The plug-in takes all its memory from this library and imports these six functions and no
 * others (a platform library may carry more, such as a kroMemSet, which the plug-in does not
 * call). A host that ships its own platform library implements them as declared here; the
 * stand-in that comes with the plug-in is built from this header too. For C99 and later and
 * C++11 and later, 32-bit x86 only.
 *
 * Calling convention: the standard Windows one (KRO_STDCALL: the called function removes its
 * arguments), on Linux i386 as well. Windows: kroPltfm.dll exports the names undecorated
 * (kroHeapAlloc, not kroHeapAlloc@12), which is what bmpplug.dll imports; kroPltfm.def lists
 * them with their decorations, for building such a DLL (MinGW: link with the .def and
 * -Wl,--kill-at) and import libraries for it. Linux: libkroPltfm.so exports them by name and
 * sits beside libbmpplug.so, which finds it through its run path $ORIGIN.
 *
 * Threads: instances of the plug-in may be used on several threads at once, each calling these
 * functions for its own blocks only; the library must allow that.
 *
 * Building the library: define KROPLTFM_BUILDING before including this header, so that the
 * declarations export the definitions.
 */
#ifndef KROPLTFM_H
#define KROPLTFM_H

/* Tested first, and the rest skipped, so that another target meets this error alone. */
#if !defined(__i386__) && !defined(_M_IX86)
#error "the platform library interface is defined for 32-bit x86 only"
#else

#include <stdint.h>

#if defined(_WIN32)
#define KRO_STDCALL __stdcall
#else
#define KRO_STDCALL __attribute__((stdcall))
#endif

#ifdef __cplusplus
#define KRO_EXTERN_C extern "C"
#else
#define KRO_EXTERN_C
#endif

#if defined(_WIN32) && defined(KROPLTFM_BUILDING)
#define KRO_API KRO_EXTERN_C __declspec(dllexport)
#elif defined(_WIN32)
#define KRO_API KRO_EXTERN_C __declspec(dllimport)
#else
#define KRO_API KRO_EXTERN_C __attribute__((visibility("default")))
#endif

/* A block's handle: any 32-bit value but 0, chosen by the library (it need not be an
 * address); the plug-in only hands it back. */
typedef uint32_t KroHandle;

/* Heap blocks. The plug-in allocates a block, locks it at once, keeps it locked for as long
 * as it uses it, then unlocks and frees it; it never touches a block's memory while the block
 * is unlocked, so the library may move unlocked blocks. The arguments named zero are always
 * 0. */

/* A new block of size bytes, or 0 when the library does not give one: the plug-in then fails
 * the call that needed it (GetPlugStruct gives null, ReadHeader and WriteHeader 0) and goes on
 * safely. The plug-in asks for 8 to 2,147,483,644 bytes: 9,488 for each instance; one row work
 * buffer per file, made from the image's width, by ReadHeader for files of 1, 4, 16 and 32 bits
 * (a stored row plus 4 bytes: 8 to 2,147,483,644, bmpplug.h gives the figures) and by WriteHeader
 * for every file (3 x the stored row, WriteParams.stride: 12 to 2,147,483,640). The block's
 * bytes need not be zero: the plug-in clears what it relies on. How large a block the library
 * grants is the host's only limit on what a file may make the plug-in allocate. */
KRO_API KroHandle KRO_STDCALL kroHeapAlloc(int32_t zero, int32_t size, int32_t zero2);

/* The block's address, valid until its lock count falls back to 0, and the lock count raised
 * by 1; null when the block cannot be locked, and for handle 0 (the plug-in locks what
 * kroHeapAlloc returned before testing it). Aligned to 4 bytes at least; the plug-in needs no
 * more. */
KRO_API void *KRO_STDCALL kroHeapLock(int32_t zero, KroHandle handle, int32_t zero2);

/* Lowers the block's lock count by 1; a count of 0 stays 0 (after a failed lock of an instance
 * block the plug-in still unlocks it before it frees it; a row work buffer whose lock failed is
 * freed without an unlock). flag is 1 when a reading instance gives back its row work buffer
 * and 0 in every other call; the plug-in relies on no meaning of it. */
KRO_API void KRO_STDCALL kroHeapUnlock(int32_t zero, KroHandle handle, int32_t flag);

/* Frees the block. The plug-in frees only blocks it has unlocked (or failed to lock), never
 * handle 0, and never uses the handle again. */
KRO_API void KRO_STDCALL kroHeapFree(int32_t zero, KroHandle handle);

/* Memory. count is 0 or more; 0 touches nothing. */

/* Sets count bytes from address to 0. */
KRO_API void KRO_STDCALL kroMemZero(void *address, int32_t count);

/* Copies count bytes from source to destination; the plug-in's copies never overlap. */
KRO_API void KRO_STDCALL kroMemCopy(void *destination, const void *source, int32_t count);

#endif /* 32-bit x86 */
#endif /* KROPLTFM_H */
