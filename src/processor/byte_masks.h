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

// One block: output register r is make(r, input), where input(i) is the block's input register
// i, handed to store(r, register). Inputs that two outputs share are loaded once, before them;
// otherwise each is loaded where its output needs it.
template <int Outputs, int Inputs, typename Load, typename Make, typename Store>
AVX512_KERNEL inline void ConvertBlock(Load load, Make make, Store store)
{
    if constexpr (Inputs > Outputs) {
        __m256i inputs[Inputs];
#pragma GCC unroll 4
        for (int i = 0; i < Inputs; ++i)
            inputs[i] = load(i);
#pragma GCC unroll 4
        for (int r = 0; r < Outputs; ++r)
            store(r, make(r, [&](int i) AVX512_KERNEL { return inputs[i]; }));
    } else {
#pragma GCC unroll 4
        for (int r = 0; r < Outputs; ++r)
            store(r, make(r, load));
    }
}

// A row of count pixels in blocks of BlockPixels, each block's input registers the 32 bytes at
// offsets[i] into it and its outputs stored 32 bytes apart (ConvertBlock). The last block short
// of a whole one is loaded and stored through byte masks, so that nothing past the row is read
// or written and no pixel is left over.
template <uint32_t BlockPixels, int32_t InBytesPerPixel, int32_t OutBytesPerPixel, int Outputs, int Inputs,
          typename Make>
AVX512_KERNEL inline uint32_t ConvertInBlocks(uint8_t *out, const uint8_t *in, uint32_t count,
                                              const int32_t (&offsets)[Inputs], Make make)
{
    uint32_t k = 0;
    for (; k + BlockPixels <= count; k += BlockPixels) {
        const uint8_t *block = in + InBytesPerPixel * k;
        uint8_t *made = out + OutBytesPerPixel * k;
        ConvertBlock<Outputs, Inputs>(
            [&](int i)
                AVX512_KERNEL { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block + offsets[i])); },
            make,
            [&](int r, __m256i value)
                AVX512_KERNEL { _mm256_storeu_si256(reinterpret_cast<__m256i *>(made + 32 * r), value); });
    }
    if (k < count) {
        const int32_t pixels = static_cast<int32_t>(count - k);
        ConvertBlock<Outputs, Inputs>(
            [&](int i)
                AVX512_KERNEL { return LoadFirst(in + InBytesPerPixel * k, offsets[i], InBytesPerPixel * pixels); },
            make,
            [&](int r, __m256i value)
                AVX512_KERNEL { StoreFirst(out + OutBytesPerPixel * k, 32 * r, OutBytesPerPixel * pixels, value); });
    }
    return count;
}
