// memcpy and memset for the DLL, which links no C runtime: the compiler calls them for copies
// and fills whose length it does not know at compile time (runs of RLE pixels, row padding, host
// rows copied to the work row) and for large structure copies.
#include <cstddef>
#include <cstdint>

#include "processor/byte_moves.h"

extern "C" void *memcpy(void *destination, const void *source, size_t count)
{
    CopyBytes(static_cast<uint8_t *>(destination), static_cast<const uint8_t *>(source), count);
    return destination;
}

extern "C" void *memset(void *destination, int value, size_t count)
{
    FillBytes(static_cast<uint8_t *>(destination), static_cast<uint8_t>(value), count);
    return destination;
}
