// The writing slots: BeginWrite settles the file's layout from the host's image description and
// write options; WriteHeader writes the headers and the masks, palette or grey ramp behind them
// at the stream's current position (offset 0) and makes the row work buffer; WriteRows packs,
// expands or run-length encodes the host's rows and appends them, one Write per row.
#pragma once

#include <cstdint>

#include "bmpplug.h"

int32_t BMP_STDCALL BeginWrite(PlugStruct *instance, const WriteDesc *desc, WriteParams *params);
int32_t BMP_STDCALL WriteHeader(PlugStruct *instance);
int32_t BMP_STDCALL WriteRows(PlugStruct *instance, int32_t rowCount, const uint8_t *const *rowsIn, int32_t pitch);
