// Reads one bitmap file the way a host does, with hostile host choices: the input is a few
// control bytes (pitch, rows per call, host record sizes, failing allocations, a schedule of
// short, empty and failing Reads, a failing Seek, write slots called on the reading instance)
// followed by the file. It drives GetPlugStruct, ReadHeader, GetReadParams, EnumProperties and
// ReadRows to the end of the image and two rows beyond, and checks what the host was promised:
// - ReadHeader accepts exactly the headers the format allows, seeks to the pixel data where the
//   headers and palette leave it, fails with StatusUnspecified and no further stream call on a
//   Seek that fails or lands elsewhere, and the records and properties handed over agree with
//   the header the module was given;
// - BeginWrite, WriteHeader and WriteRows on the reading instance, before and after its header,
//   return 0, make no stream call and record nothing;
// - pixels past the width are 0 on the 1-, 4-, 16- and 32-bit paths;
// - nothing is written outside the bytes the path promises (the host's area is allocated to its
//   exact size; bytes between promised rows must keep the host's fill);
// - every promised byte is written: the whole input is run twice, with different fills of the
//   host's rows and of the platform's fresh blocks, and every byte handed over must agree;
// - RLE rows are those the records place by the header's rule (rle_placement.h), and a Read
//   comes back empty (the host's sign of a file cut short) exactly when the rows asked for reach
//   a row the data ends in, wherever every Read was truthful.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bmp_builder.h"
#include "bmpplug.h"
#include "byte_ranges.h"
#include "fuzz_input.h"
#include "hostile_host.h"
#include "read_area.h"
#include "rle_placement.h"

