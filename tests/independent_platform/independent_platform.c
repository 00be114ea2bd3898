/* Deliberately independent of platform/: a platform library written from include/kroPltfm.h alone. */
/* The examples' tests run the plug-in against it in place of the stand-in. It keeps to the
 * header's contract at its edges, so that a plug-in relying on more fails here: handles are not
 * addresses, blocks are 4 bytes past a 16-byte boundary (the least alignment the header
 * promises), and a call that breaks the contract (a block freed while locked, a handle it never
 * gave, arguments other than the header's) stops the program. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define KROPLTFM_BUILDING
#include "kroPltfm.h"

enum { kLive = 0x4B524F31, kFreed = 0x46524545 };

/* Handles are addresses scrambled by an odd key: never 0, and of no use as pointers. */
static const uint32_t kHandleKey = 0x5A5A5A5Bu;

typedef struct Block {
    uint32_t magic;
    int32_t locks;
    uint8_t *memory; /* 4 bytes past a 16-byte boundary inside the allocation */
} Block;

static void Broken(const char *what)
{
    fprintf(stderr, "platform contract broken: %s\n", what);
    abort();
}

static Block *BlockOf(KroHandle handle)
{
    Block *block = (Block *)(uintptr_t)(handle ^ kHandleKey);
    if (block->magic != kLive)
        Broken("a handle this library did not give, or one already freed");
    return block;
}

KRO_API KroHandle KRO_STDCALL kroHeapAlloc(int32_t zero, int32_t size, int32_t zero2)
{
    if (zero != 0 || zero2 != 0)
        Broken("kroHeapAlloc's zero arguments are not 0");
    Block *block = size < 0 ? NULL : malloc(sizeof *block + 20 + (size_t)size);
    if (block == NULL)
        return 0;
    const uintptr_t start = (uintptr_t)(block + 1);
    block->magic = kLive;
    block->locks = 0;
    block->memory = (uint8_t *)((start + 15) / 16 * 16 + 4);
    return (KroHandle)(uintptr_t)block ^ kHandleKey;
}

KRO_API void *KRO_STDCALL kroHeapLock(int32_t zero, KroHandle handle, int32_t zero2)
{
    if (zero != 0 || zero2 != 0)
        Broken("kroHeapLock's zero arguments are not 0");
    if (handle == 0)
        return NULL;
    Block *block = BlockOf(handle);
    ++block->locks;
    return block->memory;
}

KRO_API void KRO_STDCALL kroHeapUnlock(int32_t zero, KroHandle handle, int32_t flag)
{
    if (zero != 0 || (flag != 0 && flag != 1))
        Broken("kroHeapUnlock's arguments are out of range");
    Block *block = BlockOf(handle);
    if (block->locks > 0)
        --block->locks;
}

KRO_API void KRO_STDCALL kroHeapFree(int32_t zero, KroHandle handle)
{
    if (zero != 0 || handle == 0)
        Broken("kroHeapFree's arguments are out of range");
    Block *block = BlockOf(handle);
    if (block->locks != 0)
        Broken("a block freed while locked");
    block->magic = kFreed;
    free(block);
}

KRO_API void KRO_STDCALL kroMemZero(void *address, int32_t count)
{
    if (count < 0)
        Broken("a negative count");
    memset(address, 0, (size_t)count);
}

KRO_API void KRO_STDCALL kroMemCopy(void *destination, const void *source, int32_t count)
{
    if (count < 0)
        Broken("a negative count");
    memcpy(destination, source, (size_t)count);
}
