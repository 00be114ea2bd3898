/*
 * Serves reads of a tall image from three small pieces and swallows writes while counting them, so
 * memory use does not grow with the height. A read maps the 64-bit position to the head, to a
 * place in the repeated body, or to the tail. Both stream structs begin with their HostStream,
 * which is what lets the callbacks cast the host pointer back.
 */
#include "synthetic_stream.h"

#include <algorithm>
#include <cstring>

#include "bmp_files.h"
#include "le_bytes.h"
#include "memory_stream.h"

namespace {

int32_t BMP_CDECL ReadRepeating(HostStream *host, void *buffer, int32_t count)
{
    RepeatingFile &f = *reinterpret_cast<RepeatingFile *>(host);
    uint8_t *out = static_cast<uint8_t *>(buffer);
    int32_t done = 0;
    const int64_t bodyStart = static_cast<int64_t>(f.head.size());
    const int64_t tailStart = bodyStart + f.repeats * static_cast<int64_t>(f.body.size());
    // Each pass copies from one piece, up to its end at most. With a head of 54 bytes and a body
    // of 100, position 250 lies at 96 in the body, so a read of 10 takes 4 bytes and then 6 from
    // the body's start. At the end of the file the count returned falls short.
    while (done < count && f.position < f.Length()) {
        const uint8_t *from;
        int64_t left;
        if (f.position < bodyStart) {
            from = f.head.data() + f.position;
            left = bodyStart - f.position;
        } else if (f.position < tailStart) {
            const int64_t at = (f.position - bodyStart) % static_cast<int64_t>(f.body.size());
            from = f.body.data() + at;
            left = static_cast<int64_t>(f.body.size()) - at;
        } else {
            from = f.tail.data() + (f.position - tailStart);
            left = f.Length() - f.position;
        }
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, count - done));
        std::memcpy(out + done, from, static_cast<size_t>(n));
        done += n;
        f.position += n;
    }
    return done;
}

int32_t BMP_CDECL WriteNowhere(HostStream *host, const void *, int32_t count)
{
    DiscardingStream &s = *reinterpret_cast<DiscardingStream *>(host);
    s.position += count;
    // Seeking back to rewrite earlier bytes leaves length at the furthest position written.
    s.length = std::max(s.length, s.position);
    return count;
}

int32_t BMP_CDECL SeekRepeating(HostStream *host, int32_t offset, int32_t origin)
{
    return SeekInMemory(reinterpret_cast<RepeatingFile *>(host)->position, offset, origin);
}

int32_t BMP_CDECL SeekDiscarding(HostStream *host, int32_t offset, int32_t origin)
{
    return SeekInMemory(reinterpret_cast<DiscardingStream *>(host)->position, offset, origin);
}

int32_t BMP_CDECL NoWrite(HostStream *, const void *, int32_t)
{
    return 0;
}

int32_t BMP_CDECL NoRead(HostStream *, void *, int32_t)
{
    return 0;
}

} // namespace

RepeatingFile::RepeatingFile(const std::vector<uint8_t> &file, int32_t height)
    : host{ReadRepeating, NoWrite, SeekRepeating}
{
    const uint32_t offBits = GetLe32(file, 10);
    const int32_t stripRows = static_cast<int32_t>(GetLe32(file, 22));
    const bool rle = GetLe32(file, 30) == 1 || GetLe32(file, 30) == 2;
    // The marker must stay out of the body, or a decoder would meet it after the first strip and
    // stop there.
    const size_t tailBytes = rle ? 2 : 0; // the end of bitmap
    head.assign(file.begin(), file.begin() + offBits);
    body.assign(file.begin() + offBits, file.end() - static_cast<ptrdiff_t>(tailBytes));
    tail.assign(file.end() - static_cast<ptrdiff_t>(tailBytes), file.end());
    repeats = height / stripRows;
    // Only the height changes; any size fields in the head keep the strip's values.
    PutLe32(head, 22, static_cast<uint32_t>(height));
}

int64_t RepeatingFile::Length() const
{
    return static_cast<int64_t>(head.size()) + repeats * static_cast<int64_t>(body.size()) +
           static_cast<int64_t>(tail.size());
}

DiscardingStream::DiscardingStream() : host{NoRead, WriteNowhere, SeekDiscarding} {}
