// ReadHeader: parses the file and bitmap headers, the palette or the bit-field masks, and
// prepares the instance for ReadRows.
#pragma once

#include <cstdint>

#include "bmpplug.h"

int32_t BMP_STDCALL ReadHeader(PlugStruct *instance, ImageInfo *hostInfo);
