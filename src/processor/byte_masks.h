// What the AVX-512 kernels share: byte tables made at compile time, loaded as one register, and
// the masks that let a load or a store cover only the first bytes of a register, so that a
// row's last block reads nothing past the row and stores nothing past its output.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "processor/kernel_targets.h"

// The 32 bytes of one register: permutation indices, shift controls, channel masks.
struct alignas(32) ByteTable {
    uint8_t bytes[32];
};

AVX512_KERNEL inline __m256i LoadTable(const ByteTable &table)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(table.bytes));
}

// The first n bytes of a register, n clamped to 0 and 32.
AVX512_KERNEL inline __mmask32 FirstBytes(int32_t n)
{
    if (n <= 0)
        return 0;
    return _cvtu32_mask32(n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1);
}

// The bytes from offset on of the first `valid`, as a register loaded from there holds them;
// the others read as 0, and no byte outside the mask is touched.
AVX512_KERNEL inline __m256i LoadFirst(const uint8_t *block, int32_t offset, int32_t valid)
{
    return _mm256_maskz_loadu_epi8(FirstBytes(valid - offset), block + offset);
}

AVX512_KERNEL inline void StoreFirst(uint8_t *block, int32_t offset, int32_t valid, __m256i value)
{
    _mm256_mask_storeu_epi8(block + offset, FirstBytes(valid - offset), value);
}

// The byte permute and the bit-field selection on every byte. Written as their zero-masking
// forms under a full mask (the same instructions): the plain forms' undefined pass-through
// operand trips GCC's uninitialised-use warning.
constexpr uint32_t kEveryByte = 0xFFFFFFFF;

AVX512_KERNEL inline __m256i PermuteBytes(__m256i indices, __m256i bytes)
{
    return _mm256_maskz_permutexvar_epi8(_cvtu32_mask32(kEveryByte), indices, bytes);
}

AVX512_KERNEL inline __m256i SelectBits(__m256i controls, __m256i lanes)
{
    return _mm256_maskz_multishift_epi64_epi8(_cvtu32_mask32(kEveryByte), controls, lanes);
}
