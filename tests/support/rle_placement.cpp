#include "rle_placement.h"

#include <algorithm>

namespace {

// The walk through the records: every byte it takes must have been given.
class RecordWalk {
public:
    RecordWalk(const uint8_t *data, size_t size, bool rle4, uint32_t width, uint32_t rows, uint32_t start)
        : data_(data), size_(size), rle4_(rle4), width_(width), rows_(rows),
          x_(start), placed_{std::vector<uint8_t>(static_cast<size_t>(width) * rows, 0), rows}
    {
    }

    RlePlacement Run()
    {
        while (y_ < rows_ && Record()) {
        }
        return placed_;
    }

private:
    // One record; false once nothing more is given (the end of bitmap, or data that ran out).
    bool Record()
    {
        uint8_t first, second;
        if (!Take(first) || !Take(second))
            return false;
        if (first != 0) {
            for (uint32_t i = 0; i < first; ++i)
                Put(rle4_ ? Nibble(second, i) : second);
            Clip();
            return true;
        }
        switch (second) {
        case 0: // end of line
            x_ = 0;
            ++y_;
            return true;
        case 1: // end of bitmap
            return false;
        case 2: { // delta
            uint8_t dx, dy;
            if (!Take(dx) || !Take(dy))
                return false;
            x_ = std::min<uint64_t>(x_ + dx, width_);
            y_ += dy;
            return true;
        }
        default: { // absolute run of `second` pixels, two to a byte in RLE4, padded to 16 bits
            const uint32_t bytes = rle4_ ? (second + 1u) / 2 : second;
            for (uint32_t i = 0; i < bytes; ++i) {
                uint8_t packed;
                if (!Take(packed))
                    return false;
                Put(rle4_ ? Nibble(packed, 0) : packed);
                if (rle4_ && 2 * i + 1 < second)
                    Put(Nibble(packed, 1));
            }
            Clip();
            uint8_t padding;
            return bytes % 2 == 0 || Take(padding);
        }
        }
    }

    bool Take(uint8_t &byte)
    {
        if (at_ >= size_) {
            placed_.dryRow = y_;
            return false;
        }
        byte = data_[at_++];
        return true;
    }

    static uint8_t Nibble(uint8_t packed, uint32_t i)
    {
        return static_cast<uint8_t>(i % 2 == 0 ? packed >> 4 : packed & 15);
    }

    void Put(uint8_t value)
    {
        if (x_ < width_)
            placed_.pixels[static_cast<size_t>(y_) * width_ + static_cast<size_t>(x_)] = value;
        ++x_;
    }

    // Pixels past the row's end are dropped, and the position stays at the end.
    void Clip() { x_ = std::min<uint64_t>(x_, width_); }

    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
    bool rle4_;
    uint32_t width_;
    uint32_t rows_;
    uint64_t x_;
    uint64_t y_ = 0;
    RlePlacement placed_;
};

} // namespace

RlePlacement PlaceRlePixels(const uint8_t *data, size_t size, bool rle4, uint32_t width, uint32_t rows, uint32_t start)
{
    return RecordWalk(data, size, rle4, width, rows, start).Run();
}
