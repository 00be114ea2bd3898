// Little-endian 16- and 32-bit values in byte buffers, as bitmap files store them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Stores the value at `at`, growing the buffer when it ends before.
inline void PutLe16(std::vector<uint8_t> &bytes, size_t at, uint16_t value)
{
    if (bytes.size() < at + 2)
        bytes.resize(at + 2);
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void PutLe32(std::vector<uint8_t> &bytes, size_t at, uint32_t value)
{
    PutLe16(bytes, at, static_cast<uint16_t>(value));
    PutLe16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

// The value at p, whose bytes the caller knows to be there.
inline uint16_t LoadLe16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t LoadLe32(const uint8_t *p)
{
    return static_cast<uint32_t>(LoadLe16(p)) | static_cast<uint32_t>(LoadLe16(p + 2)) << 16;
}

// The value at `at`; reading past the buffer's end throws std::out_of_range.
inline uint16_t GetLe16(const std::vector<uint8_t> &bytes, size_t at)
{
    static_cast<void>(bytes.at(at + 1));
    return LoadLe16(bytes.data() + at);
}

inline uint32_t GetLe32(const std::vector<uint8_t> &bytes, size_t at)
{
    static_cast<void>(bytes.at(at + 3));
    return LoadLe32(bytes.data() + at);
}
