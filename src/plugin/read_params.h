// GetReadParams: the row size and row order the host reads the image with.
#pragma once

#include <cstdint>

#include "bmpplug.h"

int32_t BMP_STDCALL GetReadParams(PlugStruct *instance, ReadParams *params);
