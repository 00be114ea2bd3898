// Stores that go past the caches, for rows so wide that a host row and the work row beside it
// do not both fit: storing the row one of them is made into through the cache would push the
// other out (and write dirty lines back) on every row.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

// A quarter of a 1 MiB second-level cache: beside host rows of this many bytes and more, the
// row made is stored past it. Smaller rows stay in the cache for the stream or the host to find.
constexpr size_t kStreamedHostRowBytes = 256 * 1024;

inline bool WorthStreaming(size_t hostRowBytes)
{
    return hostRowBytes >= kStreamedHostRowBytes;
}

// The bytes from p up to the next 16-byte boundary (0 on one).
inline uint32_t BytesToAlignment(const uint8_t *p)
{
    return static_cast<uint32_t>(-reinterpret_cast<uintptr_t>(p) & 15);
}

// out must be 16-byte aligned. The stores are ordered only by a StoreFence.
inline void StreamStore(uint8_t *out, __m128i value)
{
    _mm_stream_si128(reinterpret_cast<__m128i *>(out), value);
}

// Makes every streamed store visible before the host touches the row.
inline void StoreFence()
{
    _mm_sfence();
}
