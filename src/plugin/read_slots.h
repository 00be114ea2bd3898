// The reading slots: ReadHeader parses the file's headers, the palette or the bit-field masks
// and prepares the instance for ReadRows, which delivers the image's rows in the order the file
// stores them, as 8-bit palette indices (files of 8 bits or less) or 24-bit blue, green, red
// pixels (deeper files).
#pragma once

#include <cstdint>

#include "bmpplug.h"

int32_t BMP_STDCALL ReadHeader(PlugStruct *instance, ImageInfo *hostInfo);
uint32_t BMP_STDCALL ReadRows(PlugStruct *instance, uint32_t rowCount, uint8_t *const *rowsOut, uint32_t pitch);

// Empties the instance's RLE read-ahead, so that its next decoder call pulls from stream at the
// position the stream holds: ReadHeader's last step before the rows of an RLE file.
void ResetRleReadAheadOf(PlugStruct *instance, HostStream *stream);
