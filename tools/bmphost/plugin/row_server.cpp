/*
 * Feeds pixel data to the plug-in and notes what the file lacked. StoredRows::Read splits each
 * request at row ends; ServePiece finds each piece in the file, pads it with zeros and passes it
 * to SurveyAlpha, which has AlphaChannel extract alpha once a row is complete. The running count
 * of served bytes decides which row comes next, so Reads must arrive in order. RunLengthData
 * passes bytes through unpadded.
 */
#include "plugin/row_server.h"

#include <algorithm>
#include <bit>
#include <cstring>

std::array<uint8_t, 256> FullRangeTable(int bits)
{
    std::array<uint8_t, 256> table;
    for (uint32_t value = 0; value < 256; ++value) {
        if (bits <= 0 || bits >= 8) {
            table[value] = static_cast<uint8_t>(value);
            continue;
        }
        const uint32_t code = value >> (8 - bits), largest = (1u << bits) - 1;
        // Doubling both sides and adding half the divisor rounds to nearest: for 5 bits, code 16
        // gives (8160 + 31) / 62 = 132.
        table[value] = static_cast<uint8_t>((code * 510 + largest) / (2 * largest));
    }
    return table;
}

// A zero mask gets shift 0, since countr_zero would return 32, an invalid shift for a 32-bit
// pixel. The table is built from bits_, which must stay declared before fullRange_.
AlphaChannel::AlphaChannel(uint32_t mask, uint32_t bytesPerPixel)
    : mask_(mask), bytesPerPixel_(bytesPerPixel), low_(mask == 0 ? 0 : std::countr_zero(mask)),
      bits_(std::popcount(mask)), fullRange_(FullRangeTable(bits_))
{
}

void AlphaChannel::Take(const uint8_t *pixels, size_t present, uint32_t width, uint8_t *alpha, AlphaRange &range) const
{
    // A pixel cut off by the end of the file counts as absent: 10 bytes present at 4 bytes a pixel
    // make 2 whole pixels.
    const uint32_t whole = static_cast<uint32_t>(std::min<size_t>(width, present / bytesPerPixel_));
    uint8_t lowest = range.lowest, highest = range.highest;
    for (uint32_t x = 0; x < whole; ++x, pixels += bytesPerPixel_) {
        uint32_t pixel = 0;
        for (uint32_t i = 0; i < bytesPerPixel_; ++i)
            pixel |= static_cast<uint32_t>(pixels[i]) << (8 * i);
        const uint32_t field = (pixel & mask_) >> low_;
        // The table expects the code in the top bits: with mask 0xF000, pixel 0xA000 gives field
        // 10, shifted to 160, which maps to 170.
        const uint8_t value =
            fullRange_[static_cast<uint8_t>(bits_ >= 8 ? field >> (bits_ - 8) : field << (8 - bits_))];
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
        alpha[x] = value;
    }
    range.lowest = lowest;
    range.highest = highest;
    std::memset(alpha + whole, 255, width - whole);
}

StoredRows::StoredRows(InputFile &input, const ImageInfo &info, const Layout &layout)
    : input_(input), info_(info), layout_(layout), alpha_(layout.alphaMask, layout.bytesPerPixel),
      keptAlpha_(static_cast<size_t>(layout.alphaRows) * layout.width),
      scratchAlpha_(layout.alphaMask != 0 && layout.alphaRows == 0 ? layout.width : 0)
{
}

int32_t StoredRows::Read(uint8_t *buffer, int32_t count)
{
    size_t fromFile = 0;
    for (size_t done = 0; done < static_cast<size_t>(count);)
        done += ServePiece(buffer + done, static_cast<size_t>(count) - done, fromFile);
    // The plug-in gets the whole row, zeros where the file ended; the bytes the file held tell
    // whether it holds the row.
    if (BmpTruncatedRead(&info_, count, static_cast<int32_t>(fromFile)))
        ++missingRows_;
    fromFile_ += fromFile;
    return count;
}

// One piece of a stored row, from the file or, where the file ends, as zeros; `fromFile` grows
// by the bytes the file held.
size_t StoredRows::ServePiece(uint8_t *out, size_t count, size_t &fromFile)
{
    const uint64_t row = served_ / layout_.stride;
    const uint64_t within = served_ % layout_.stride;
    // A piece stops at the row's end because the next row served may lie elsewhere in the file.
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(count, layout_.stride - within));
    // With 3 rows of 8 bytes starting at 54, reversed row 0 is stored row 2, at offset 70. Rows
    // past the image keep their own number, as the subtraction would wrap.
    const uint64_t storedRow = layout_.reversed && row < layout_.rows ? layout_.rows - 1 - row : row;
    const int64_t offset = layout_.start + static_cast<int64_t>(storedRow * layout_.stride + within);
    size_t got = 0;
    if (input_.Position() == offset || input_.Seek(offset))
        got = input_.Read(out, piece);
    fromFile += got;
    if (got < piece)
        std::memset(out + got, 0, piece - got);
    if (layout_.alphaMask != 0 && row < layout_.rows)
        SurveyAlpha(out, piece, got, within, row);
    // Counts the zeros too, so a short file does not shift the rows that follow.
    served_ += piece;
    return piece;
}

// The plug-in reads a row at a time; a row it reads in pieces is gathered first.
void StoredRows::SurveyAlpha(const uint8_t *out, size_t piece, size_t got, uint64_t within, uint64_t row)
{
    uint8_t *alpha =
        layout_.alphaRows != 0 ? keptAlpha_.data() + (row % layout_.alphaRows) * layout_.width : scratchAlpha_.data();
    if (within == 0 && piece == layout_.stride) {
        alpha_.Take(out, got, layout_.width, alpha, alphaRange_);
        return;
    }
    pieces_.resize(static_cast<size_t>(layout_.stride));
    if (within == 0)
        piecesPresent_ = 0;
    std::memcpy(pieces_.data() + within, out, piece);
    // Only an unbroken run from the row's start counts: if a 4-byte first piece had 3 bytes from
    // the file, the total stays at 3 whatever follows.
    if (piecesPresent_ == within)
        piecesPresent_ += got;
    if (within + piece == layout_.stride)
        alpha_.Take(pieces_.data(), static_cast<size_t>(piecesPresent_), layout_.width, alpha, alphaRange_);
}

int32_t RunLengthData::Read(uint8_t *buffer, int32_t count)
{
    // Reads on from the input's current position without seeking, and returns the short count to
    // the plug-in.
    const int32_t got = static_cast<int32_t>(input_.Read(buffer, static_cast<size_t>(count)));
    if (BmpTruncatedRead(&info_, count, got))
        truncated_ = true;
    fromFile_ += static_cast<uint64_t>(std::max(got, 0));
    return got;
}
