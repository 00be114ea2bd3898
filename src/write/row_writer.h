// WriteRows: packs, expands or run-length encodes the host's rows and appends them, one Write
// per row. FinishWrite: completes the file when a writing instance is released.
#pragma once

#include <cstdint>

#include "bmpplug.h"

int32_t BMP_STDCALL WriteRows(PlugStruct *instance, int32_t rowCount, const uint8_t *const *rowsIn, int32_t pitch);

// Appends the RLE end of bitmap, patches bfSize and biSizeImage, releases the row work buffer.
void FinishWrite(PlugStruct *instance);
