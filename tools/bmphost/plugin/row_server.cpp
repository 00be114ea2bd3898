#include "plugin/row_server.h"

#include <algorithm>
#include <cstring>

int32_t StoredRows::Read(uint8_t *buffer, int32_t count)
{
    size_t fromFile = 0;
    for (size_t done = 0; done < static_cast<size_t>(count);)
        done += ServePiece(buffer + done, static_cast<size_t>(count) - done, fromFile);
    // The plug-in gets the whole row, zeros where the file ended; the bytes the file held tell
    // whether it holds the row.
    if (TruncatedRead(&info_, count, static_cast<int32_t>(fromFile)))
        ++missingRows_;
    return count;
}

// One piece of a stored row, from the file or, where the file ends, as zeros; `fromFile` grows
// by the bytes the file held.
size_t StoredRows::ServePiece(uint8_t *out, size_t count, size_t &fromFile)
{
    const uint64_t row = served_ / layout_.stride;
    const uint64_t within = served_ % layout_.stride;
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(count, layout_.stride - within));
    const uint64_t storedRow = layout_.reversed && row < layout_.rows ? layout_.rows - 1 - row : row;
    const int64_t offset = layout_.start + static_cast<int64_t>(storedRow * layout_.stride + within);
    size_t got = 0;
    if (input_.Position() == offset || input_.Seek(offset))
        got = input_.Read(out, piece);
    fromFile += got;
    if (got < piece)
        std::memset(out + got, 0, piece - got);
    // The plug-in reads a whole row at a time; a row in pieces is not looked at.
    if (got == piece && within == 0 && piece == layout_.stride && row < layout_.rows)
        LookAtAlpha(out);
    served_ += piece;
    return piece;
}

void StoredRows::LookAtAlpha(const uint8_t *row)
{
    if (layout_.alphaMask == 0 || translucent_)
        return;
    for (uint32_t x = 0; x < layout_.width && !translucent_; ++x, row += layout_.bytesPerPixel) {
        uint32_t pixel = 0;
        for (uint32_t i = 0; i < layout_.bytesPerPixel; ++i)
            pixel |= static_cast<uint32_t>(row[i]) << (8 * i);
        translucent_ = (pixel & layout_.alphaMask) != layout_.alphaMask;
    }
}

int32_t RunLengthData::Read(uint8_t *buffer, int32_t count)
{
    const int32_t got = static_cast<int32_t>(input_.Read(buffer, static_cast<size_t>(count)));
    if (TruncatedRead(&info_, count, got))
        truncated_ = true;
    return got;
}
