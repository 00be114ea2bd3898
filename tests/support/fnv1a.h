// The 64-bit FNV-1a hash, which names files and answers across the harnesses: the fuzz seed files
// the memory stream saves, and the inputs and answers of the fuzz targets' transcripts (which
// fuzz/compare_transcripts.py hashes alike to name the corpus files).
#pragma once

#include <cstddef>
#include <cstdint>

inline uint64_t Fnv1a64(const uint8_t *bytes, size_t size)
{
    uint64_t hash = 0xcbf29ce484222325u;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3u;
    return hash;
}
