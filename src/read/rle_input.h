// The 8192-byte read-ahead through which the RLE decoders take the pixel data. While a row is
// decoded its position and fill live here, where the compiler can keep them in registers (the
// row's byte stores could otherwise alias them), and go back to the RLE state when the row is
// done.
#pragma once

#include <cstdint>

#include "host/host_stream.h"
#include "read/rle_state.h"

class RleInput {
public:
    static constexpr int kNoByte = -1;

    explicit RleInput(RleState &state) : state_(state), buffer_(state.buffer), pos_(state.pos), fill_(state.fill) {}
    ~RleInput()
    {
        state_.pos = pos_;
        state_.fill = fill_;
    }
    RleInput(const RleInput &) = delete;
    RleInput &operator=(const RleInput &) = delete;

    // The next byte of the pixel data, refilling the read-ahead with one Read of 8192 bytes
    // when it is empty; kNoByte when that Read delivers nothing. A Read result above 8192 is
    // not believed.
    int NextRleByte()
    {
        if (pos_ >= fill_ && !Refill())
            return kNoByte;
        return buffer_[pos_++];
    }

    // The delivered bytes not yet taken, without a refill.
    const uint8_t *Ready() const { return buffer_ + pos_; }
    uint32_t ReadyCount() const { return static_cast<uint32_t>(fill_ - pos_); }
    // Bytes from the next one to the end of the buffer, delivered or not: a block read of this
    // many bytes stays inside the buffer.
    uint32_t BufferRoom() const { return static_cast<uint32_t>(kRleBufferSize - pos_); }
    void Take(uint32_t count) { pos_ += static_cast<int32_t>(count); }

private:
    bool Refill()
    {
        const int32_t got = StreamRead(state_.stream, buffer_, kRleBufferSize);
        pos_ = 0;
        fill_ = got < 0 ? 0 : (got > kRleBufferSize ? kRleBufferSize : got);
        return fill_ > 0;
    }

    RleState &state_;
    uint8_t *const buffer_; // held here, where the row's byte stores cannot alias it
    int32_t pos_;
    int32_t fill_;
};