namespace {

// A host's budget for one file. Rows wider or more numerous than this take no path the
// smaller ones do not, and each byte of them costs time under the sanitizers.
// A host hands over no more for one call: room for one row as wide as those unpacked with stores
// that bypass the cache (256 KiB and more).
constexpr int64_t kLargestHostArea = 320 << 10;
constexpr int64_t kMostBytesPerFile = 256 << 10; // nor moves more bytes of one file: its rows plus the file's
constexpr int32_t kLargestBlock = 256 << 10;     // nor lends the module larger blocks
constexpr uint32_t kMostRows = 300;              // rows read per file, before the two beyond its end

constexpr int32_t kInfoRecordSizes[8] = {1084, 1100, 1072, 100, 4, 0, -1, 1083};
constexpr int32_t kParamsRecordSizes[8] = {1604, 1700, 1072, 1064, 4, 0, -7, 1603};

struct Scenario {
    uint8_t pitchMode;
    uint8_t pitchDelta;
    uint8_t rowsPerCall;
    uint8_t recordSizes; // low three bits: ImageInfo size; next three: ReadParams size
    uint8_t hostMode;    // bit 0: GetPlugStruct mode 2; bit 1: ReadRows before ReadHeader;
                         // bit 2: the file runs on in zeros past the RLE read-ahead's size;
                         // bit 3: calls with null instances and records first;
                         // bit 4: write slots before ReadHeader; bit 5: write slots after
                         // it and between row calls; bits 6 and 7: which of ReadHeader's
                         // Seeks fails (1 and 3) or lands elsewhere (2), 0 for none
    uint8_t failures;    // low nibble: failing allocation; high nibble: failing lock
    std::vector<uint8_t> readPlan;
    std::vector<uint8_t> file;
};

Scenario ParseScenario(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    Scenario s;
    s.pitchMode = in.Byte();
    s.pitchDelta = in.Byte();
    s.rowsPerCall = in.Byte();
    s.recordSizes = in.Byte();
    s.hostMode = in.Byte();
    s.failures = in.Byte();
    s.readPlan = in.Bytes(in.Byte() % 32);
    s.file = in.Rest();
    // Whole 8192-byte refills, which a result above the count asked for can then follow.
    if (s.hostMode & 4)
        s.file.resize(s.file.size() + 2 * 8192, 0);
    return s;
}

// The bitmap header as the module was handed it: the bytes its 40-byte Read delivered, zeros
// for the rest.
struct HeaderSeen {
    uint8_t bytes[54]; // the file header's 14 (its signature as the probe saw it) and the 40 after
    bool core;
    int64_t width;
    int64_t storedHeight;
    uint32_t bitCount;
    uint32_t compression;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;
    int64_t pixelDataOffset; // bfOffBits
    int64_t paletteOffset;   // 14 + biSize
};

HeaderSeen HeaderDelivered(const MemoryStream &stream, size_t headerCall)
{
    const std::vector<StreamCall> reads = stream.CallsOf(StreamOp::Read, headerCall);
    FUZZ_EXPECT(reads.size() > 1 && reads[0].arg == 14 && reads[1].arg == 40,
                "ReadHeader reads the 14-byte file header, then 40 header bytes");
    const StreamCall &fileRead = reads[0];
    uint8_t f[14] = {};
    if (fileRead.moved > 0)
        std::memcpy(f, stream.data.data() + fileRead.at, static_cast<size_t>(fileRead.moved));
    const StreamCall &read = reads[1];
    uint8_t h[40] = {};
    if (read.moved > 0)
        std::memcpy(h, stream.data.data() + read.at, static_cast<size_t>(read.moved));
    HeaderSeen seen{};
    std::memcpy(seen.bytes, f, sizeof f);
    std::memcpy(seen.bytes + 14, h, sizeof h);
    seen.bytes[0] = 'B';
    seen.bytes[1] = 'M';
    seen.pixelDataOffset = LoadLe32(f + 10);
    seen.paletteOffset = 14 + static_cast<int64_t>(LoadLe32(h));
    seen.core = LoadLe32(h) <= 12;
    if (seen.core) {
        seen.width = LoadLe16(h + 4);
        seen.storedHeight = LoadLe16(h + 6);
        seen.bitCount = LoadLe16(h + 10);
        seen.clrUsed = seen.bitCount <= 8 ? 1u << seen.bitCount : 0;
    } else {
        seen.width = static_cast<int32_t>(LoadLe32(h + 4));
        seen.storedHeight = static_cast<int32_t>(LoadLe32(h + 8));
        seen.bitCount = LoadLe16(h + 14);
        seen.compression = LoadLe32(h + 16);
        seen.xPelsPerMeter = static_cast<int32_t>(LoadLe32(h + 24));
        seen.yPelsPerMeter = static_cast<int32_t>(LoadLe32(h + 28));
        seen.clrUsed = LoadLe32(h + 32);
    }
    return seen;
}

// The causes of refusal a header meets, one bit each, by the header's own refusal codes.
using Causes = uint32_t;

constexpr Causes CauseBit(int32_t cause)
{
    return Causes{1} << cause;
}

// What a reader of the format must make of that header.
struct Expected {
    bool accepted;
    Causes causes;
    bool needsRowBuffer;
    int64_t width;
    int64_t height;
    bool topDown;
    int32_t exchangedBits;
    int32_t paletteCount;
    int32_t xDpi;
    int32_t yDpi;
    int64_t pixelData; // where ReadHeader leaves the stream
    ReadArea rows;
};

int32_t DpiOf(int32_t pelsPerMeter)
{
    return static_cast<int32_t>((static_cast<int64_t>(pelsPerMeter) * 100 + 1969) / 3937);
}

Expected Expect(const HeaderSeen &h)
{
    Expected e{};
    const uint32_t bits = h.bitCount;
    const bool knownDepth = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    e.exchangedBits = bits <= 8 ? 8 : 24;
    e.width = h.width;
    e.height = h.storedHeight < 0 ? -h.storedHeight : h.storedHeight;
    e.topDown = h.storedHeight < 0;
    const int64_t stride = FileStride(bits, h.width);
    const bool sizesFit =
        h.width > 0 && stride + 4 <= INT32_MAX && FileStride(e.exchangedBits, h.width) + 32 <= INT32_MAX;
    // Run-length encoding is for indices (and 24 bits), bit fields for 16 and 32 bits; a 24-bit
    // file marked with bit fields reads as plain rows.
    const bool codeForOtherDepths = ((bits == 16 || bits == 32) && (h.compression == 1 || h.compression == 2)) ||
                                    ((bits == 1 || bits == 4 || bits == 8) && h.compression == 3);
    const uint32_t entries = bits <= 8 ? 1u << bits : 0;
    e.paletteCount = bits > 8 ? 0 : static_cast<int32_t>(h.clrUsed >= 1 && h.clrUsed <= entries ? h.clrUsed : entries);
    // No pixel lies inside the headers, the masks behind the first 40 header bytes, or a palette
    // whose length biClrUsed declares. A palette of 2^depth entries that the header only implies
    // is often shorter in the file, as bfOffBits tells; it counts only for a bfOffBits inside the
    // headers and masks.
    int64_t headers = h.paletteOffset;
    if ((bits == 16 || bits == 32) && h.compression == 3)
        headers = std::max<int64_t>(headers, 54 + 12);
    const bool paletteDeclared = !h.core && h.clrUsed >= 1 && h.clrUsed <= entries;
    const int64_t palette = static_cast<int64_t>(e.paletteCount) * (h.core ? 3 : 4);
    const int64_t earliest = headers + (paletteDeclared || h.pixelDataOffset < headers ? palette : 0);
    e.pixelData = std::max(h.pixelDataOffset, earliest);
    // Pixel data a 32-bit Seek cannot reach, and with it a palette before it.
    const bool offsetsReachable = e.pixelData <= INT32_MAX;
    auto meets = [&](bool met, Causes causes) { e.causes |= met ? causes : 0; };
    meets(h.compression == 4, CauseBit(BmpRefusedJpeg) | CauseBit(BmpRefusedRle24)); // by the header's kind
    meets(h.compression == 5, CauseBit(BmpRefusedPng));
    meets(h.compression > 5, CauseBit(BmpRefusedCompression));
    meets(!knownDepth, CauseBit(BmpRefusedDepth));
    meets(codeForOtherDepths, CauseBit(BmpRefusedHuffman1D) | CauseBit(BmpRefusedCompressionForDepth));
    meets(h.width <= 0, CauseBit(BmpRefusedWidth));
    meets(h.width > 0 && !sizesFit, CauseBit(BmpRefusedRowSize));
    meets(h.storedHeight == INT32_MIN, CauseBit(BmpRefusedHeight));
    meets(!offsetsReachable, CauseBit(BmpRefusedPixelOffset));
    e.accepted = e.causes == 0;
    e.needsRowBuffer = bits != 8 && bits != 24;
    const bool resolutionStored = h.xPelsPerMeter != 0 && h.yPelsPerMeter != 0;
    e.xDpi = resolutionStored ? DpiOf(h.xPelsPerMeter) : 72;
    e.yDpi = resolutionStored ? DpiOf(h.yPelsPerMeter) : 72;
    e.rows = {ReadPathOf(bits, h.compression), stride, h.width, 0};
    return e;
}

// A host record of the given size field: exactly max(size, 4) bytes, filled with the host's byte.
struct HostRecord {
    uint8_t *bytes;
    int32_t sizeField;
    size_t allocated;

