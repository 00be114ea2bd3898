// Loads from pixel rows, which carry no alignment.
#pragma once

#include <cstdint>
#include <cstring>

inline uint32_t Load32(const uint8_t *p)
{
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}
