/*
 * Surveys pixels into a list of distinct colours, found again through a small hash table, and
 * tracks beside it whether all are grey and how many bits their levels need. Rows and whole images
 * both go through AddPixel, which updates the grey state before the colour list. A 257th colour is
 * kept only to mark the overflow, so positions in the list mean something only while FewColours()
 * holds. RenumberByFirstAppearance uses such a census to rewrite an indexed image's pixels and
 * palette.
 */
#include "pictures/colour_census.h"

#include <numeric>

namespace {

uint32_t ColourOf(const PaletteEntry &entry)
{
    return static_cast<uint32_t>(entry.red) << 16 | static_cast<uint32_t>(entry.green) << 8 | entry.blue;
}

// The product wraps at 32 bits, which scatters neighbouring colours: 1 lands in slot 632, 2 in
// slot 241.
size_t SlotOf(uint32_t colour)
{
    return (colour * 2654435761u) >> 22; // the top 10 bits: 1024 slots
}

// The fewest bits a grey level needs: its value shifted down and widened by repeating its bits
// gives it back (0 and 255 at 1 bit, multiples of 85 at 2, of 17 at 4).
int BitsOfLevel(uint8_t level)
{
    if (level % 255 == 0)
        return 1;
    if (level % 85 == 0)
        return 2;
    if (level % 17 == 0)
        return 4;
    return 8;
}

} // namespace

ColourCensus::ColourCensus()
{
    colours_.reserve(kMostColours + 1);
}

uint8_t ColourCensus::IndexOf(uint32_t colour) const
{
    // The probe ends because at most 256 of the 1024 slots are ever filled, so a free one follows.
    for (size_t slot = SlotOf(colour);; slot = (slot + 1) % slots_.size()) {
        const uint16_t entry = slots_[slot];
        if (entry == 0 || colours_[entry - 1u] == colour)
            return entry == 0 ? 0 : static_cast<uint8_t>(entry - 1u);
    }
}

void ColourCensus::AddColour(uint32_t colour)
{
    if (!FewColours())
        return;
    size_t slot = SlotOf(colour);
    for (; slots_[slot] != 0; slot = (slot + 1) % slots_.size())
        if (colours_[slots_[slot] - 1u] == colour)
            return;
    // The 257th colour enters the list but gets no slot, so stored positions stay within a byte.
    colours_.push_back(colour);
    if (FewColours())
        slots_[slot] = static_cast<uint16_t>(colours_.size());
}

void ColourCensus::AddGreyLevel(uint8_t level)
{
    if (levelSeen_[level])
        return;
    levelSeen_[level] = true;
    const int bits = BitsOfLevel(level);
    // The largest need serves all levels, since the sets nest: 85 is exact at 2 bits and, as 5 x
    // 17, also at 4.
    greyBits_ = bits > greyBits_ ? bits : greyBits_;
}

void ColourCensus::AddPixel(uint32_t colour)
{
    // Runs of one colour are common, and cost nothing more than their first pixel.
    if (colour == lastColour_)
        return;
    lastColour_ = colour;
    const uint8_t red = static_cast<uint8_t>(colour >> 16);
    // The mask drops the transparency, so a translucent grey still counts as grey.
    if ((colour & 0xFFFFFF) == red * 0x010101u)
        AddGreyLevel(red);
    else
        grey_ = false;
    AddColour(colour);
}

void ColourCensus::AddRow(PixelKind kind, const std::array<PaletteEntry, 256> &palette, const uint8_t *row,
                          size_t width)
{
    if (kind == PixelKind::Rgb) {
        for (size_t x = 0; x < width && !Settled(); ++x)
            AddPixel(ColourKey(row + 3 * x));
        return;
    }
    if (kind == PixelKind::Rgba) {
        for (size_t x = 0; x < width && !Settled(); ++x)
            AddPixel(ColourKey(row + 4 * x, row[4 * x + 3]));
        return;
    }
    // A grey level or palette index seen before changes nothing, and there are too few of them
    // to settle the census early.
    const bool grey = kind == PixelKind::Grey;
    // Indices are remembered by number, not colour, so all indexed rows of one census must share a
    // palette.
    const bool *seen = grey ? levelSeen_.data() : indexSeen_.data();
    for (size_t x = 0; x < width; ++x) {
        const uint8_t value = row[x];
        if (seen[value])
            continue;
        if (!grey) {
            indexSeen_[value] = true;
            highestIndex_ = value > highestIndex_ ? value : highestIndex_;
        }
        AddPixel(grey ? value * 0x010101u : ColourOf(palette[value]));
    }
}

void ColourCensus::AddImage(const Image &image)
{
    if (image.firstAppearanceOrder) {
        // The entries in index order are what reading every pixel would find.
        std::array<uint8_t, 256> indices;
        std::iota(indices.begin(), indices.end(), uint8_t{0});
        AddRow(image.kind, image.palette, indices.data(), static_cast<size_t>(image.paletteCount));
        return;
    }
    for (int32_t y = 0; y < image.height && !Settled(); ++y)
        AddRow(image.kind, image.palette, image.Row(y), static_cast<size_t>(image.width));
}

void ColourCensus::MakeOpaque()
{
    if (!FewColours())
        return;
    // Colours that differed only in alpha merge here: 0x80FF0000 and 0x00FF0000 become one entry.
    // Positions can shift, so an index taken earlier from IndexOf no longer holds. The grey state
    // ignores alpha and needs no change.
    std::vector<uint32_t> colours;
    colours.swap(colours_);
    colours_.reserve(kMostColours + 1);
    slots_ = {};
    lastColour_ = UINT64_MAX;
    for (uint32_t colour : colours)
        AddColour(colour & 0xFFFFFF);
}

PaletteEntry EntryOf(uint32_t colour)
{
    return PaletteEntry{static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                        static_cast<uint8_t>(colour >> 16), 0};
}

ColourCensus CensusOf(const Image &image)
{
    ColourCensus census;
    census.AddImage(image);
    return census;
}

void RenumberByFirstAppearance(Image &image)
{
    ColourCensus census;
    constexpr int16_t kUnseen = -1;
    std::array<int16_t, 256> renumbered;
    renumbered.fill(kUnseen);
    for (uint8_t &pixel : image.pixels) {
        // The table is looked up by old index, and entries of equal colour share a number: if 5
        // and 9 are both red and 7 is blue, pixels 9, 5, 7 become 0, 0, 1.
        if (renumbered[pixel] == kUnseen) {
            census.AddRow(PixelKind::Indexed, image.palette, &pixel, 1);
            renumbered[pixel] = census.IndexOf(ColourOf(image.palette[pixel]));
        }
        pixel = static_cast<uint8_t>(renumbered[pixel]);
    }
    const std::vector<uint32_t> &colours = census.Colours();
    // Cleared only now, because the loop reads colours through the old palette.
    image.palette = {};
    for (size_t i = 0; i < colours.size(); ++i)
        image.palette[i] = EntryOf(colours[i]);
    image.paletteCount = static_cast<int32_t>(colours.size());
    image.firstAppearanceOrder = true;
}
