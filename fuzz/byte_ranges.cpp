#include "byte_ranges.h"

#include <cstring>

// Each check answers the common case, a range that passes, with whole-range operations, and
// looks for the offending byte only when there is one.

size_t FirstByteOtherThan(const uint8_t *p, size_t size, uint8_t value)
{
    // A range equal to itself shifted by one byte holds one value throughout.
    if (size == 0 || (p[0] == value && std::memcmp(p, p + 1, size - 1) == 0))
        return size;
    size_t at = 0;
    while (p[at] == value)
        ++at;
    return at;
}

size_t FirstByteAbove(const uint8_t *p, size_t size, uint8_t largest)
{
    // A byte is at most 2^k - 1 when none of its higher bits is set: OR whole words together.
    const uint64_t higher = static_cast<uint8_t>(~largest) * 0x0101010101010101ull;
    uint64_t seen = 0;
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        uint64_t word;
        std::memcpy(&word, p + at, sizeof word);
        seen |= word;
    }
    for (; at < size; ++at)
        seen |= p[at];
    if ((seen & higher) == 0)
        return size;
    at = 0;
    while (p[at] <= largest)
        ++at;
    return at;
}

size_t FirstDifference(const uint8_t *a, const uint8_t *b, size_t size)
{
    if (size == 0 || std::memcmp(a, b, size) == 0)
        return size;
    size_t at = 0;
    while (a[at] == b[at])
        ++at;
    return at;
}
