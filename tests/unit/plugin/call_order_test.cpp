// Calls out of the host's usual order. A reading instance never writes its stream and a writing
// one never reads it: the other kind's slots fail, call nothing and change nothing, before and
// after the instance's own first call, and what follows reads or writes as if they had never
// been made. WriteHeader needs a configuration, WriteRows the header of the current one, and
// no more rows than the height go out.
#include <cstring>

#include "bmp/bitmap_file.h"
#include "bmp_builder.h"
#include "plugin_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

class CallOrderTest : public PluginTest {
protected:
    static Bytes InstanceBytes(const PlugStruct *instance)
    {
        const auto *bytes = reinterpret_cast<const uint8_t *>(instance);
        return Bytes(bytes, bytes + sizeof(PlugStruct));
    }

    // The image of the issue that made a reader write through its reading state.
    static WriteDesc WideRgb()
    {
        WriteDesc desc{};
        desc.colorType = ColorRgb;
        desc.bitsPerPixel = 24;
        desc.width = 1000;
        desc.height = 3;
        return desc;
    }

    // The file of a host that begins, heads and writes rowCount rows from `input` in one call.
    static Bytes WrittenFile(const WriteDesc &desc, const Bytes &input, int32_t pitch, int32_t rowCount)
    {
        MemoryStream stream;
        PlugStruct *writer = OpenWriter(stream);
        WriteParams params{};
        EXPECT_EQ(Table(writer).BeginWrite(writer, &desc, &params), 1);
        EXPECT_EQ(Table(writer).WriteHeader(writer), 1);
        const uint8_t *in = input.data();
        EXPECT_EQ(Table(writer).WriteRows(writer, rowCount, &in, pitch), rowCount);
        Table(writer).Release(writer);
        return stream.data;
    }

    static WriteDesc Desc(int32_t bitsPerPixel, int32_t width, int32_t height, int32_t paletteCount = 0,
                          const WriteOptions *options = nullptr)
    {
        WriteDesc desc{};
        desc.colorType = bitsPerPixel == 24 ? ColorRgb : ColorIndexed;
        desc.bitsPerPixel = bitsPerPixel;
        desc.hasPalette = paletteCount != 0 ? 1 : 0;
        desc.paletteCount = paletteCount;
        desc.width = width;
        desc.height = height;
        desc.options = options;
        return desc;
    }
};

