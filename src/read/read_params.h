// GetReadParams: the row size and row order the host reads the image with.
#pragma once

#include <cstdint>

#include "bmpplug.h"

int32_t BMP_STDCALL GetReadParams(PlugStruct *instance, ReadParams *params);

// The rowSize of the read parameters: the exchanged row rounded up to whole 32-bit words, plus
// 32. Exact in 64 bits; ReadHeader refuses the widths for which it leaves int32.
int64_t HostRowSize(int32_t width, int32_t bitsPerPixel);
