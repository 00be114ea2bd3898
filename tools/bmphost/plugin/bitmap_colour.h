// The colour space a version 4 or 5 bitmap header gives its pixels, and what a PNG written from
// them carries of it: the embedded ICC profile, sRGB with the rendering intent, or the
// primaries and gamma of calibrated RGB. An embedded profile is read only from within the file,
// and only up to a bound; a linked profile is a file name, shown and never opened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pictures/colour_space.h"
#include "pictures/icc_profile.h"
#include "plugin/bitmap_header.h"
#include "system/input_file.h"

struct BitmapColour {
    BitmapColourFields fields;
    // An embedded profile the file holds whole: its bytes, and what lcms2 makes of them.
    std::vector<uint8_t> profile;
    IccProfileFacts profileFacts;
    std::string linkedName; // a linked profile's file name, in UTF-8
    // Why an embedded profile does not go into a PNG; empty when it does, or there is none.
    std::string leftOut;
};

// Reads what the colour fields of `header` point to in `input`, and leaves its position as it
// was. Throws Failure when reading fails.
BitmapColour ReadBitmapColour(InputFile &input, const StoredHeader &header);

// What a PNG of the bitmap's pixels carries of its colour space.
ColourSpace PngColourSpace(const BitmapColour &colour);

// For info: "sRGB (LCS_sRGB)", "calibrated RGB (LCS_CALIBRATED_RGB)", ...
std::string ColourSpaceText(uint32_t type);
// "perceptual (LCS_GM_IMAGES)", ...; "code N" for others.
std::string IntentText(uint32_t intent);
// The primaries and white point of calibrated RGB, when its endpoints give them.
std::optional<Chromaticities> ChromaticitiesOf(const BitmapColourFields &fields);
// "2.2000": a gamma field's 16.16 value to four places.
std::string GammaText(uint32_t gamma);