    HostRecord(int32_t size, uint8_t fill)
        : bytes(nullptr), sizeField(size), allocated(static_cast<size_t>(std::max(size, 4)))
    {
        bytes = static_cast<uint8_t *>(std::malloc(allocated));
        std::memset(bytes, fill, allocated);
        std::memcpy(bytes, &size, sizeof size);
    }
    ~HostRecord() { std::free(bytes); }
    HostRecord(const HostRecord &) = delete;
    HostRecord &operator=(const HostRecord &) = delete;

    size_t Covered(int32_t recordSize) const
    {
        return sizeField <= 0 ? 0 : static_cast<size_t>(std::min(sizeField, recordSize));
    }
};

// Checks a record copy: the first `covered` bytes match `expected` where `known` says so, and
// every byte beyond still holds the host's fill. Covered bytes go to the transcript.
void CheckRecord(const HostRecord &record, size_t covered, const uint8_t *expected, const bool *known, uint8_t fill,
                 std::vector<uint8_t> &transcript, const char *name)
{
    for (size_t i = 0; i < covered; ++i)
        FUZZ_EXPECT(!known[i] || record.bytes[i] == expected[i], "%s byte %zu is %u, expected %u", name, i,
                    record.bytes[i], expected[i]);
    uint8_t sizeField[4];
    std::memcpy(sizeField, &record.sizeField, sizeof sizeField);
    for (size_t i = covered; i < record.allocated; ++i)
        FUZZ_EXPECT(record.bytes[i] == (i < 4 ? sizeField[i] : fill),
                    "%s byte %zu beyond the %zu bytes copied was written", name, i, covered);
    transcript.insert(transcript.end(), record.bytes, record.bytes + covered);
}

void Put32(uint8_t *record, bool *known, size_t at, int32_t value)
{
    std::memcpy(record + at, &value, sizeof value);
    std::fill(known + at, known + at + 4, true);
}

void CheckImageInfo(const HostRecord &record, const Expected &e, uint8_t fill, std::vector<uint8_t> &transcript)
{
    uint8_t expected[sizeof(ImageInfo)] = {};
    bool known[sizeof(ImageInfo)] = {};
    // Everything but the palette entries, which the file supplies.
    std::fill(known, known + offsetof(ImageInfo, palette), true);
    std::fill(known + offsetof(ImageInfo, width), known + sizeof(ImageInfo), true);
    if (e.exchangedBits == 24)
        std::fill(known, known + sizeof(ImageInfo), true);
    Put32(expected, known, offsetof(ImageInfo, size), sizeof(ImageInfo));
    Put32(expected, known, offsetof(ImageInfo, colorType), e.exchangedBits == 8 ? ColorIndexed : ColorRgb);
    Put32(expected, known, offsetof(ImageInfo, bitsPerPixel), e.exchangedBits);
    Put32(expected, known, offsetof(ImageInfo, hasPalette), e.exchangedBits == 8 ? 1 : 0);
    Put32(expected, known, offsetof(ImageInfo, paletteCount), e.paletteCount);
    Put32(expected, known, offsetof(ImageInfo, width), static_cast<int32_t>(e.width));
    Put32(expected, known, offsetof(ImageInfo, height), static_cast<int32_t>(e.height));
    const bool rle = e.rows.path == ReadPath::Rle8 || e.rows.path == ReadPath::Rle4;
    Put32(expected, known, offsetof(ImageInfo, isCompressed), rle ? 1 : 0);
    CheckRecord(record, record.Covered(sizeof(ImageInfo)), expected, known, fill, transcript, "ImageInfo");
}

void CheckReadParams(const HostRecord &record, const Expected &e, uint8_t fill, std::vector<uint8_t> &transcript)
{
    uint8_t expected[sizeof(ReadParams)] = {};
    bool known[sizeof(ReadParams)];
    std::fill(known, known + sizeof known, true);
    Put32(expected, known, offsetof(ReadParams, size), sizeof(ReadParams));
    Put32(expected, known, offsetof(ReadParams, host4), 1);
    Put32(expected, known, offsetof(ReadParams, host8), 1);
    Put32(expected, known, offsetof(ReadParams, width), static_cast<int32_t>(e.width));
    Put32(expected, known, offsetof(ReadParams, height), static_cast<int32_t>(e.height));
    Put32(expected, known, offsetof(ReadParams, rowSize),
          static_cast<int32_t>(FileStride(e.exchangedBits, e.width) + 32));
    Put32(expected, known, offsetof(ReadParams, rowOrder), e.topDown ? RowOrderTopDown : RowOrderBottomUp);
    Put32(expected, known, offsetof(ReadParams, host1076), 1);
    Put32(expected, known, offsetof(ReadParams, host1080), 255);
    CheckRecord(record, record.Covered(sizeof(ReadParams)), expected, known, fill, transcript, "ReadParams");
}

struct Property {
    int32_t id;
    int32_t size;
    int32_t value;
    void *userData;
};

int32_t BMP_STDCALL CollectProperty(int32_t id, int32_t size, const int32_t *value, void *userData)
{
    static_cast<std::vector<Property> *>(userData)->push_back({id, size, *value, userData});
    return 1;
}

void CheckProperties(PlugStruct *instance, const Expected &e, std::vector<uint8_t> &transcript)
{
    std::vector<Property> got;
    BmpPlugTableOf(instance)->EnumProperties(instance, CollectProperty, &got);
    std::vector<Property> expected = {{PropertyXResolution, 4, e.xDpi, &got}, {PropertyYResolution, 4, e.yDpi, &got}};
    if (e.width != 0 && e.height != 0) {
        expected.push_back({PropertyWidth, 4, static_cast<int32_t>(e.width), &got});
        expected.push_back({PropertyHeight, 4, static_cast<int32_t>(e.height), &got});
    }
    FUZZ_EXPECT(got.size() == expected.size(), "%zu properties reported, expected %zu", got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        FUZZ_EXPECT(got[i].id == expected[i].id && got[i].size == 4 && got[i].value == expected[i].value &&
                        got[i].userData == &got,
                    "property %zu: id %d size %d value %d, expected id %d value %d", i, got[i].id, got[i].size,
                    got[i].value, expected[i].id, expected[i].value);
    transcript.push_back(static_cast<uint8_t>(got.size()));
}

// A host that passes null instances or records gets 0 and no callback, and neither its
// records nor the stream are touched.
void CallWithNullArguments(PlugStruct *instance, const MemoryStream &stream, uint8_t fill)
{
    const PlugTable &table = *BmpPlugTableOf(instance);
    const int readsBefore = stream.reads;
    HostRecord info(sizeof(ImageInfo), fill);
    HostRecord params(sizeof(ReadParams), fill);
    std::vector<Property> got;
    FUZZ_EXPECT(table.ReadHeader(nullptr, reinterpret_cast<ImageInfo *>(info.bytes)) == 0, "ReadHeader of no instance");
    FUZZ_EXPECT(table.GetReadParams(nullptr, reinterpret_cast<ReadParams *>(params.bytes)) == 0 &&
                    table.GetReadParams(instance, nullptr) == 0,
                "GetReadParams of no instance or no record");
    table.EnumProperties(nullptr, CollectProperty, &got);
    table.Release(nullptr);
    FUZZ_EXPECT(got.empty(), "EnumProperties of no instance called back");
    FUZZ_EXPECT(stream.reads == readsBefore, "a call without an instance read the stream");
    for (const HostRecord *record : {&info, &params})
        FUZZ_EXPECT(FirstByteOtherThan(record->bytes + 4, record->allocated - 4, fill) == record->allocated - 4,
                    "a call without an instance wrote into the host's record");
}

// The write slots on a reading instance return 0, make no stream call and record nothing;
// everything checked after them shows that they changed nothing either. The description is
// one that made a reader write through its reading state when these slots took it.
void CallWriteSlots(PlugStruct *instance, const MemoryStream &stream, uint8_t fill)
{
    const PlugTable &table = *BmpPlugTableOf(instance);
    const size_t calls = stream.calls.size();
    const int32_t status = table.GetStatus(instance);
    WriteOptions options = {WriteOptionsTag, 32, 1, 0, 1};
    WriteDesc desc{};
    desc.colorType = ColorRgb;
    desc.bitsPerPixel = 24;
    desc.width = 1000;
    desc.height = 3;
    desc.options = &options;
    HostRecord params(sizeof(WriteParams), fill);
    const uint8_t rows[64] = {};
    const uint8_t *first = rows;
    FUZZ_EXPECT(table.BeginWrite(instance, &desc, reinterpret_cast<WriteParams *>(params.bytes)) == 0 &&
                    table.WriteHeader(instance) == 0 && table.WriteRows(instance, 1, &first, 0) == 0,
                "a write slot of a reading instance succeeded");
    FUZZ_EXPECT(stream.calls.size() == calls, "a write slot of a reading instance called the stream");
    FUZZ_EXPECT(table.GetStatus(instance) == status, "a write slot of a reading instance recorded a status");
    FUZZ_EXPECT(FirstByteOtherThan(params.bytes + 4, params.allocated - 4, fill) == params.allocated - 4,
                "a write slot of a reading instance wrote WriteParams");
}

uint32_t ChoosePitch(const Scenario &s, int64_t natural)
{
    const int64_t d = s.pitchDelta;
    int64_t pitch;
    switch (s.pitchMode % 6) {
    case 1: // smaller than the row
        pitch = natural > 0 ? natural - 1 - d % natural : 0;
        break;
    case 2: // larger
        pitch = natural + 1 + d;
        break;
    case 3: // odd
        pitch = (natural + d % 4) | 1;
        break;
    case 4: // a multiple of 3
        pitch = (natural + d % 7) / 3 * 3;
        break;
    case 5: // anything small
        pitch = d;
        break;
    default:
        pitch = natural;
        break;
    }
    return static_cast<uint32_t>(std::min<int64_t>(pitch, UINT32_MAX));
}

// Direct rows are read straight into the host's memory, one Read per row; what a Read that
// claimed more than it was asked for left unwritten there is the host's own, so it is left out
// of the transcript. The same bytes are left out in both runs.
void ForgetUnwrittenDirectBytes(const MemoryStream &stream, size_t callsBefore, const ReadArea &rows, uint8_t *first,
                                int64_t area)
{
    if (rows.path != ReadPath::Direct)
        return;
    const std::vector<StreamCall> reads = stream.CallsOf(StreamOp::Read, callsBefore);
    for (size_t r = 0; r < reads.size(); ++r) {
        const StreamCall &read = reads[r];
        if (read.result <= read.arg || read.moved >= read.arg)
            continue;
        const int64_t row = static_cast<int64_t>(r) * rows.pitch;
        const int64_t end = std::min<int64_t>(row + read.arg, area);
        if (row + read.moved < end)
            std::memset(first + row + read.moved, 0, static_cast<size_t>(end - row - read.moved));
    }
}

// One ReadRows call into an area of exactly the promised size; every promised byte goes to the
// transcript (and to `separateRows` where rows do not overlap), every other byte must keep the
// host's fill.
void ReadOneCall(PlugStruct *instance, const MemoryStream &stream, const ReadArea &rows, uint32_t rowCount,
                 uint8_t fill, std::vector<uint8_t> &transcript, std::vector<uint8_t> &separateRows)
{
    const int64_t area = rows.Area(rowCount);
    auto *first = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(area)));
    std::memset(first, fill, static_cast<size_t>(area));
    const size_t callsBefore = stream.calls.size();
    const uint32_t result = BmpPlugTableOf(instance)->ReadRows(instance, rowCount, &first, rows.pitch);
    FUZZ_EXPECT(result == rowCount, "ReadRows returned %u for %u rows", result, rowCount);
    ForgetUnwrittenDirectBytes(stream, callsBefore, rows, first, area);

