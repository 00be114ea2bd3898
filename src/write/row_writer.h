// WriteRows: packs, expands or run-length encodes the host's rows and appends them, one Write
// per row. FinishWrite: completes the file when a writing instance is released.
#pragma once

#include <cstdint>

#include "bmpplug.h"

// The bytes of the work buffer that WriteRows makes rows in and hands to Write, for the layout
// BeginWrite chose: none when rows go straight from the host's memory, the file row on the other
// uncompressed paths, all three strides for RLE rows (pixel pairs and the encoder's worst case).
int32_t WorkRowBytes(const PlugStruct &instance);

int32_t BMP_STDCALL WriteRows(PlugStruct *instance, int32_t rowCount, const uint8_t *const *rowsIn, int32_t pitch);

// Completes a file whose header went out: appends the RLE end of bitmap and patches bfSize and
// biSizeImage.
void FinishWrite(PlugStruct *instance);
