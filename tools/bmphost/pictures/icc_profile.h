// ICC colour profiles, as pictures embed them: read by lcms2 (built, like libspng, from
// Debian's source package) for what bmphost tells of one and needs to embed it in a PNG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct IccProfileFacts {
    bool readable = false;   // an ICC profile lcms2 takes: header, signature and tag table
    bool rgbData = false;    // its data colour space is RGB, the one a bitmap's pixels are in
    std::string dataName;    // the data colour space's signature, trailing spaces off: "RGB", "CMYK"
    std::string description; // the description tag in UTF-8 (English when it has several), or empty
};

// The longest description kept, in characters; a longer one ends in "...".
constexpr size_t kProfileDescriptionLimit = 200;

// What the `size` bytes at `bytes` say as an ICC profile. Reads none beyond them.
IccProfileFacts DescribeIccProfile(const uint8_t *bytes, size_t size);