    const int largest = rows.path == ReadPath::Bits                                     ? 1
                        : rows.path == ReadPath::Nibbles || rows.path == ReadPath::Rle4 ? 15
                                                                                        : 255;
    // Rows closer than their promised length overlap, and the whole area is promised.
    const int64_t spacing = rows.Spacing(), promised = rows.Promised();
    const int64_t step = spacing >= promised ? spacing : area;
    const int64_t length = spacing >= promised ? promised : area;
    // Converted rows hold 0 past the width's pixels, whatever the file row's padding holds.
    const bool zeroPastWidth = spacing >= promised && (rows.path == ReadPath::Bits || rows.path == ReadPath::Nibbles ||
                                                       rows.path == ReadPath::Masked);
    const int64_t pixelBytes = std::min(length, rows.width * (rows.path == ReadPath::Masked ? 3 : 1));
    for (int64_t at = 0; at < area; at += step) {
        const int64_t gap = at + length, gapEnd = std::min(at + step, area);
        const int64_t above =
            at + static_cast<int64_t>(FirstByteAbove(first + at, static_cast<size_t>(length), largest));
        FUZZ_EXPECT(above == gap, "row byte %lld is %u, above the path's largest value %d",
                    static_cast<long long>(above), first[above], largest);
        if (zeroPastWidth) {
            const int64_t nonZero = at + pixelBytes +
                                    static_cast<int64_t>(FirstByteOtherThan(
                                        first + at + pixelBytes, static_cast<size_t>(length - pixelBytes), 0));
            FUZZ_EXPECT(nonZero == gap, "row byte %lld past the width is %u", static_cast<long long>(nonZero),
                        first[nonZero]);
        }
        transcript.insert(transcript.end(), first + at, first + gap);
        if (spacing >= promised)
            separateRows.insert(separateRows.end(), first + at, first + gap);
        const int64_t written =
            gap + static_cast<int64_t>(FirstByteOtherThan(first + gap, static_cast<size_t>(gapEnd - gap), fill));
        FUZZ_EXPECT(written == gapEnd, "ReadRows wrote byte %lld between the promised rows",
                    static_cast<long long>(written));
    }
    std::free(first);
}

