// Rows of bytes written out in tests: listed, and joined from parts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

using Row = std::vector<uint8_t>;

inline Row Bytes(std::initializer_list<int> values)
{
    Row out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

inline Row Join(std::initializer_list<Row> parts)
{
    Row out;
    for (const Row &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}