// The write slots on a reading instance, before ReadHeader, after it and between rows: each
// returns 0 and leaves the stream, the platform, the instance and the host's buffers alone;
// every row then comes out as from an instance that never saw them.
TEST_F(CallOrderTest, WriteSlotsOnAReaderTouchNothing)
{
    BmpRecipe masked = Uncompressed(16, 5, 3, Bytes(36, 0x6B));
    masked.compression = BI_BITFIELDS;
    masked.masks = {0xF800, 0x07E0, 0x001F};
    BmpRecipe rle8;
    rle8.width = 5;
    rle8.height = 3;
    rle8.compression = BI_RLE8;
    rle8.palette = TestPalette(256);
    rle8.pixels = {5, 7, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 1};
    const std::pair<const char *, BmpRecipe> files[] = {
        {"8-bit", Uncompressed(8, 5, 3, Bytes(24, 0x42))},
        {"16-bit bit fields", masked},
        {"4-bit", Uncompressed(4, 5, 3, Bytes(12, 0x9A))},
        {"RLE8", rle8},
    };
    enum Stage { BeforeHeader, AfterHeader, BetweenRows };
    constexpr uint32_t kPitch = 15; // 5 pixels of 3 bytes: rows of every path lie kPitch apart
    const WriteOptions depth32 = {WriteOptionsTag, 32, 0, 0, 0};
    WriteDesc desc = WideRgb();
    desc.options = &depth32;
    for (const auto &[name, recipe] : files) {
        const Bytes file = BuildBmp(recipe);
        const DecodedImage expected = ReadWholeFile(file, kPitch);
        for (const Stage stage : {BeforeHeader, AfterHeader, BetweenRows}) {
            SCOPED_TRACE(testing::Message() << name << ", stage " << stage);
            MemoryStream stream(file);
            PlugStruct *reader = OpenReader(stream);
            const PlugTable &table = Table(reader);
            ImageInfo info = EmptyHostInfo();
            Bytes rows(static_cast<size_t>(3 * kPitch) + 64, 0xCC);
            uint8_t *next = rows.data();
            if (stage != BeforeHeader)
                ASSERT_EQ(table.ReadHeader(reader, &info), 1);
            if (stage == BetweenRows) {
                ASSERT_EQ(table.ReadRows(reader, 1, &next, kPitch), 1u);
                next += kPitch;
            }

            const Bytes before = InstanceBytes(reader);
            const size_t calls = stream.calls.size(), heapCalls = fakeheap::Calls().size();
            WriteParams params;
            std::memset(&params, 0x5A, sizeof params);
            const WriteParams untouched = params;
            const Bytes input(4096, 0x11);
            const uint8_t *in = input.data();
            EXPECT_EQ(table.BeginWrite(reader, &desc, &params), 0);
            EXPECT_EQ(table.WriteHeader(reader), 0);
            EXPECT_EQ(table.WriteRows(reader, 1, &in, 3000), 0);
            EXPECT_EQ(std::memcmp(&params, &untouched, sizeof params), 0);
            EXPECT_EQ(InstanceBytes(reader), before);
            EXPECT_EQ(stream.calls.size(), calls) << Describe(stream.calls);
            EXPECT_EQ(fakeheap::Calls().size(), heapCalls);

            if (stage == BeforeHeader)
                ASSERT_EQ(table.ReadHeader(reader, &info), 1);
            const uint32_t left = stage == BetweenRows ? 2 : 3;
            ASSERT_EQ(table.ReadRows(reader, left, &next, kPitch), left);
            rows.resize(3 * kPitch);
            EXPECT_EQ(rows, expected.rows);
            EXPECT_EQ(table.GetStatus(reader), StatusUnspecified);
            table.Release(reader);
        }
    }
}

// The read slots on a writing instance, before BeginWrite, after it, after WriteHeader and
// between rows: each returns 0 and leaves the stream, the platform, the instance and the host's
// buffers alone; the file written is the one written without them.
TEST_F(CallOrderTest, ReadSlotsOnAWriterTouchNothing)
{
    const WriteOptions rle4 = {WriteOptionsTag, 4, 1, 0, 0}, bits1 = {WriteOptionsTag, 1, 0, 0, 0};
    const std::pair<const char *, WriteDesc> layouts[] = {
        {"24-bit", Desc(24, 5, 3)},
        {"RLE4", Desc(8, 5, 3, 16, &rle4)},
        {"1-bit", Desc(8, 5, 3, 2, &bits1)},
    };
    const Bytes input(3 * 64, 0x01);
    auto writeRows = [&](PlugStruct *writer, int32_t first, int32_t count) {
        const uint8_t *in = input.data() + 64 * first;
        return Table(writer).WriteRows(writer, count, &in, 64);
    };
    enum Stage { Fresh, Configured, HeaderWritten, BetweenRows };
    for (const auto &[name, desc] : layouts) {
        const Bytes expected = WrittenFile(desc, input, 64, 3);
        for (const Stage stage : {Fresh, Configured, HeaderWritten, BetweenRows}) {
            SCOPED_TRACE(testing::Message() << name << ", stage " << stage);
            MemoryStream stream;
            PlugStruct *writer = OpenWriter(stream);
            const PlugTable &table = Table(writer);
            WriteParams params{};
            if (stage != Fresh)
                ASSERT_EQ(table.BeginWrite(writer, &desc, &params), 1);
            if (stage == HeaderWritten || stage == BetweenRows)
                ASSERT_EQ(table.WriteHeader(writer), 1);
            if (stage == BetweenRows)
                ASSERT_EQ(writeRows(writer, 0, 1), 1);

            const Bytes before = InstanceBytes(writer);
            const size_t calls = stream.calls.size(), heapCalls = fakeheap::Calls().size();
            ImageInfo info;
            std::memset(&info, 0x5A, sizeof info);
            info.size = sizeof info;
            const Bytes untouchedInfo(reinterpret_cast<uint8_t *>(&info),
                                      reinterpret_cast<uint8_t *>(&info) + sizeof info);
            Bytes host(4096, 0xCC);
            uint8_t *out = host.data();
            EXPECT_EQ(table.ReadHeader(writer, &info), 0);
            EXPECT_EQ(table.ReadRows(writer, 2, &out, 64), 0u);
            EXPECT_EQ(Bytes(reinterpret_cast<uint8_t *>(&info), reinterpret_cast<uint8_t *>(&info) + sizeof info),
                      untouchedInfo);
            EXPECT_EQ(host, Bytes(4096, 0xCC));
            EXPECT_EQ(InstanceBytes(writer), before);
            EXPECT_EQ(stream.calls.size(), calls) << Describe(stream.calls);
            EXPECT_EQ(fakeheap::Calls().size(), heapCalls);

            if (stage == Fresh)
                ASSERT_EQ(table.BeginWrite(writer, &desc, &params), 1);
            if (stage == Fresh || stage == Configured)
                ASSERT_EQ(table.WriteHeader(writer), 1);
            const int32_t done = stage == BetweenRows ? 1 : 0;
            ASSERT_EQ(writeRows(writer, done, 3 - done), 3 - done);
            EXPECT_EQ(table.GetStatus(writer), StatusUnspecified);
            table.Release(writer);
            EXPECT_EQ(stream.data, expected);
        }
    }
}

