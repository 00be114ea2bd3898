// The one row work buffer an instance may hold: made once per file by ReadHeader or
// WriteHeader, released by Release.
#pragma once

#include <cstdint>

struct PlugStruct;

// Allocates and locks size bytes into rowBufHandle and rowBuf, and zeroes the first `zeroed`
// of them: every byte the module reads or hands on from the buffer. On failure no block is
// left and both fields are clear. A buffer left by an earlier header call is released first.
bool AllocateRowBuffer(PlugStruct *instance, int32_t size, int32_t zeroed);

// Unlocks the buffer when it is locked, with the flag of the instance's mode, then frees it;
// clears both fields.
void ReleaseRowBuffer(PlugStruct *instance);
