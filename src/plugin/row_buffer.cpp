#include "plugin/row_buffer.h"

#include "host/platform.h"
#include "plugin/instance.h"
#include "plugin/interface_rules.h"

bool AllocateRowBuffer(PlugStruct *instance, int32_t size, int32_t zeroed)
{
    if (instance->rowBufHandle != 0)
        ReleaseRowBuffer(instance);
    instance->rowBufHandle = kroHeapAlloc(0, size, 0);
    instance->rowBuf = static_cast<uint8_t *>(kroHeapLock(0, instance->rowBufHandle, 0));
    if (instance->rowBuf == nullptr) {
        if (instance->rowBufHandle != 0)
            kroHeapFree(0, instance->rowBufHandle);
        instance->rowBufHandle = 0;
        return false;
    }
    // Zeroed once, so a stream that claims bytes it never delivered leaves zeros or bytes of
    // this file in the buffer, never the heap's earlier contents. Only the bytes in use: at
    // very wide rows the rest would be a per-file cost of fresh pages nothing ever reads.
    kroMemZero(instance->rowBuf, zeroed);
    return true;
}

void ReleaseRowBuffer(PlugStruct *instance)
{
    if (instance->rowBuf != nullptr) {
        kroHeapUnlock(0, instance->rowBufHandle, RowBufferUnlockFlag(*instance));
        instance->rowBuf = nullptr;
    }
    if (instance->rowBufHandle != 0) {
        kroHeapFree(0, instance->rowBufHandle);
        instance->rowBufHandle = 0;
    }
}
