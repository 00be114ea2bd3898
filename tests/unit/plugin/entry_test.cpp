// GetPlugInfo, GetPlugStruct and the "BM" probe.
#include <cstddef>
#include <cstring>

#include "bmp_builder.h"
#include "plugin_test.h"

namespace {

using fakeheap::AllocCall;
using fakeheap::FreeCall;
using fakeheap::LockCall;
using fakeheap::UnlockCall;

// Calls the two entry points directly and judges them by what they return, by the stream calls
// that MemoryStream records and by the heap calls that fakeheap records. GetPlugInfo fills a
// record the host owns, while GetPlugStruct hands out an allocated instance that goes back through
// the Release entry of its own table. A second argument of 0 asks for a reading instance and
// probes the stream; the nonzero values used here give a writing one, which accepts a null stream.
// Heap calls accumulate within a test, so checks either compare the whole log or count from a
// mark.
class EntryTest : public PluginTest {};

// Stops at the first zero or after 260 units, so a field without a terminator gives a wrong string
// instead of a read past its end.
std::u16string Utf16Text(const uint16_t *units)
{
    std::u16string text;
    for (int i = 0; i < 260 && units[i] != 0; ++i)
        text.push_back(static_cast<char16_t>(units[i]));
    return text;
}

TEST_F(EntryTest, PlugInfoHoldsTheDescriptor)
{
    PlugInfo info{};
    // The size goes in first because it limits the copy: left at 0, the record would come back
    // unfilled.
    info.size = sizeof info;
    ASSERT_EQ(GetPlugInfo(&info), 1);
    EXPECT_EQ(info.size, 1080);
    const int32_t expected[9] = {1, 2, 0, 1, 1, 0, 1, 0, 0};
    EXPECT_EQ(std::memcmp(info.host4, expected, sizeof expected), 0);
    EXPECT_EQ(Utf16Text(info.filterName), u"BMP(*.BMP;*.RLE;*.DIB)");
    EXPECT_EQ(Utf16Text(info.filterPattern), u"*.BMP;*.RLE;*.DIB");
    // Utf16Text stops at the first zero, so the tail needs its own check. The name has 22
    // characters and the pattern 17, which makes these the indexes of the terminators.
    for (int i = 22; i < 260; ++i)
        ASSERT_EQ(info.filterName[i], 0) << i;
    for (int i = 17; i < 260; ++i)
        ASSERT_EQ(info.filterPattern[i], 0) << i;
}

// The copy covers min(host size, 1080) bytes, compared as signed; nothing beyond is touched.
TEST_F(EntryTest, PlugInfoCopyFollowsTheHostSize)
{
    struct Case {
        int32_t hostSize;
        int32_t copied;
        int32_t sizeAfter;
    };
    // With 40, the copy still covers the size field, so it reads 1080 afterwards. With 0 or -5
    // nothing is copied and the field keeps the host's value; an unsigned compare would take -5 as
    // huge and copy all 1080 bytes.
    for (const Case c : {Case{2000, 1080, 1080}, Case{40, 40, 1080}, Case{0, 0, 0}, Case{-5, 0, -5}}) {
        std::vector<uint8_t> host(2100, 0x77);
        std::memcpy(host.data(), &c.hostSize, 4);
        ASSERT_EQ(GetPlugInfo(reinterpret_cast<PlugInfo *>(host.data())), 1);
        PlugInfo reference{};
        reference.size = sizeof reference;
        GetPlugInfo(&reference);
        const auto *ref = reinterpret_cast<const uint8_t *>(&reference);
        // Starts at 4 because the size field differs by case and is checked separately below.
        for (int32_t i = 4; i < 2100; ++i) {
            const uint8_t expected = i < c.copied ? ref[i] : 0x77;
            ASSERT_EQ(host[i], expected) << "host size " << c.hostSize << " byte " << i;
        }
        EXPECT_EQ(GetLe32(host, 0), static_cast<uint32_t>(c.sizeAfter)) << c.hostSize;
    }
    EXPECT_EQ(GetPlugInfo(nullptr), 0);
}

TEST_F(EntryTest, ReadingInstanceNeedsTheSignature)
{
    // One byte longer than the 14 the probe reads, so a position of 14 shows that it stops there.
    MemoryStream good(std::vector<uint8_t>{'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    PlugStruct *instance = GetPlugStruct(good.Stream(), 0, 0);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(good.calls, (std::vector<StreamCall>{SeekCall(0, 0, 0), ReadCall(14, 14)}));
    EXPECT_EQ(good.position, 14);
    EXPECT_EQ(instance->readMode, 1);
    EXPECT_EQ(instance->stream, good.Stream());
    Table(instance).Release(instance);
    const size_t heapCallsBefore = fakeheap::Calls().size();

    // Correct signature but 13 bytes, one too few, so only the short read can cause the refusal.
    MemoryStream shortStream(std::vector<uint8_t>{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(GetPlugStruct(shortStream.Stream(), 0, 0), nullptr);
    MemoryStream swapped(std::vector<uint8_t>(20, 0));
    swapped.data[0] = 'M';
    swapped.data[1] = 'B';
    EXPECT_EQ(GetPlugStruct(swapped.Stream(), 0, 2), nullptr);
    EXPECT_EQ(GetPlugStruct(nullptr, 0, 0), nullptr);
    EXPECT_EQ(fakeheap::Calls().size(), heapCallsBefore) << "no block for a refused stream";
}

TEST_F(EntryTest, ModeOtherThanZeroOrTwoIsRefusedWithoutTouchingTheStream)
{
    // "BB" would fail the signature check anyway, so the null results prove little for reading;
    // the empty call list shows the mode is checked first.
    MemoryStream stream(std::vector<uint8_t>(20, 'B'));
    EXPECT_EQ(GetPlugStruct(stream.Stream(), 0, 1), nullptr);
    EXPECT_EQ(GetPlugStruct(stream.Stream(), 1, 3), nullptr);
    EXPECT_TRUE(stream.calls.empty());
}

// Both kinds of instance are zero-filled (the recording platform hands out blocks full of a
// non-zero pattern) apart from the fields set at creation, and carry the same table.
TEST_F(EntryTest, FreshInstancesAreZeroFilledWithOneTable)
{
    MemoryStream reading(std::vector<uint8_t>{'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    PlugStruct *reader = GetPlugStruct(reading.Stream(), 0, 2);
    PlugStruct *writer = GetPlugStruct(nullptr, 5, 2);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(fakeheap::Calls(), (std::vector<fakeheap::HeapCall>{AllocCall(sizeof(PlugStruct), 1), LockCall(1),
                                                                  AllocCall(sizeof(PlugStruct), 2), LockCall(2)}));
    struct Case {
        PlugStruct *instance;
        int block;
        HostStream *stream;
        int32_t readMode;
    };
    for (const Case c : {Case{reader, 1, reading.Stream(), 1}, Case{writer, 2, nullptr, 0}}) {
        SCOPED_TRACE(c.readMode == 1 ? "reader" : "writer");
        const auto *table = reinterpret_cast<void *const *>(c.instance);
        for (int slot : {1, 3, 5, 7, 9, 11, 13, 15})
            EXPECT_EQ(table[slot], nullptr) << slot;
        for (int slot : {0, 2, 4, 6, 8, 10, 12, 14, 16, 17, 18})
            EXPECT_NE(table[slot], nullptr) << slot;
        // The reader's turn compares it with itself; the writer's turn is the real check.
        EXPECT_EQ(std::memcmp(reader, c.instance, sizeof(PlugTable)), 0) << "the same table for both kinds";
        // Every byte after the table is zero except the fields set at creation and the RLE
        // read-ahead, which an RLE file's header zeroes (the reading tests hold it to that).
        PlugStruct expected;
        // memset also clears any padding, which the memcmp calls below would otherwise compare as
        // garbage.
        std::memset(&expected, 0, sizeof expected);
        expected.allocHandle = fakeheap::BlockHandle(c.block);
        expected.stream = c.stream;
        expected.info.size = 1084;
        expected.readMode = c.readMode;
        const auto *want = reinterpret_cast<const uint8_t *>(&expected);
        const auto *got = reinterpret_cast<const uint8_t *>(c.instance);
        constexpr size_t kReadAhead = offsetof(PlugStruct, rleBuffer), kAfter = kReadAhead + kRleBufferSize;
        EXPECT_EQ(std::memcmp(want + sizeof(PlugTable), got + sizeof(PlugTable), kReadAhead - sizeof(PlugTable)), 0);
        EXPECT_EQ(std::memcmp(want + kAfter, got + kAfter, sizeof(PlugStruct) - kAfter), 0);
    }
    Table(reader).Release(reader);
    Table(writer).Release(writer);
}

TEST_F(EntryTest, FailedAllocationOrLockYieldsNull)
{
    fakeheap::FailAlloc(1);
    EXPECT_EQ(GetPlugStruct(nullptr, 1, 0), nullptr);
    // Restarts the log and the block numbering, so the next attempt is block 1 again.
    fakeheap::Reset();
    fakeheap::FailLock(1);
    EXPECT_EQ(GetPlugStruct(nullptr, 1, 0), nullptr);
    auto calls = fakeheap::Calls();
    // Allocation, failed lock, unlock, free: the block is given back even though its lock failed.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2], UnlockCall(1, 0));
    EXPECT_EQ(calls[3], FreeCall(1));
}

} // namespace
