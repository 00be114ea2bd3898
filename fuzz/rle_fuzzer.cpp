// The RLE row codecs on their own.
// Decoding: any bytes, taken through a schedule of short, empty and failing Reads, decode into
// rows of any length from any start pixel without a write outside the row, without touching
// pixels before the start, with every pixel from the start on written (checked by decoding
// twice over different fills), with RLE4 pixels below 16, and without taking a byte that no
// Read delivered or, from a Read that claims more than it was asked for, beyond that count;
// rows after the one that meets the end of the data are filled by the caller. A skip never
// lands past the row's end nor more than 255 rows on, and where every Read was truthful the
// rows are those the records place by the header's rule (rle_placement.h).
// Round trip: encoding any row gives records of the writer's subset within the documented size
// bounds that describe exactly the row's pixels, and decoding them gives the row back, RLE4 rows
// of odd width included.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "bmp/rle_syntax.h"
#include "bmp_builder.h"
#include "fuzz_input.h"
#include "hostile_host.h"
#include "plugin/instance.h"
#include "read/rle_decoder.h"
#include "rle_on_instance.h"
#include "rle_placement.h"
#include "transcripts.h"
#include "write/rle_encoder.h"

namespace {

constexpr uint8_t kLongRowBits = 0x7C; // spare bits of the mode byte, all set: a long round trip

enum class Mode { Decode8, Decode4, RoundTrip8, RoundTrip4 };

struct Scenario {
    Mode mode;
    uint32_t length;   // pixels per row when decoding, units when encoding
    uint8_t startByte; // decoding: the first row's start; round trip: bit 0 for an odd RLE4 width
    uint32_t rows;
    bool negativeCount;
    std::vector<uint8_t> readPlan;
    std::vector<uint8_t> bytes;
};

Scenario ParseScenario(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    Scenario s;
    const uint8_t mode = in.Byte();
    s.mode = static_cast<Mode>(mode & 3);
    s.negativeCount = (mode & 0x80) != 0;
    // Now and then a row far longer than a file row usually is: runs that outlast the encoder's
    // pieces, and records that take several read-ahead refills to decode.
    const bool longRow =
        (mode & kLongRowBits) == kLongRowBits && (s.mode == Mode::RoundTrip8 || s.mode == Mode::RoundTrip4);
    s.length = longRow ? 1100u + in.Le16() % 8192u : in.Le16() % 1100u;
    s.startByte = in.Byte();
    s.rows = 1 + in.Byte() % 8;
    s.readPlan = in.Bytes(in.Byte() % 32);
    s.bytes = in.Rest();
    return s;
}

// A reading instance reduced to what the decoders use: zero-filled, its read-ahead reset.
struct DecoderInstance {
    PlugStruct *instance;
    MemoryStream stream;

    explicit DecoderInstance(const std::vector<uint8_t> &data, const std::vector<uint8_t> &plan = {}) : stream(data)
    {
        instance = static_cast<PlugStruct *>(std::calloc(1, sizeof(PlugStruct)));
        stream.readRule = FollowPlan(plan, true);
        instance->stream = &stream.host;
        instance->readMode = 1;
        ResetRleReadAheadOf(instance, instance->stream);
    }
    ~DecoderInstance() { std::free(instance); }
    DecoderInstance(const DecoderInstance &) = delete;
    DecoderInstance &operator=(const DecoderInstance &) = delete;

