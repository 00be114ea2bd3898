// Stores that go past the caches, for rows so large that storing them through the cache would
// push out the work row the next row's bytes are read into (and write its lines back).
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

// A quarter of a 1 MiB second-level cache: from here a host row and the work row beside it no
// longer sit in the cache together, and the host row is stored past it.
constexpr size_t kStreamedRowBytes = 256 * 1024;

inline bool WorthStreaming(size_t rowBytes)
{
    return rowBytes >= kStreamedRowBytes;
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
