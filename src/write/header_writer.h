// WriteHeader: the file header, the info header and the masks, palette or grey ramp behind them,
// written at the stream's current position (offset 0), and the row work buffer.
#pragma once

#include <cstdint>

#include "bmpplug.h"

int32_t BMP_STDCALL WriteHeader(PlugStruct *instance);