// Each RLE call ended after `rows` rows, with or without an empty Read among those made so far.
struct RleCall {
    uint32_t rows;
    bool emptyRead;
};

// The RLE rows delivered (empty when they overlapped in the host's area) against what the
// records the Reads delivered place, when every Read was truthful.
void CheckRlePlacement(const MemoryStream &stream, size_t rowsFrom, const ReadArea &rows,
                       const std::vector<RleCall> &calls, const std::vector<uint8_t> &separateRows)
{
    const std::optional<std::vector<uint8_t>> data = BytesDelivered(stream, rowsFrom);
    if (!data || calls.empty())
        return;
    const uint32_t total = calls.back().rows;
    const RlePlacement placed =
        PlaceRlePixels(*data, rows.path == ReadPath::Rle4, static_cast<uint32_t>(rows.width), total);
    for (const RleCall &call : calls)
        FUZZ_EXPECT(call.emptyRead == (placed.dryRow < call.rows),
                    "after %u rows a Read came back empty: %d; the records end in row %u", call.rows, call.emptyRead,
                    placed.dryRow);
    if (separateRows.empty())
        return;
    const auto [got, want] =
        std::mismatch(separateRows.begin(), separateRows.end(), placed.pixels.begin(), placed.pixels.end());
    const size_t at = static_cast<size_t>(got - separateRows.begin());
    FUZZ_EXPECT(got == separateRows.end() && want == placed.pixels.end(),
                "RLE row %lld pixel %lld is %d, the records place %d", static_cast<long long>(at / rows.width),
                static_cast<long long>(at % rows.width), got == separateRows.end() ? -1 : *got,
                want == placed.pixels.end() ? -1 : *want);
}

