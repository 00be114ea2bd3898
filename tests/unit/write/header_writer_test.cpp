// WriteHeader: the bytes of the file header, the info header and the table behind them, the
// stream calls that carry them, the row work buffer, and what a short write or a failed
// allocation leaves.
#include <iterator>
#include <optional>

#include "byte_rows.h"
#include "stored_palette.h"
#include "write_session.h"

namespace {

// Drives the header step of a write through WriteSession and compares what it leaves behind: the
// bytes in the stream, the list of stream calls, and the allocations and locks logged by the fake
// heap. Each test calls Begin with a description from MakeDesc and then Header, and some go on to
// Rows and Release. Expected bytes come from ExpectedTable and expected calls from ExpectedWrites,
// both chosen by the Table value of a case. The heap log and its block numbers are shared between
// sessions, so tests that compare exact block numbers or call counts either hold one session or
// call fakeheap::Reset before each new one.
class HeaderWriterTest : public PluginTest {};

using fakeheap::AllocCall;
using fakeheap::FreeCall;
using fakeheap::HeapCall;
using fakeheap::HeapOp;
using fakeheap::LockCall;
using fakeheap::UnlockCall;

// A range that runs past the end gives an empty vector, so a stream that is too short shows up as
// a failed comparison and not as a read out of bounds. A length of 0 gives an empty vector too,
// which is what a header without a table needs.
std::vector<uint8_t> Slice(const std::vector<uint8_t> &data, size_t from, size_t length)
{
    if (from + length > data.size())
        return {};
    return std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(from),
                                data.begin() + static_cast<std::ptrdiff_t>(from + length));
}

TEST_F(HeaderWriterTest, TwentyFourBitHeaderByteForByte)
{
    WriteSession s;
    ASSERT_EQ(s.Begin(MakeDesc(24, 10, 5)), 1);
    ASSERT_EQ(s.Header(), 1);
    // A row of 10 pixels at 24 bits is 30 bytes, padded to 32, so 5 rows make 160 (0xA0) and the
    // whole file 54 + 160 = 214 (0xD6). Multi-byte fields are little-endian.
    const std::vector<uint8_t> expected = Bytes(
        {0x42, 0x4D, 0xD6, 0, 0,    0,    0, 0, 0,    0, 0x36, 0, 0,    0,          // bfSize 214, bfOffBits 54
         0x28, 0,    0,    0, 0x0A, 0,    0, 0, 0x05, 0, 0,    0, 0x01, 0, 0x18, 0, // 40, 10 x 5, 1 plane, 24 bits
         0,    0,    0,    0, 0xA0, 0,    0, 0,                                     // BI_RGB, 160 bytes
         0x13, 0x0B, 0,    0, 0x13, 0x0B, 0, 0,                                     // (72 x 3937 + 50) / 100 = 2835
         0,    0,    0,    0, 0,    0,    0, 0});
    EXPECT_EQ(s.stream.data, expected);
    EXPECT_EQ(s.stream.calls, (std::vector<StreamCall>{WriteCall(14, 14), WriteCall(40, 40)}))
        << Describe(s.stream.calls);
    EXPECT_EQ(s.instance->dataOffset, 54);
    // Block 1 is the instance made by Begin. Block 2 is the row buffer made by Header, three
    // padded rows of 32 bytes, which gives 96.
    EXPECT_EQ(fakeheap::Calls(),
              (std::vector<HeapCall>{AllocCall(sizeof(PlugStruct), 1), LockCall(1), AllocCall(96, 2), LockCall(2)}))
        << fakeheap::Describe(fakeheap::Calls());
    EXPECT_EQ(s.instance->rowBufHandle, fakeheap::BlockHandle(2));
    EXPECT_NE(s.instance->rowBuf, nullptr);
}

// What stands between the info header and the pixels. Grey is kept apart from Palette because its
// entries go out in 256 separate writes, where a palette or a set of masks goes out in one.
enum class Table { None, Palette, Grey, Masks565, Masks444 };

