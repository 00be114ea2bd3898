// Memory fill and copy of the stand-in platform library, the same on every system.
#include <cstring>

#define KROPLTFM_BUILDING
#include "kroPltfm.h"

KRO_API void KRO_STDCALL kroMemZero(void *address, int32_t count)
{
    if (count > 0)
        std::memset(address, 0, static_cast<size_t>(count));
}

KRO_API void KRO_STDCALL kroMemCopy(void *destination, const void *source, int32_t count)
{
    if (count > 0)
        std::memmove(destination, source, static_cast<size_t>(count));
}
