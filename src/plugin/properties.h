// Properties (resolution and stored size) and the list of pixel formats rows are exchanged in.
#pragma once

#include <cstdint>

#include "bmpplug.h"

void BMP_STDCALL EnumProperties(PlugStruct *instance, PropertyCallback callback, void *userData);
int32_t BMP_STDCALL SetProperty(PlugStruct *instance, int32_t id, const int32_t *value, int32_t unused);
int32_t BMP_STDCALL GetPixelFormats(int32_t count, PixelFormat *formats);
