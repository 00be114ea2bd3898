// The RLE decoders run on a reading instance's fields as ReadRows runs them: through a copy of
// the instance's RLE state, handed back to the instance after the call.
#pragma once

#include <cstdint>

#include "plugin/instance.h"
#include "plugin/read_slots.h"
#include "read/rle_decoder.h"
#include "read/row_reader.h"

// One row decoded from start on, as a decoder call of ReadRows decodes it.
inline void DecodeRowOf(PlugStruct *instance, RowDecoder decode, uint8_t *row, uint32_t rowLength, uint32_t start)
{
    RleState state = RleStateOf(*instance);
    decode(state, row, rowLength, start);
    KeepRleState(instance, state);
}
