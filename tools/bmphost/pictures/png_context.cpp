/*
 * Hands out libspng contexts, which the caller must free, and turns a null one into an
 * out-of-memory Failure.
 */
#include "pictures/png_context.h"

#include "system/failure.h"

spng_ctx *NewPngContext(int flags, const std::string &path)
{
    if (!__builtin_cpu_supports("sse2"))
        throw Failure(path, "PNG files need a processor with SSE2");
    spng_ctx *context = spng_ctx_new(flags);
    if (context == nullptr)
        throw Failure(path, kOutOfMemoryText);
    return context;
}