struct HeaderCase {
    const char *name;
    // These are arguments for MakeDesc, where bpp is the depth of the host's rows; bitCount below
    // is the depth in the file. They differ when options ask for another one, as in 24 to 16 or 8
    // to 4.
    int32_t bpp, hasPalette, paletteCount;
    std::optional<WriteOptions> options;
    // offBits is 54 plus the table: 1024 bytes for 8 bits, 64 for 4 bits, 8 for 1 bit, 12 for
    // masks. bfSize is offBits + sizeImage, as in 118 + 40 = 158 for 4 bits. clrUsed equals the
    // palette count only where hasPalette is 1 and the count lies within 1 to 256; the other
    // indexed cases expect 0. height is negative for top-down files, and there the 8-bit case
    // expects compression 0 although its options ask for 1.
    int32_t bitCount, compression, height, offBits, sizeImage, bfSize, clrUsed;
    Table table;
};

// Width 10 and height 5 throughout.
const HeaderCase kHeaders[] = {
    {"grey ramp", 8, 0, 0, std::nullopt, 8, 0, 5, 1078, 60, 1138, 0, Table::Grey},
    {"palette 200", 8, 1, 200, std::nullopt, 8, 0, 5, 1078, 60, 1138, 200, Table::Palette},
    {"palette 256", 8, 1, 256, std::nullopt, 8, 0, 5, 1078, 60, 1138, 256, Table::Palette},
    {"palette 257", 8, 1, 257, std::nullopt, 8, 0, 5, 1078, 60, 1138, 0, Table::Palette},
    {"palette 0", 8, 1, 0, std::nullopt, 8, 0, 5, 1078, 60, 1138, 0, Table::Palette},
    {"palette -3", 8, 1, -3, std::nullopt, 8, 0, 5, 1078, 60, 1138, 0, Table::Palette},
    {"hasPalette 2", 8, 2, 200, std::nullopt, 8, 0, 5, 1078, 60, 1138, 0, Table::Palette},
    {"4-bit 3 entries", 8, 1, 3, Tagged(4), 4, 0, 5, 118, 40, 158, 3, Table::Palette},
    {"4-bit 16 entries", 8, 1, 16, Tagged(4), 4, 0, 5, 118, 40, 158, 16, Table::Palette},
    {"4-bit 2 entries", 8, 1, 2, Tagged(4), 4, 0, 5, 118, 40, 158, 2, Table::Palette},
    {"1-bit 2 entries", 8, 1, 2, Tagged(1), 1, 0, 5, 62, 20, 82, 2, Table::Palette},
    {"1-bit 1 entry", 8, 1, 1, Tagged(1), 1, 0, 5, 62, 20, 82, 1, Table::Palette},
    {"1-bit 0 entries", 8, 1, 0, Tagged(1), 1, 0, 5, 62, 20, 82, 0, Table::Palette},
    {"1-bit -1 entries", 8, 1, -1, Tagged(1), 1, 0, 5, 62, 20, 82, 0, Table::Palette},
    {"RLE8", 8, 1, 256, Tagged(8, 1), 8, 1, 5, 1078, 60, 1138, 256, Table::Palette},
    {"RLE4", 8, 1, 16, Tagged(4, 1), 4, 2, 5, 118, 40, 158, 16, Table::Palette},
    {"16-bit 5-6-5", 24, 1, 5, Tagged(16, 0, 0, 1), 16, 3, 5, 66, 100, 166, 0, Table::Masks565},
    {"16-bit 4-4-4", 24, 0, 0, Tagged(16, 0, 0, 2), 16, 3, 5, 66, 100, 166, 0, Table::Masks444},
    {"16-bit 5-5-5", 24, 1, 5, Tagged(16), 16, 0, 5, 54, 100, 154, 0, Table::None},
    {"32-bit", 24, 1, 2, Tagged(32), 32, 0, 5, 54, 200, 254, 0, Table::None},
    {"24-bit with palette", 24, 1, 2, std::nullopt, 24, 0, 5, 54, 160, 214, 0, Table::None},
    {"24-bit top-down", 24, 0, 0, Tagged(24, 0, 1), 24, 0, -5, 54, 160, 214, 0, Table::None},
    {"8-bit top-down", 8, 1, 256, Tagged(8, 1, 1), 8, 0, -5, 1078, 60, 1138, 256, Table::Palette},
};

