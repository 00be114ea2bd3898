// BeginWrite: settles the file's layout from the host's image description and write options.
#pragma once

#include <cstdint>

#include "bmpplug.h"

int32_t BMP_STDCALL BeginWrite(PlugStruct *instance, const WriteDesc *desc, WriteParams *params);
