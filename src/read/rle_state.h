// What the RLE decoders and the RLE rows work on: the 8192-byte read-ahead through which the
// decoders take the pixel data, and the pixels a row's records skip past its end, which the rows
// after it receive. The reading instance keeps it between calls; a call works on a copy, which
// the compiler can keep apart from the host's rows (whose byte stores could otherwise alias it),
// and hands it back.
#pragma once

#include <cstdint>

#include "bmpplug.h"

constexpr int32_t kRleBufferSize = 8192;

struct RleState {
    HostStream *stream;   // the stream the read-ahead pulls from
    uint8_t *buffer;      // kRleBufferSize bytes
    int32_t pos;          // next unread byte of the buffer
    int32_t fill;         // valid bytes in it
    int32_t fillIndex;    // palette index of the pixels an RLE stream skips
    uint32_t pendingFill; // pixels of fillIndex at the start of the row decoding resumes in
    uint32_t pendingRows; // whole rows of fillIndex before that row (kRleEveryLaterRow: all)
};
