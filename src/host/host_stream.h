// Calls on the host's stream. The record and its C-convention function types are those of the
// public header; these wrappers only spell out that every call passes the stream itself first.
#pragma once

#include <cstdint>

#include "bmpplug.h"

inline int32_t StreamRead(HostStream *stream, void *buffer, int32_t count)
{
    return stream->Read(stream, buffer, count);
}

inline int32_t StreamWrite(HostStream *stream, const void *buffer, int32_t count)
{
    return stream->Write(stream, buffer, count);
}

inline int32_t StreamSeek(HostStream *stream, int32_t offset, int32_t origin)
{
    return stream->Seek(stream, offset, origin);
}