// WriteHeader needs a configuration: before BeginWrite, or after one that was refused, it
// returns 0 and writes and records nothing. A refused BeginWrite (a height of 0 or less among
// the causes) changes nothing, so an earlier configuration still holds.
TEST_F(CallOrderTest, WriteHeaderNeedsAConfiguration)
{
    for (const bool refusedFirst : {false, true}) {
        SCOPED_TRACE(refusedFirst ? "after a refused BeginWrite" : "before BeginWrite");
        MemoryStream stream;
        PlugStruct *writer = OpenWriter(stream);
        WriteParams params{};
        const WriteDesc refused = Desc(24, 4, 0);
        if (refusedFirst)
            EXPECT_EQ(Table(writer).BeginWrite(writer, &refused, &params), 0);
        const Bytes before = InstanceBytes(writer);
        EXPECT_EQ(Table(writer).WriteHeader(writer), 0);
        EXPECT_EQ(InstanceBytes(writer), before);
        EXPECT_TRUE(stream.calls.empty()) << Describe(stream.calls);
        Table(writer).Release(writer);
        EXPECT_TRUE(stream.calls.empty()) << Describe(stream.calls);
    }

    for (const int32_t height : {0, -1, -3, INT32_MIN}) {
        SCOPED_TRACE(testing::Message() << "height " << height);
        MemoryStream stream;
        PlugStruct *writer = OpenWriter(stream);
        WriteParams params{};
        const WriteDesc configured = Desc(24, 4, 2);
        ASSERT_EQ(Table(writer).BeginWrite(writer, &configured, &params), 1);
        const Bytes before = InstanceBytes(writer);
        WriteParams refusedParams;
        std::memset(&refusedParams, 0x5A, sizeof refusedParams);
        const WriteDesc refused = Desc(8, 3, height, 256);
        EXPECT_EQ(Table(writer).BeginWrite(writer, &refused, &refusedParams), 0);
        EXPECT_EQ(Table(writer).GetStatus(writer), StatusUnsupportedFormat);
        EXPECT_EQ(refusedParams.stride, 0x5A5A5A5A);
        writer->status = StatusNone;
        EXPECT_EQ(InstanceBytes(writer), before) << "a refused BeginWrite changed the configuration";
        EXPECT_EQ(Table(writer).WriteHeader(writer), 1);
        EXPECT_EQ(static_cast<int32_t>(GetLe32(stream.data, 22)), 2);
        EXPECT_EQ(GetLe16(stream.data, 28), 24);
        Table(writer).Release(writer);
    }
}