void ReadAllRows(PlugStruct *instance, const MemoryStream &stream, const Scenario &s, Expected &e, uint8_t fill,
                 std::vector<uint8_t> &transcript)
{
    const bool writeSlotsBetweenCalls = (s.hostMode & 0x20) != 0;
    ReadArea rows = e.rows;
    rows.pitch = ChoosePitch(s, rows.NaturalPitch());
    if (rows.Area(1) > kLargestHostArea || rows.Spacing() > kLargestHostArea)
        return; // no host holds such rows
    uint8_t *none = nullptr;
    FUZZ_EXPECT(BmpPlugTableOf(instance)->ReadRows(instance, 0, &none, rows.pitch) == 0, "ReadRows of 0 rows");

    const uint32_t total = static_cast<uint32_t>(std::min<int64_t>(e.height, kMostRows)) + 2;
    const uint32_t perCall = s.rowsPerCall >= 240 ? total : 1 + s.rowsPerCall % 16;
    // Rows that go through the module's row buffer or straight into the host's rows take their
    // stride from the file; an RLE stream takes what it takes, bounded by the file.
    const bool rle = rows.path == ReadPath::Rle8 || rows.path == ReadPath::Rle4;
    const int64_t fileBytesPerRow = rle ? 0 : rows.stride;
    const size_t rowsFrom = stream.calls.size();
    std::vector<RleCall> rleCalls;
    // Whether a Read since rowsFrom came back empty, and the calls logged when it was last looked
    // at: the log only grows, so only the calls since can change it.
    bool emptyRead = false;
    size_t seenCalls = rowsFrom;
    std::vector<uint8_t> separateRows;
    int64_t moved = 0;
    for (uint32_t done = 0; done < total && moved < kMostBytesPerFile;) {
        uint32_t n = std::min(perCall, total - done);
        while (n > 1 && rows.Area(n) > kLargestHostArea)
            n /= 2;
        ReadOneCall(instance, stream, rows, n, fill, transcript, separateRows);
        if (writeSlotsBetweenCalls && done == 0)
            CallWriteSlots(instance, stream, fill);
        moved += rows.Area(n) + n * fileBytesPerRow;
        done += n;
        if (rle) {
            emptyRead = emptyRead || stream.EmptyReadSince(seenCalls);
            seenCalls = stream.calls.size();
            rleCalls.push_back({done, emptyRead});
        }
    }
    if (rle)
        CheckRlePlacement(stream, rowsFrom, rows, rleCalls, separateRows);
}

