// How a picture's colours are to be understood, as a PNG file carries it: an ICC profile (iCCP),
// sRGB with a rendering intent (sRGB), or the chromaticities of its primaries (cHRM) and the
// gamma its samples were encoded with (gAMA).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Chromaticity coordinates x and y times 100000, as cHRM holds them.
struct Chromaticities {
    uint32_t whiteX = 0, whiteY = 0, redX = 0, redY = 0, greenX = 0, greenY = 0, blueX = 0, blueY = 0;
};

// PNG's rendering intents, as the sRGB chunk numbers them.
enum class RenderingIntent : uint8_t { Perceptual = 0, RelativeColorimetric = 1, Saturation = 2, Absolute = 3 };

struct ColourSpace {
    std::vector<uint8_t> rgbProfile; // an ICC profile of RGB data; then nothing else is written
    std::optional<RenderingIntent> srgb;
    std::optional<Chromaticities> chromaticities;
    uint32_t gamma = 0; // 100000 over the exponent of the samples' tone curve; 0 for none
};
