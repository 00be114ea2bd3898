// libspng's contexts. The library and bmphost's row filters are built for SSE2, so a context,
// which every PNG file read or written begins with, is made only on a processor that has it.
#pragma once

#include <spng.h>

#include <string>

// A new context of `flags` (0 to decode, SPNG_CTX_ENCODER to encode). Throws Failure naming
// `path` on a processor without SSE2, before any of the library's code runs, and when memory
// runs out.
spng_ctx *NewPngContext(int flags, const std::string &path);