// The palette's length follows from the bytes in the file and not from the host's paletteCount:
// with 200 entries in use, 1024 / 4 = 256 are still expected, so desc.palette must be readable up
// to the full table size. bytes matters to the Palette case alone.
std::vector<uint8_t> ExpectedTable(Table table, const WriteDesc &desc, int32_t bytes)
{
    switch (table) {
    case Table::None:
        return {};
    case Table::Palette: {
        // The host's entries, whose fourth bytes are not 0 (MakeDesc), with the file's 0 there.
        std::vector<uint8_t> entries;
        for (int32_t i = 0; i < bytes / 4; ++i) {
            const PaletteEntry e = StoredPaletteEntry(desc.palette[i]);
            entries.insert(entries.end(), {e.blue, e.green, e.red, e.reserved});
        }
        return entries;
    }
    case Table::Grey: {
        std::vector<uint8_t> ramp;
        // Entry i holds i in blue, green and red, followed by 0, which makes 1024 bytes in all.
        for (int i = 0; i < 256; ++i)
            ramp.insert(ramp.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0});
        return ramp;
    }
    case Table::Masks565:
        // Three 32-bit little-endian masks in the order red, green, blue: 0xF800, 0x07E0 and
        // 0x001F.
        return Bytes({0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0});
    case Table::Masks444:
        // The same order with four bits to a colour: 0x0F00, 0x00F0 and 0x000F, which leaves the
        // top four bits of a pixel unused.
        return Bytes({0x00, 0x0F, 0, 0, 0xF0, 0x00, 0, 0, 0x0F, 0, 0, 0});
    }
    // Each enumerator returns inside the switch, so this is reached only by a value outside the
    // enumeration, where running off the end would be undefined.
    return {};
}

// The split into calls is checked as well as the bytes: a grey ramp takes 2 + 256 = 258 writes, a
// palette or masks take 3, and a file without a table takes 2.
std::vector<StreamCall> ExpectedWrites(Table table, int32_t bytes)
{
    std::vector<StreamCall> calls = {WriteCall(14, 14), WriteCall(40, 40)};
    if (table == Table::Grey)
        calls.insert(calls.end(), 256, WriteCall(4, 4));
    else if (table != Table::None)
        calls.push_back(WriteCall(bytes, bytes));
    return calls;
}

// Runs each row of kHeaders through a session of its own. An ASSERT that fails ends the whole
// test, so the cases after it do not run; SCOPED_TRACE names the one that stopped it.
TEST_F(HeaderWriterTest, HeaderFieldsAndTables)
{
    for (const HeaderCase &c : kHeaders) {
        SCOPED_TRACE(c.name);
        WriteSession s;
        // MakeDesc takes the options by pointer, with nullptr for none. The pointer leads into
        // kHeaders, which outlives the session. desc is kept in a variable because ExpectedTable
        // reads its palette further down.
        const WriteDesc desc = MakeDesc(c.bpp, 10, 5, c.hasPalette, c.paletteCount, c.options ? &*c.options : nullptr);
        ASSERT_EQ(s.Begin(desc), 1);
        ASSERT_EQ(s.Header(), 1);
        const std::vector<uint8_t> &file = s.stream.data;
        // Checked with ASSERT before any field is read, since the reads below go to fixed offsets
        // and need the full header to be there.
        ASSERT_EQ(file.size(), static_cast<size_t>(c.offBits));
        EXPECT_EQ(GetLe16(file, kBfType), 0x4D42);
        EXPECT_EQ(GetLe32(file, kBfSize), static_cast<uint32_t>(c.bfSize));
        EXPECT_EQ(GetLe32(file, kBfReserved), 0u);
        EXPECT_EQ(GetLe32(file, kBfOffBits), static_cast<uint32_t>(c.offBits));
        EXPECT_EQ(GetLe32(file, kBiSize), 40u);
        EXPECT_EQ(GetLe32(file, kBiWidth), 10u);
        // The height is read back as signed, so that a top-down file's 0xFFFFFFFB compares equal
        // to -5.
        EXPECT_EQ(static_cast<int32_t>(GetLe32(file, kBiHeight)), c.height);
        EXPECT_EQ(GetLe16(file, kBiPlanes), 1);
        EXPECT_EQ(GetLe16(file, kBiBitCount), c.bitCount);
        EXPECT_EQ(GetLe32(file, kBiCompression), static_cast<uint32_t>(c.compression));
        EXPECT_EQ(GetLe32(file, kBiSizeImage), static_cast<uint32_t>(c.sizeImage));
        EXPECT_EQ(GetLe32(file, kBiXPelsPerMeter), 2835u);
        EXPECT_EQ(GetLe32(file, kBiYPelsPerMeter), 2835u);
        EXPECT_EQ(GetLe32(file, kBiClrUsed), static_cast<uint32_t>(c.clrUsed));
        EXPECT_EQ(GetLe32(file, kBiClrImportant), 0u);
        // 54 is the 14 bytes of the file header plus the 40 of the info header. Without a table
        // this is 0, and both sides of the next comparison are empty.
        const int32_t tableBytes = c.offBits - 54;
        EXPECT_EQ(Slice(file, 54, static_cast<size_t>(tableBytes)), ExpectedTable(c.table, desc, tableBytes));
        EXPECT_EQ(s.stream.calls, ExpectedWrites(c.table, tableBytes));
        EXPECT_EQ(s.instance->dataOffset, c.offBits);
        // The log is read from its end because this loop does not reset the fake heap, so block
        // numbers and the count of calls depend on the cases before. The size is asserted first,
        // as size() - 2 would wrap around on a shorter log.
        const std::vector<HeapCall> heap = fakeheap::Calls();
        ASSERT_GE(heap.size(), 2u);
        EXPECT_EQ(heap[heap.size() - 2].op, HeapOp::Alloc);
        // Room for three rows at the instance's stride: 3 x 12 = 36 bytes for 10 pixels at 8 bits.
        EXPECT_EQ(heap[heap.size() - 2].size, 3 * s.instance->stride);
        EXPECT_EQ(heap.back().op, HeapOp::Lock);
        EXPECT_TRUE(heap.back().succeeded);
    }
}