    void ExpectReadAheadHolds() const
    {
        const PlugStruct &p = *instance;
        FUZZ_EXPECT(0 <= p.rlePos && p.rlePos <= p.rleFill && p.rleFill <= kRleBufferSize,
                    "read-ahead position %d, fill %d", p.rlePos, p.rleFill);
        // A Read that claims more than it was asked for cannot be told from the truth; it is
        // believed up to the count.
        const std::vector<StreamCall> reads = stream.CallsOf(StreamOp::Read);
        const StreamCall last = reads.empty() ? StreamCall{StreamOp::Read, 0, 0, 0} : reads.back();
        const int32_t claimed = last.result > last.arg ? last.arg : last.moved;
        FUZZ_EXPECT(p.rleFill <= claimed, "read-ahead holds %d bytes, the last Read claimed %d", p.rleFill, claimed);
    }
};

using Decoder = RowDecoder;

// The rows the records give by the header's rule, as DecodeRows lays them out; nothing when a
// Read's result was not what it moved.
std::optional<std::vector<uint8_t>> PlacedRows(const Scenario &s, const MemoryStream &stream, bool rle4)
{
    const std::optional<std::vector<uint8_t>> delivered = BytesDelivered(stream);
    if (!delivered)
        return std::nullopt;
    const uint32_t start = s.startByte % (s.length + 1);
    std::vector<uint8_t> pixels = PlaceRlePixels(*delivered, rle4, s.length, s.rows, start).pixels;
    pixels.erase(pixels.begin(), pixels.begin() + start);
    return pixels;
}

// Delivers s.rows rows as ReadRows does: whole rows an earlier row skipped are filled here, and
// the pixels the skip covers in the row where decoding resumes.
void DecodeRows(const Scenario &s, Decoder decode, bool rle4, uint8_t fill, std::vector<uint8_t> &transcript)
{
    DecoderInstance d(s.bytes, s.readPlan);
    PlugStruct *p = d.instance;
    const uint32_t length = s.length;
    int readsAtEnd = 0;
    for (uint32_t r = 0; r < s.rows; ++r) {
        auto *row = static_cast<uint8_t *>(std::malloc(length));
        std::memset(row, fill, length);
        uint32_t start = 0;
        bool decoded = true;
        if (r == 0) {
            start = s.startByte % (length + 1);
        } else if (p->pendingRows != 0) {
            std::memset(row, p->fillIndex, length);
            if (p->pendingRows != kRleEveryLaterRow)
                --p->pendingRows;
            decoded = false;
        } else {
            start = p->pendingFill;
            std::memset(row, p->fillIndex, start);
            p->pendingFill = 0;
        }
        if (decoded) {
            DecodeRowOf(p, decode, row, length, start);
            d.ExpectReadAheadHolds();
            FUZZ_EXPECT(p->pendingFill <= length && (p->pendingRows < 255 || p->pendingRows == kRleEveryLaterRow),
                        "a skip lands %u rows on at column %u of %u", p->pendingRows + 1, p->pendingFill, length);
            if (p->pendingRows == kRleEveryLaterRow)
                readsAtEnd = d.stream.reads;
        } else if (readsAtEnd != 0) {
            FUZZ_EXPECT(d.stream.reads == readsAtEnd, "the stream was read after the end of the bitmap");
        }
        for (uint32_t x = 0; x < length; ++x) {
            if (r == 0 && x < start) {
                FUZZ_EXPECT(row[x] == fill, "pixel %u before the start pixel %u was written", x, start);
                continue;
            }
            FUZZ_EXPECT(!rle4 || row[x] < 16, "RLE4 pixel %u is %u", x, row[x]);
            transcript.push_back(row[x]);
        }
        std::free(row);
    }
    const std::optional<std::vector<uint8_t>> placed = PlacedRows(s, d.stream, rle4);
    if (!placed)
        return;
    const auto [got, want] = std::mismatch(transcript.begin(), transcript.end(), placed->begin(), placed->end());
    FUZZ_EXPECT(got == transcript.end() && want == placed->end(), "decoded pixel %zu is %d, the records place %d",
                static_cast<size_t>(got - transcript.begin()), got == transcript.end() ? -1 : *got,
                want == placed->end() ? -1 : *want);
}

void CheckDecoding(const Scenario &s, Decoder decode, bool rle4, const uint8_t *input, size_t inputSize)
{
    std::vector<uint8_t> first, second;
    DecodeRows(s, decode, rle4, 0xA5, first);
    DecodeRows(s, decode, rle4, 0x5A, second);
    const auto [a, b] = std::mismatch(first.begin(), first.end(), second.begin(), second.end());
    FUZZ_EXPECT(a == first.end() && b == second.end(), "pixel %zu of the decoded rows was never written",
                static_cast<size_t>(a - first.begin()));
    RecordTranscript(input, inputSize, first);
}

// Walks the encoder's output: encoded and absolute runs only, closed by one end of line; an
// RLE4 count is odd only in the last record. Returns the pixels the records carry.
int64_t PixelsInRecords(const uint8_t *out, int32_t n, bool rle4)
{
    int64_t pixels = 0;
    int32_t at = 0;
    bool odd = false; // an odd RLE4 count was met
    for (;;) {
        FUZZ_EXPECT(at + 2 <= n, "encoded row ends without an end of line");
        const uint8_t a = out[at], b = out[at + 1];
        at += 2;
        if (a == 0 && b == 0) {
            FUZZ_EXPECT(at == n, "end of line at byte %d of %d", at, n);
            return pixels;
        }
        FUZZ_EXPECT(!odd, "an odd RLE4 count before the last record");
        if (a != 0) {
            odd = rle4 && a % 2 != 0;
            pixels += a;
            continue;
        }
        FUZZ_EXPECT(b >= 3, "the encoder wrote the escape 00 %02x", b);
        odd = rle4 && b % 2 != 0;
        const int32_t bytes = rle4 ? (b + 1) / 2 : b;
        at += bytes + (bytes & 1);
        pixels += b;
    }
}

void CheckRoundTrip(const Scenario &s, bool rle4, const uint8_t *input, size_t inputSize)
{
    const int32_t count = s.negativeCount ? -static_cast<int32_t>(s.length % 4) : static_cast<int32_t>(s.length);
    const size_t units = static_cast<size_t>(std::max(count, 0));
    // An RLE4 row of odd width: its last unit's low nibble carries no pixel and is 0.
    const bool oddWidth = rle4 && count > 0 && (s.startByte & 1) != 0;
    auto *in = static_cast<uint8_t *>(std::malloc(units));
    for (size_t i = 0; i < units; ++i)
        in[i] = s.bytes.empty() ? 0 : s.bytes[i % s.bytes.size()];
    if (oddWidth)
        in[units - 1] &= 0xF0;
    const int32_t bound = count >= 1 ? (8 * count + 16) / 5 : 2;
    auto *out = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(bound)));
    const int64_t pixels = rle4 ? 2 * static_cast<int64_t>(count) - (oddWidth ? 1 : 0) : count;
    const int32_t n = rle4 ? EncodeRle4Row(out, in, static_cast<int32_t>(pixels)) : EncodeRle8Row(out, in, count);
    FUZZ_EXPECT(n >= 2 && n <= bound, "%d bytes for %d units (bound %d)", n, count, bound);
    RecordTranscript(input, inputSize, out, static_cast<size_t>(n));
    if (count <= 0) {
        FUZZ_EXPECT(n == 2 && out[0] == 0 && out[1] == 0, "a row of no units is the end of line alone");
    } else {
        // The work buffer of a file row holds 2 x stride bytes for either encoder.
        const int64_t width = rle4 ? 2 * count - 1 : count;
        FUZZ_EXPECT(n <= 2 * FileStride(rle4 ? 4 : 8, width), "%d bytes exceed twice the stride of width %lld", n,
                    static_cast<long long>(width));
        FUZZ_EXPECT(PixelsInRecords(out, n, rle4) == pixels, "the records do not carry %lld pixels",
                    static_cast<long long>(pixels));
        // Decoded at the row's width and, for an even RLE4 row, at the odd width it also fits.
        const int64_t narrowest = rle4 && !oddWidth ? pixels - 1 : pixels;
        for (int64_t rowLength = pixels; rowLength >= narrowest; --rowLength) {
            DecoderInstance d(std::vector<uint8_t>(out, out + n));
            std::vector<uint8_t> row(static_cast<size_t>(rowLength), 0xEE);
            DecodeRowOf(d.instance, rle4 ? DecodeRle4Row : DecodeRle8Row, row.data(), static_cast<uint32_t>(rowLength),
                        0);
            // What the read-ahead took from the stream, less what it still holds.
            const int64_t taken = d.stream.position - (d.instance->rleFill - d.instance->rlePos);
            FUZZ_EXPECT(d.instance->pendingFill == 0 && taken == n, "decoding took %lld of %d bytes",
                        static_cast<long long>(taken), n);
            for (int64_t x = 0; x < rowLength; ++x) {
                const uint8_t expected = rle4 ? (x % 2 == 0 ? in[x / 2] >> 4 : in[x / 2] & 15) : in[x];
                FUZZ_EXPECT(row[x] == expected, "pixel %lld decoded as %u, encoded %u", static_cast<long long>(x),
                            row[x], expected);
            }
        }
    }
    std::free(out);
    std::free(in);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Scenario s = ParseScenario(data, size);
    switch (s.mode) {
    case Mode::Decode8:
        CheckDecoding(s, DecodeRle8Row, false, data, size);
        break;
    case Mode::Decode4:
        CheckDecoding(s, DecodeRle4Row, true, data, size);
        break;
    case Mode::RoundTrip8:
        CheckRoundTrip(s, false, data, size);
        break;
    case Mode::RoundTrip4:
        CheckRoundTrip(s, true, data, size);
        break;
    }
    return 0;
}
