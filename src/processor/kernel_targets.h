// Kernels compiled for a level above the build's SSE2 baseline. A function so marked may only be
// reached through KernelFor, which hands it out only when the processor runs that level.
#pragma once

#define SSSE3_KERNEL __attribute__((target("ssse3")))
#define AVX2_KERNEL __attribute__((target("avx2")))
// On 32-byte registers only: the kernels name each instruction, none of a 64-byte width.
#define AVX512_KERNEL __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))
