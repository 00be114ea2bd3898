// ReadHeader: parses the file and bitmap headers, the palette or the bit-field masks, and
// prepares the instance for ReadRows.
#pragma once

#include <cstdint>

#include "bmpplug.h"

struct MaskFields;

int32_t BMP_STDCALL ReadHeader(PlugStruct *instance, ImageInfo *hostInfo);

// Turns the red, green and blue masks into per-channel shifts and scales. Returns 0, changing
// nothing, when masks is null or depth is neither 16 nor 32.
int32_t AnalyzeMasks(int32_t depth, const uint32_t *masks, MaskFields *out);