bool ProbeSucceeds(const MemoryStream &stream)
{
    const std::vector<uint8_t> &file = stream.data;
    const std::vector<StreamCall> reads = stream.CallsOf(StreamOp::Read);
    return !reads.empty() && reads[0].result == 14 && file.size() >= 2 && file[0] == 'B' && file[1] == 'M';
}

void Run(const Scenario &s, uint8_t fill, std::vector<uint8_t> &transcript)
{
    fakeheap::Settings settings = RunSettings(fill, s.failures);
    settings.largestBlock = kLargestBlock;
    fakeheap::Reset(settings);
    MemoryStream stream(s.file);
    stream.readRule = FollowPlan(s.readPlan, true);

    PlugStruct *instance = GetPlugStruct(&stream.host, 0, (s.hostMode & 1) ? 2 : 0);
    FUZZ_EXPECT((instance != nullptr) == (ProbeSucceeds(stream) && !fakeheap::AnyFailure()), "GetPlugStruct gave %p",
                static_cast<void *>(instance));
    transcript.push_back(instance != nullptr);
    if (instance == nullptr)
        return;
    const PlugTable &table = *BmpPlugTableOf(instance);

    if (s.hostMode & 8)
        CallWithNullArguments(instance, stream, fill);
    if (s.hostMode & 2) {
        uint8_t untouched[8];
        std::memset(untouched, fill, sizeof untouched);
        uint8_t *row = untouched;
        FUZZ_EXPECT(table.ReadRows(instance, 1, &row, sizeof untouched) == 0, "ReadRows before ReadHeader");
        for (uint8_t byte : untouched)
            FUZZ_EXPECT(byte == fill, "ReadRows before ReadHeader wrote into the row");
    }

    if (s.hostMode & 0x10)
        CallWriteSlots(instance, stream, fill);

    const size_t headerCall = stream.calls.size();
    const int headerSeeks = stream.seeks;
    const int failingSeek = s.hostMode >> 6;
    if (failingSeek != 0)
        stream.seekRule =
            FailSeek(headerSeeks + failingSeek, failingSeek == 2 ? SeekFailure::Elsewhere : SeekFailure::Error);
    HostRecord info(kInfoRecordSizes[s.recordSizes & 7], fill);
    const int32_t accepted = table.ReadHeader(instance, reinterpret_cast<ImageInfo *>(info.bytes));
    if (stream.SeekMissedSince(headerCall)) {
        // No stream call after the Seek, no rows after the header.
        const StreamCall failed = stream.calls.back();
        const size_t calls = stream.calls.size();
        FUZZ_EXPECT(failed.op == StreamOp::Seek && failed.result != failed.at && stream.writes == 0,
                    "ReadHeader went on after a Seek to %lld returned %d", static_cast<long long>(failed.at),
                    failed.result);
        FUZZ_EXPECT(accepted == 0 && table.GetStatus(instance) == StatusUnspecified,
                    "a failed Seek gave ReadHeader %d, status %d", accepted, table.GetStatus(instance));
        for (size_t i = 4; i < info.allocated; ++i)
            FUZZ_EXPECT(info.bytes[i] == fill, "a failed ReadHeader wrote into the host's record");
        uint8_t untouched[8];
        std::memset(untouched, fill, sizeof untouched);
        uint8_t *row = untouched;
        FUZZ_EXPECT(table.ReadRows(instance, 1, &row, sizeof untouched) == 0 &&
                        FirstByteOtherThan(untouched, sizeof untouched, fill) == sizeof untouched &&
                        stream.calls.size() == calls,
                    "ReadRows after a failed Seek");
        transcript.push_back(static_cast<uint8_t>(stream.seeks - headerSeeks));
        table.Release(instance);
        fakeheap::ExpectNoBlocks();
        return;
    }
    const HeaderSeen seen = HeaderDelivered(stream, headerCall);
    Expected e = Expect(seen);
    // The header's refusal rule, over the bytes ReadHeader was handed, names a cause the header
    // meets, or none when it meets none; a header cut short may be named so instead.
    BmpStoredFile described;
    const int result = BmpDescribeStoredFile(seen.bytes, sizeof seen.bytes, &described);
    const int32_t cause = BmpRefusalOf(&described, result);
    FUZZ_EXPECT(cause == BmpAccepted
                    ? e.accepted
                    : (e.causes & CauseBit(cause)) != 0 || (!e.accepted && cause == BmpRefusedHeaderCut),
                "the refusal rule gives %d (%s) for a header of causes 0x%x", cause, BmpRefusalText(cause), e.causes);
    if (!e.accepted) {
        FUZZ_EXPECT(accepted == 0 && table.GetStatus(instance) == StatusUnsupportedFormat,
                    "a header the format does not allow gave ReadHeader %d, status %d", accepted,
                    table.GetStatus(instance));
    } else {
        FUZZ_EXPECT(accepted == 1 || (e.needsRowBuffer && fakeheap::AnyFailure()),
                    "ReadHeader refused a valid header (status %d)", table.GetStatus(instance));
    }
    if (accepted == 1) {
        const int64_t sought = stream.CallsOf(StreamOp::Seek).back().at;
        FUZZ_EXPECT(sought == e.pixelData, "pixel data sought at %lld, expected at %lld",
                    static_cast<long long>(sought), static_cast<long long>(e.pixelData));
        if (s.hostMode & 0x20)
            CallWriteSlots(instance, stream, fill);
        CheckImageInfo(info, e, fill, transcript);
        HostRecord params(kParamsRecordSizes[(s.recordSizes >> 3) & 7], fill);
        FUZZ_EXPECT(table.GetReadParams(instance, reinterpret_cast<ReadParams *>(params.bytes)) == 1, "GetReadParams");
        CheckReadParams(params, e, fill, transcript);
        CheckProperties(instance, e, transcript);
        ReadAllRows(instance, stream, s, e, fill, transcript);
    } else {
        for (size_t i = 4; i < info.allocated; ++i)
            FUZZ_EXPECT(info.bytes[i] == fill, "a failed ReadHeader wrote into the host's record");
    }
    const int32_t status = table.GetStatus(instance);
    FUZZ_EXPECT(status == StatusUnsupportedFormat || status == StatusUnspecified, "status %d", status);
    table.Release(instance);
    fakeheap::ExpectNoBlocks();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ExpectIndependentOfFreshMemory(ParseScenario(data, size), data, size, Run, "what the host received");
    return 0;
}
