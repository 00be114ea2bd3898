#include "plugin/lifecycle.h"

#include "host/platform.h"
#include "plugin/instance.h"
#include "plugin/row_buffer.h"
#include "write/row_writer.h"

int32_t BMP_STDCALL GetStatus(PlugStruct *instance)
{
    if (instance->status == StatusNone)
        instance->status = StatusUnspecified;
    return instance->status;
}

void BMP_STDCALL Release(PlugStruct *instance)
{
    if (instance == nullptr)
        return;
    // Only a file whose header went out is finished; any other writing instance, like every
    // reading one, leaves the stream as it is.
    if (instance->writeState == WriteState::HeaderWritten)
        FinishWrite(instance->stream, instance->compression, instance->dataOffset);
    ReleaseRowBuffer(instance);
    // The handle lives inside the block it names, so it is taken before the block goes.
    const KroHandle handle = instance->allocHandle;
    kroHeapUnlock(0, handle, 0);
    kroHeapFree(0, handle);
}
