// Rules of the host interface that several slots share: how a record reaches the host, how a
// failure is recorded, which kind of instance a slot serves, and which unlock flag the row work
// buffer is given back with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bmpplug.h"
#include "host/platform.h"
#include "plugin/instance.h"

// A record the host receives starts with its size in bytes, as does the host's copy: the
// smaller of the two sizes is copied, compared signed, and nothing for a size of 0 or less.
// Returns the bytes copied.
template <typename Record>
int32_t CopyToHost(Record *hostRecord, const Record &record)
{
    int32_t bytes = hostRecord->size;
    if (bytes > record.size)
        bytes = record.size;
    if (bytes <= 0)
        return 0;
    kroMemCopy(hostRecord, &record, bytes);
    return bytes;
}

// A field of a record CopyToHost copied `copied` bytes of, set in the host's copy as far as
// the copy reaches: a field the host's record has no room for is left alone.
template <typename Record, typename Field>
void SetInHost(Record *hostRecord, int32_t copied, size_t offset, Field value)
{
    if (offset + sizeof value <= static_cast<size_t>(copied))
        std::memcpy(reinterpret_cast<uint8_t *>(hostRecord) + offset, &value, sizeof value);
}

// A failing slot leaves its status for GetStatus and returns 0 to the host.
inline int32_t RecordFailure(PlugStruct *instance, int32_t status)
{
    instance->status = status;
    return 0;
}

// The failure of a file or description the module does not handle.
inline int32_t Refuse(PlugStruct *instance)
{
    return RecordFailure(instance, StatusUnsupportedFormat);
}

// An instance made for reading never writes to its stream and one made for writing never
// reads it: the slots of the other kind fail as for a null argument, touching nothing.
inline bool MadeForReading(const PlugStruct &instance)
{
    return instance.readMode == 1;
}

// A reading instance unlocks its row work buffer with flag 1; a writing one passes 0.
inline int32_t RowBufferUnlockFlag(const PlugStruct &instance)
{
    return MadeForReading(instance) ? 1 : 0;
}