// WriteRows writes only after the header of the current configuration: a BeginWrite after
// WriteHeader takes it back until the next WriteHeader. A host that begins and heads one file,
// rewinds its stream and then begins and heads another writes that other file exactly.
TEST_F(CallOrderTest, RowsFollowTheHeaderOfTheCurrentConfiguration)
{
    const WriteOptions rle8 = {WriteOptionsTag, 8, 1, 0, 0};
    // The second file's rows fill the stride, so they would go straight from the host's memory.
    const WriteDesc first = Desc(8, 6, 2, 256, &rle8), second = Desc(24, 4, 2);
    const Bytes input(2 * 16, 0x27);
    const uint8_t *in = input.data();
    const Bytes expected = WrittenFile(second, input, 16, 2);
    MemoryStream stream;
    PlugStruct *writer = OpenWriter(stream);
    WriteParams params{};
    ASSERT_EQ(Table(writer).BeginWrite(writer, &first, &params), 1);
    ASSERT_EQ(Table(writer).WriteHeader(writer), 1);
    ASSERT_EQ(Table(writer).WriteRows(writer, 1, &in, 16), 1);
    stream.data.clear();
    stream.position = 0;
    ASSERT_EQ(Table(writer).BeginWrite(writer, &second, &params), 1);
    const size_t calls = stream.calls.size();
    EXPECT_EQ(Table(writer).WriteRows(writer, 2, &in, 16), 0) << "rows before the header of this configuration";
    EXPECT_EQ(stream.calls.size(), calls);
    ASSERT_EQ(Table(writer).WriteHeader(writer), 1);
    ASSERT_EQ(Table(writer).WriteRows(writer, 2, &in, 16), 2);
    EXPECT_EQ(Table(writer).GetStatus(writer), StatusUnspecified);
    Table(writer).Release(writer);
    EXPECT_EQ(stream.data, expected);
}

// No more rows than the height go out in all: the result counts the rows written (0 once all
// are in) and no status is recorded; the file is the one of exactly height rows.
TEST_F(CallOrderTest, RowsBeyondTheHeightAreDropped)
{
    const WriteOptions rle8 = {WriteOptionsTag, 8, 1, 0, 0};
    const std::pair<const char *, WriteDesc> layouts[] = {{"24-bit", Desc(24, 4, 2)},
                                                          {"RLE8", Desc(8, 4, 2, 256, &rle8)}};
    struct Calls {
        std::vector<int32_t> rowCounts;
        std::vector<int32_t> results;
    };
    const Calls sequences[] = {{{3}, {2}}, {{1, 3, 1}, {1, 1, 0}}, {{2, 1, 0, -1}, {2, 0, 0, -1}}};
    Bytes input(3 * 12);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<uint8_t>(i);
    for (const auto &[name, desc] : layouts) {
        const Bytes expected = WrittenFile(desc, input, 12, 2);
        for (const Calls &sequence : sequences) {
            SCOPED_TRACE(testing::Message() << name << ", " << sequence.rowCounts.size() << " calls");
            MemoryStream stream;
            PlugStruct *writer = OpenWriter(stream);
            WriteParams params{};
            ASSERT_EQ(Table(writer).BeginWrite(writer, &desc, &params), 1);
            ASSERT_EQ(Table(writer).WriteHeader(writer), 1);
            int32_t row = 0;
            for (size_t i = 0; i < sequence.rowCounts.size(); ++i) {
                const uint8_t *in = input.data() + 12 * row;
                const int32_t result = Table(writer).WriteRows(writer, sequence.rowCounts[i], &in, 12);
                EXPECT_EQ(result, sequence.results[i]) << "call " << i;
                row += result > 0 ? result : 0;
            }
            EXPECT_EQ(Table(writer).GetStatus(writer), StatusUnspecified);
            Table(writer).Release(writer);
            EXPECT_EQ(stream.data, expected);
        }
    }
}

} // namespace
