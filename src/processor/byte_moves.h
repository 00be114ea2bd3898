// Copying and filling bytes with SSE2 (the module's baseline), 16 bytes at a time, the last 16
// overlapping the ones before them, and without a loop of bytes anywhere: the memcpy and memset
// of the DLL, which links no C runtime (processor/dll_memory.cpp).
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace byte_moves {

using Unaligned32 = uint32_t __attribute__((may_alias, aligned(1)));

inline __m128i Load16(const uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline void Store16(uint8_t *p, __m128i value)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), value);
}

// count bytes, 0 to 15.
inline void CopyShort(uint8_t *out, const uint8_t *in, size_t count)
{
    if (count >= 8) {
        const __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in));
        const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + count - 8));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), head);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + count - 8), tail);
    } else if (count >= 4) {
        const uint32_t head = *reinterpret_cast<const Unaligned32 *>(in);
        const uint32_t tail = *reinterpret_cast<const Unaligned32 *>(in + count - 4);
        *reinterpret_cast<Unaligned32 *>(out) = head;
        *reinterpret_cast<Unaligned32 *>(out + count - 4) = tail;
    } else if (count > 0) {
        const uint8_t first = in[0], middle = in[count / 2], last = in[count - 1];
        out[0] = first;
        out[count / 2] = middle;
        out[count - 1] = last;
    }
}

// count bytes of value, 0 to 15.
inline void FillShort(uint8_t *out, uint32_t value, size_t count)
{
    if (count >= 8) {
        const __m128i pattern = _mm_set1_epi32(static_cast<int>(value));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), pattern);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + count - 8), pattern);
    } else if (count >= 4) {
        *reinterpret_cast<Unaligned32 *>(out) = value;
        *reinterpret_cast<Unaligned32 *>(out + count - 4) = value;
    } else if (count > 0) {
        out[0] = static_cast<uint8_t>(value);
        out[count / 2] = static_cast<uint8_t>(value);
        out[count - 1] = static_cast<uint8_t>(value);
    }
}

inline void StoreAligned16(uint8_t *p, __m128i value)
{
    _mm_store_si128(reinterpret_cast<__m128i *>(p), value);
}

// The first 16-byte boundary after p (p + 16 on one): the first aligned store after the
// unaligned store of the first 16 bytes.
inline size_t AlignedStart(const uint8_t *p)
{
    return 16 - (reinterpret_cast<uintptr_t>(p) & 15);
}

// A destination just above its source within a 4 KiB page's offsets makes every load wait for
// the store before it (the processor compares only the addresses' low 12 bits): copying from
// the end down avoids that.
inline bool CopyDown(const uint8_t *out, const uint8_t *in)
{
    return ((reinterpret_cast<uintptr_t>(out) - reinterpret_cast<uintptr_t>(in)) & 4095) < 64;
}

} // namespace byte_moves

// count bytes from in to out; the two do not overlap.
inline void CopyBytes(uint8_t *out, const uint8_t *in, size_t count)
{
    using namespace byte_moves;
    if (count < 16) {
        CopyShort(out, in, count);
        return;
    }
    // The first and last 16 bytes unaligned, the blocks between them with aligned stores, all in
    // the order of their addresses (a reader of the bytes just stored then finds each in one
    // store), four blocks a step.
    const __m128i first = Load16(in), last = Load16(in + count - 16);
    const size_t start = AlignedStart(out), end = count - 16;
    size_t blocks = end > start ? (end - start + 15) / 16 : 0;
    if (CopyDown(out, in)) {
        Store16(out + end, last);
        for (; blocks >= 4; blocks -= 4) {
            const size_t at = start + 16 * (blocks - 4);
            const __m128i d = Load16(in + at + 48), c = Load16(in + at + 32), b = Load16(in + at + 16),
                          a = Load16(in + at);
            StoreAligned16(out + at + 48, d);
            StoreAligned16(out + at + 32, c);
            StoreAligned16(out + at + 16, b);
            StoreAligned16(out + at, a);
        }
        for (; blocks > 0; --blocks)
            StoreAligned16(out + start + 16 * (blocks - 1), Load16(in + start + 16 * (blocks - 1)));
        Store16(out, first);
        return;
    }
    Store16(out, first);
    size_t at = start;
    for (; blocks >= 4; blocks -= 4, at += 64) {
        const __m128i a = Load16(in + at), b = Load16(in + at + 16), c = Load16(in + at + 32), d = Load16(in + at + 48);
        StoreAligned16(out + at, a);
        StoreAligned16(out + at + 16, b);
        StoreAligned16(out + at + 32, c);
        StoreAligned16(out + at + 48, d);
    }
    for (; blocks > 0; --blocks, at += 16)
        StoreAligned16(out + at, Load16(in + at));
    Store16(out + end, last);
}

// count bytes of value from out on.
inline void FillBytes(uint8_t *out, uint8_t value, size_t count)
{
    using namespace byte_moves;
    const uint32_t pattern = 0x01010101u * value;
    if (count < 16) {
        FillShort(out, pattern, count);
        return;
    }
    const __m128i fill = _mm_set1_epi32(static_cast<int>(pattern));
    const size_t end = count - 16;
    size_t at = AlignedStart(out);
    Store16(out, fill);
    for (; at + 48 < end; at += 64) {
        StoreAligned16(out + at, fill);
        StoreAligned16(out + at + 16, fill);
        StoreAligned16(out + at + 32, fill);
        StoreAligned16(out + at + 48, fill);
    }
    for (; at < end; at += 16)
        StoreAligned16(out + at, fill);
    Store16(out + end, fill);
}