// Nearest whole pixels per metre, halves away from zero, so a negative resolution gives the
// negative of its magnitude's value; values past the int32 range are clamped to it.
TEST_F(HeaderWriterTest, ResolutionInPixelsPerMeter)
{
    struct Case {
        int32_t dpi;
        int32_t pelsPerMeter;
    };
    // Expected values follow (dpi x 3937 + 50) / 100, cut to a whole number and computed without
    // overflow. 2 dpi gives 7924 / 100 = 79. 54546194 dpi gives 2147483658, which is past
    // INT32_MAX and so clamped. Negative inputs mirror the positive results.
    const Case cases[] = {
        {72, 2835},
        {100, 3937},
        {1, 39},
        {0, 0},
        {300, 11811},
        {2, 79},                // 78.74
        {177, 6968},            // 6968.49 by the factor 39.37, where 177 dpi is nearest 6969
        {63677, 2506963},       // 6 below the nearest, 2506969
        {1090923, 42949639},    // the largest whose product fits in 32 unsigned bits
        {1090924, 42949678},    // the smallest that wrapped there (to 5)
        {2000000, 78740000},    // wrapped to 35790327
        {54546193, 2147483618}, // the largest that fits in int32
        {54546194, INT32_MAX},
        {INT32_MAX, INT32_MAX},
        {-1, -39},
        {-72, -2835},
        {-2000000, -78740000},
        {-54546193, -2147483618},
        {-54546194, INT32_MIN},
        {INT32_MIN, INT32_MIN},
    };
    for (const Case &x : cases) {
        // The vertical resolution comes from the case three places on, wrapping at the end, so 72
        // is paired with 0 and each pair expects two different values. Swapped or shared fields
        // would therefore fail. x has to stay a reference: the index is computed from its address
        // within cases.
        const Case &y = cases[(&x - cases + 3) % std::size(cases)];
        SCOPED_TRACE(x.dpi);
        WriteSession s;
        ASSERT_EQ(s.Begin(MakeDesc(24, 1, 1)), 1);
        s.SetDpi(x.dpi, y.dpi);
        ASSERT_EQ(s.Header(), 1);
        EXPECT_EQ(static_cast<int32_t>(GetLe32(s.stream.data, kBiXPelsPerMeter)), x.pelsPerMeter);
        EXPECT_EQ(static_cast<int32_t>(GetLe32(s.stream.data, kBiYPelsPerMeter)), y.pelsPerMeter);
    }
}

