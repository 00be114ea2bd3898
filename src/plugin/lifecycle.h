// GetStatus and Release, the two slots every instance answers whatever it reads or writes.
#pragma once

#include <cstdint>

#include "bmpplug.h"

int32_t BMP_STDCALL GetStatus(PlugStruct *instance);
void BMP_STDCALL Release(PlugStruct *instance);
