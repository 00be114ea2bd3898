#include "images.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586;

// xorshift32: small, fast and the same on every platform.
class Random {
public:
    explicit Random(uint32_t seed) : state_(seed != 0 ? seed : 0x9E3779B9u) {}

    uint32_t Next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

    // Uniform in [-1, 1).
    double Signed() { return static_cast<double>(Next() >> 8) / 8388608.0 - 1.0; }

private:
    uint32_t state_;
};

// One sine wave along a line of n positions, sampled once per position.
std::vector<double> Wave(int32_t n, double amplitude, double period, double phase)
{
    std::vector<double> wave(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        wave[static_cast<size_t>(i)] = amplitude * std::sin(kTwoPi * i / period + phase);
    return wave;
}

uint8_t Clamp8(double value)
{
    return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
}

} // namespace

Image MakePhoto(int32_t width, int32_t height, uint32_t seed)
{
    Random random(seed);
    Image image{width, height, 3, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3), {}};
    // Per channel: a horizontal, a vertical and a diagonal gradient of their own periods.
    std::vector<double> across[3], down[3], diagonal[3];
    for (int c = 0; c < 3; ++c) {
        across[c] = Wave(width, 50 + 10 * c, width * (0.7 + 0.3 * c), random.Signed() * 3);
        down[c] = Wave(height, 40, height * (0.9 - 0.2 * c), random.Signed() * 3);
        diagonal[c] = Wave(width + height, 25, 600 + 250 * c, random.Signed() * 3);
    }
    uint8_t *out = image.pixels.data();
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const double noise = static_cast<double>(random.Next() % 13) - 6;
                *out++ = Clamp8(128 + across[c][x] + down[c][y] + diagonal[c][x + y] + noise);
            }
        }
    }
    return image;
}

Image MakePosterised(int32_t width, int32_t height, int32_t colours, uint32_t seed)
{
    Random random(seed);
    Image image{width, height, 1, std::vector<uint8_t>(static_cast<size_t>(width) * height), {}};
    // The field runs over the palette's levels; its horizontal period is chosen so that a band
    // is crossed about every kBandPixels pixels on average, whatever the number of colours.
    // Noise makes every band edge ragged, and in textured patches (where the product of two slow
    // waves is high) it spans several levels, so that neighbouring pixels mostly differ there.
    constexpr double kBandPixels = 24;
    constexpr double kEdgeNoise = 0.14; // in levels
    constexpr double kTextureNoise = 6.0;
    const double amplitude = 0.42 * colours;
    const double period = 4 * amplitude * kBandPixels;
    const std::vector<double> across = Wave(width, amplitude, period, random.Signed() * 3);
    const std::vector<double> down = Wave(height, 0.06 * colours, height * 0.8, random.Signed() * 3);
    const std::vector<double> textureAcross = Wave(width, 1, 1700, random.Signed() * 3);
    const std::vector<double> textureDown = Wave(height, 1, 1100, random.Signed() * 3);
    uint8_t *out = image.pixels.data();
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const double texture = textureAcross[x] * textureDown[y] > 0.25 ? kTextureNoise : 0.0;
            const double level = colours / 2.0 + across[x] + down[y] + (kEdgeNoise + texture) * random.Signed();
            *out++ = static_cast<uint8_t>(std::clamp(static_cast<int32_t>(std::floor(level)), 0, colours - 1));
        }
    }
    // A ramp from blue through green to red; two colours are black and white.
    image.palette.resize(static_cast<size_t>(colours) * 4);
    for (int32_t i = 0; i < colours; ++i) {
        const double t = colours > 1 ? static_cast<double>(i) / (colours - 1) : 0;
        uint8_t *entry = image.palette.data() + 4 * i;
        if (colours == 2) {
            entry[0] = entry[1] = entry[2] = Clamp8(255 * t);
        } else {
            entry[0] = Clamp8(255 * (1 - t));
            entry[1] = Clamp8(255 * (1 - std::abs(2 * t - 1)));
            entry[2] = Clamp8(255 * t);
        }
    }
    return image;
}

Image MakeGrey(const Image &photo)
{
    Image grey{photo.width, photo.height, 1, std::vector<uint8_t>(static_cast<size_t>(photo.width) * photo.height), {}};
    const uint8_t *in = photo.pixels.data();
    for (uint8_t &level : grey.pixels) {
        level = static_cast<uint8_t>((29 * in[0] + 150 * in[1] + 77 * in[2] + 128) >> 8);
        in += 3;
    }
    return grey;
}

Image Rewrapped(const Image &image, int32_t width)
{
    const int64_t pixels = static_cast<int64_t>(image.width) * image.height;
    Image wide{width, static_cast<int32_t>(pixels / width), image.channels, image.pixels, image.palette};
    wide.pixels.resize(static_cast<size_t>(wide.height) * wide.RowBytes());
    return wide;
}