// Every Write of the header is checked: the first that comes back short (the file header, the
// info header, the masks, the palette or any of the grey ramp's 256) records StatusWriteFailed,
// nothing more is written, no row buffer is made, and Release then leaves the stream alone.
TEST_F(HeaderWriterTest, ShortWritesDuringTheHeader)
{
    // Held in a variable because MakeDesc is given its address below.
    const WriteOptions rgb565 = Tagged(16, 0, 0, Layout565);
    struct Case {
        const char *name;
        WriteDesc desc;
        // Counts the header's writes from 1: the file header is 1, the info header 2, masks or a
        // palette 3, and the grey entries run from 3 to 258.
        int nth;
        int32_t result;
        // The whole writes before the cut plus the bytes the cut one took. An info header that
        // takes 39 leaves 14 + 39 = 53; grey entry 128 is write 130 and leaves 54 + 4 x 127 = 562.
        // A result of -1 adds nothing.
        int32_t length; // of the stream afterwards
    };
    const WriteDesc indexed = MakeDesc(8, 10, 5, 1, 256), grey = MakeDesc(8, 10, 5), rgb = MakeDesc(24, 10, 5);
    const Case cases[] = {
        {"file header takes 3", indexed, 1, 3, 3},
        {"file header takes nothing", rgb, 1, 0, 0},
        {"file header fails", rgb, 1, -1, 0},
        {"info header takes 39", indexed, 2, 39, 53},
        {"info header takes nothing", indexed, 2, 0, 14},
        {"info header fails", indexed, 2, -1, 14},
        {"masks take 11", MakeDesc(24, 10, 5, 0, 0, &rgb565), 3, 11, 65},
        {"palette takes 1023", indexed, 3, 1023, 1077},
        {"palette takes 100", indexed, 3, 100, 154},
        {"first grey entry takes 3", grey, 3, 3, 57},
        {"grey entry 128 takes nothing", grey, 130, 0, 54 + 4 * 127},
        {"last grey entry takes 2", grey, 258, 2, 54 + 4 * 255 + 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the log before the session begins, so that the count of heap calls below covers
        // this case alone.
        fakeheap::Reset();
        WriteSession s;
        ASSERT_EQ(s.Begin(c.desc), 1);
        s.stream.CutWrite(c.nth, c.result);
        EXPECT_EQ(s.Header(), 0);
        EXPECT_EQ(s.instance->status, StatusWriteFailed);
        EXPECT_EQ(static_cast<int32_t>(s.stream.data.size()), c.length);
        EXPECT_EQ(s.stream.CountOf(StreamOp::Write), c.nth) << "nothing written after the short Write";
        EXPECT_EQ(s.instance->rowBufHandle, 0u);
        // The two calls are the instance's own allocation and lock, so the row buffer was not even
        // asked for.
        EXPECT_EQ(fakeheap::Calls().size(), 2u) << fakeheap::Describe(fakeheap::Calls());
        const uint8_t row[64] = {};
        // After a failed header Rows must accept nothing and return 0, even when handed a valid
        // row.
        EXPECT_EQ(s.Rows(row, 1, 64), 0);

        // Taken after Rows, so that the comparison covers only what Release does to the stream.
        const size_t before = s.stream.calls.size();
        s.Release();
        EXPECT_EQ(s.CallsSince(before), std::vector<StreamCall>{}) << Describe(s.CallsSince(before));
    }
}

// The headers are out when the row buffer cannot be made (it is made after them): the stream
// holds the whole header a success writes and stands after it, the result is 0, no status is
// recorded, and nothing is left for Release to free twice. A host that tries again rewinds
// first, and then writes the file as if nothing had failed.
TEST_F(HeaderWriterTest, RowBufferThatCannotBeMade)
{
    // Five rows of 12 bytes, which is 10 pixels at 8 bits padded to a multiple of four.
    const std::vector<uint8_t> rows(5 * 12, 7);
    WriteSession reference;
    ASSERT_EQ(reference.Begin(MakeDesc(8, 10, 5, 1, 256)), 1);
    ASSERT_EQ(reference.Header(), 1);
    // Copied before Rows adds pixels, because the failing sessions must match the header alone.
    // The finished stream of reference is used again at the end of the test.
    const std::vector<uint8_t> header = reference.stream.data;
    ASSERT_EQ(reference.Rows(rows.data(), 5, 12), 5);
    reference.Release();
    for (bool failAlloc : {true, false}) {
        SCOPED_TRACE(failAlloc ? "alloc fails" : "lock fails");
        fakeheap::Reset();
        WriteSession s;
        ASSERT_EQ(s.Begin(MakeDesc(8, 10, 5, 1, 256)), 1);
        if (failAlloc)
            fakeheap::FailAlloc(2);
        else
            fakeheap::FailLock(2);
        EXPECT_EQ(s.Header(), 0);
        EXPECT_EQ(s.instance->status, StatusNone);
        EXPECT_EQ(s.instance->rowBufHandle, 0u);
        EXPECT_EQ(s.instance->rowBuf, nullptr);
        EXPECT_EQ(s.stream.data, header);
        // 14 + 40 + 1024: the position is left at the end of the palette.
        EXPECT_EQ(s.stream.position, 1078);
        std::vector<HeapCall> heap = fakeheap::Calls();
        // Drops the allocation and lock of the instance, leaving only what Header did.
        heap.erase(heap.begin(), heap.begin() + 2);
        const KroHandle made = failAlloc ? 0 : fakeheap::BlockHandle(2);
        // A lock is expected even after the allocation has failed, on handle 0, and it fails as
        // well. The size is 3 x 12 = 36.
        std::vector<HeapCall> expected = {{HeapOp::Alloc, 0, 36, made, 0, !failAlloc},
                                          {HeapOp::Lock, 0, 0, made, 0, false}};
        // Only a failed lock leaves a block behind, and Header has to free it itself. There is no
        // unlock, since the lock was not obtained.
        if (!failAlloc)
            expected.push_back(FreeCall(2));
        EXPECT_EQ(heap, expected) << fakeheap::Describe(heap);
        // The status field still holds StatusNone, yet a host that asks through GetStatus is told
        // StatusUnspecified, so the failure does not look like success.
        EXPECT_EQ(s.Table().GetStatus(s.instance), StatusUnspecified);
        const size_t heapBefore = fakeheap::Calls().size();
        s.Release();
        heap = fakeheap::Calls();
        heap.erase(heap.begin(), heap.begin() + static_cast<std::ptrdiff_t>(heapBefore));
        // Release touches block 1 alone, the instance. A second free of block 2 would appear here.
        EXPECT_EQ(heap, (std::vector<HeapCall>{UnlockCall(1, 0), FreeCall(1)})) << fakeheap::Describe(heap);
    }

    fakeheap::Reset();
    WriteSession retry;
    ASSERT_EQ(retry.Begin(MakeDesc(8, 10, 5, 1, 256)), 1);
    fakeheap::FailAlloc(2);
    ASSERT_EQ(retry.Header(), 0);
    // The failed attempt left the stream at 1078, so without this seek the second header would
    // land behind the first one.
    ASSERT_EQ(retry.stream.host.Seek(&retry.stream.host, 0, SeekFromStart), 0);
    ASSERT_EQ(retry.Header(), 1);
    ASSERT_EQ(retry.Rows(rows.data(), 5, 12), 5);
    retry.Release();
    // Compares the complete file, with its pixels and whatever Release writes, and not just the
    // header.
    EXPECT_EQ(retry.stream.data, reference.stream.data);
}

// Calling Header twice must not leak: the old row buffer, block 2, is unlocked and freed before
// block 3 is allocated. The stream is not rewound, as only the heap is looked at.
TEST_F(HeaderWriterTest, SecondHeaderReplacesTheRowBuffer)
{
    WriteSession s;
    ASSERT_EQ(s.Begin(MakeDesc(24, 10, 5)), 1);
    ASSERT_EQ(s.Header(), 1);
    ASSERT_EQ(s.Header(), 1);
    std::vector<HeapCall> heap = fakeheap::Calls();
    // Skips the allocation and lock of the instance and those of the first row buffer.
    heap.erase(heap.begin(), heap.begin() + 4);
    EXPECT_EQ(heap, (std::vector<HeapCall>{UnlockCall(2, 0), FreeCall(2), AllocCall(96, 3), LockCall(3)}))
        << fakeheap::Describe(heap);
}

} // namespace
