// What an image's pixels need to be stored without loss: how many colours it has (up to 256,
// colours with alpha told apart by it), whether they are all grey, and at how few bits the grey
// levels stay exact. Rows are added one at a time, so that a bitmap can be surveyed as the
// plug-in delivers it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pictures/image.h"

class ColourCensus {
public:
    ColourCensus();

    // `width` pixels of `kind`; palette indices through `palette`.
    void AddRow(PixelKind kind, const std::array<PaletteEntry, 256> &palette, const uint8_t *row, size_t width);
    void AddImage(const Image &image);

    // No further row can change what the census says: more than 256 colours, not all grey.
    bool Settled() const { return !FewColours() && !grey_; }

    // At most 256 distinct colours so far.
    bool FewColours() const { return colours_.size() <= kMostColours; }
    // The distinct colours in the order they first appeared, while FewColours(): 0xTTRRGGBB,
    // where TT is the transparency, 255 - alpha (0 for every opaque colour).
    const std::vector<uint32_t> &Colours() const { return colours_; }
    // The position of `colour` among Colours(); 0 for a colour the census has not seen.
    uint8_t IndexOf(uint32_t colour) const;
    // Every colour made opaque: the census of the same pixels without their alpha, for rows
    // whose alpha turns out to carry nothing. A census past 256 colours stays so.
    void MakeOpaque();

    // The highest palette index of the indexed rows added; 0 when there were none.
    int32_t HighestIndex() const { return highestIndex_; }

    bool Grey() const { return grey_; }
    // 1, 2, 4 or 8: the fewest bits whose levels, widened to 8 bits, give every grey level seen.
    int GreyBits() const { return greyBits_; }

    static constexpr size_t kMostColours = 256;

private:
    void AddPixel(uint32_t colour);
    void AddColour(uint32_t colour);
    void AddGreyLevel(uint8_t level);

    std::vector<uint32_t> colours_;
    // Open addressing over the colours seen, while there are few: slot value index + 1, 0 free.
    std::array<uint16_t, 1024> slots_ = {};
    std::array<bool, 256> indexSeen_ = {};
    std::array<bool, 256> levelSeen_ = {};
    int32_t highestIndex_ = 0;
    uint64_t lastColour_ = UINT64_MAX; // no colour: colours have 32 bits
    bool grey_ = true;
    int greyBits_ = 1;
};

// A colour of Colours() as a palette entry, its transparency left out.
PaletteEntry EntryOf(uint32_t colour);
// The key Colours() holds for red, green, blue and alpha.
inline uint32_t ColourKey(const uint8_t *rgb, uint8_t alpha = 255)
{
    return static_cast<uint32_t>(255 - alpha) << 24 | static_cast<uint32_t>(rgb[0]) << 16 |
           static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
}

// The census of every pixel of `image`.
ColourCensus CensusOf(const Image &image);

// Renumbers the pixels of an indexed image by the distinct colours of the entries they use, in
// the order those first appear, and leaves just those colours in its palette: the indices a
// colour image of the same pixels gets, for files whose palette only stores their colours. The
// image is then marked firstAppearanceOrder, so that its census is read from its palette.
void RenumberByFirstAppearance(Image &image);
