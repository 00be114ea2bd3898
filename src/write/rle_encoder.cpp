#include "write/rle_encoder.h"

#include "bmp/rle_syntax.h"

namespace {

// What differs between RLE8 and RLE4: pixels per unit and the longest runs. Every count
// written is a number of pixels.
struct Rle8Units {
    static constexpr int32_t kPixelsPerUnit = 1;
    static constexpr int32_t kLongestRun = 255;
    static constexpr int32_t kLongestAbsolute = 254; // an even count, so no padding follows
};

struct Rle4Units {
    static constexpr int32_t kPixelsPerUnit = 2;
    static constexpr int32_t kLongestRun = 127;     // written as 254 pixels
    static constexpr int32_t kLongestAbsolute = 126; // written as 252 pixels
};

template <typename Units>
class RowEncoder {
public:
    explicit RowEncoder(uint8_t *out) : out_(out) {}

    int32_t Encode(const uint8_t *in, int32_t count)
    {
        if (count > 0)
            EncodeUnits(in, count);
        Put(kRleEscape);
        Put(kRleEndOfLine);
        return pos_;
    }

private:
    static constexpr int32_t P = Units::kPixelsPerUnit;

    void Put(uint8_t byte) { out_[pos_++] = byte; }

    void PutRun(int32_t units, uint8_t value)
    {
        Put(static_cast<uint8_t>(units * P));
        Put(value);
    }

    // The absolute run opens before its length is known: its count byte is reserved and
    // filled in when the run closes.
    void PutLiteral(uint8_t unit)
    {
        if (literalCount_ == 0) {
            literalAt_ = pos_;
            Put(kRleEscape);
            Put(0);
        }
        Put(unit);
        if (++literalCount_ == Units::kLongestAbsolute) {
            out_[literalAt_ + 1] = static_cast<uint8_t>(Units::kLongestAbsolute * P);
            literalCount_ = 0;
        }
    }

    void CloseLiteral()
    {
        const int32_t k = literalCount_;
        literalCount_ = 0;
        if (k * P >= kRleShortestAbsoluteRun) {
            out_[literalAt_ + 1] = static_cast<uint8_t>(k * P);
            if (k % 2 != 0)
                Put(0); // pad the record to a 16-bit boundary
            return;
        }
        // Too few pixels for an absolute run: rewrite its units in place as runs of one unit.
        uint8_t units[2] = {out_[literalAt_ + 2], k > 1 ? out_[literalAt_ + 3] : uint8_t{0}};
        pos_ = literalAt_;
        for (int32_t i = 0; i < k; ++i)
            PutRun(1, units[i]);
    }

    void EncodeUnits(const uint8_t *in, int32_t count)
    {
        uint8_t current = in[0];
        int32_t runLength = 1;
        for (int32_t i = 1; i < count; ++i) {
            const uint8_t unit = in[i];
            if (unit == current) {
                if (literalCount_ > 0)
                    CloseLiteral();
                if (runLength < Units::kLongestRun) {
                    ++runLength;
                } else {
                    PutRun(Units::kLongestRun, current);
                    runLength = 1;
                }
            } else if (runLength > 1) {
                PutRun(runLength, current);
                runLength = 1;
                current = unit;
            } else {
                PutLiteral(current);
                current = unit;
            }
        }
        if (runLength > 1) {
            PutRun(runLength, current);
        } else if (literalCount_ == 0) {
            PutRun(1, current);
        } else {
            PutLiteral(current);
            if (literalCount_ > 0)
                CloseLiteral();
        }
    }

    uint8_t *out_;
    int32_t pos_ = 0;
    int32_t literalCount_ = 0;
    int32_t literalAt_ = 0;
};

} // namespace

int32_t EncodeRle8Row(uint8_t *out, const uint8_t *in, int32_t count)
{
    return RowEncoder<Rle8Units>(out).Encode(in, count);
}

int32_t EncodeRle4Row(uint8_t *out, const uint8_t *in, int32_t count)
{
    return RowEncoder<Rle4Units>(out).Encode(in, count);
}
