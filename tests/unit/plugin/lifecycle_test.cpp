// GetStatus, Release and the image record a reading instance hands to the host.
#include <cstring>

#include "bmp_builder.h"
#include "plugin_test.h"

namespace {

using fakeheap::FreeCall;
using fakeheap::HeapCall;
using fakeheap::UnlockCall;

class LifecycleTest : public PluginTest {
protected:
    // The heap calls made from now on.
    struct HeapLog {
        size_t from = fakeheap::Calls().size();
        std::vector<HeapCall> Since() const
        {
            const std::vector<HeapCall> all = fakeheap::Calls();
            return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
        }
    };

    // An uncompressed file whose every pixel byte is 0x11.
    static BmpRecipe Filled(uint16_t bitCount, int32_t width, int32_t height)
    {
        const size_t pixelBytes = static_cast<size_t>(StrideOf(bitCount, width)) * std::abs(height);
        return Uncompressed(bitCount, width, height, std::vector<uint8_t>(pixelBytes, 0x11));
    }

    static WriteDesc Desc(int32_t bitsPerPixel, int32_t width, int32_t height, const WriteOptions *options = nullptr)
    {
        WriteDesc desc{};
        desc.colorType = bitsPerPixel == 24 ? ColorRgb : ColorIndexed;
        desc.bitsPerPixel = bitsPerPixel;
        desc.hasPalette = bitsPerPixel == 8 ? 1 : 0;
        desc.paletteCount = bitsPerPixel == 8 ? 256 : 0;
        desc.width = width;
        desc.height = height;
        desc.options = options;
        return desc;
    }
};

TEST_F(LifecycleTest, StatusIsUnspecifiedUntilAFailureRecordsACode)
{
    MemoryStream stream(std::vector<uint8_t>(64, 0));
    stream.data[0] = 'B';
    stream.data[1] = 'M';
    PlugStruct *instance = OpenReader(stream);
    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(Table(instance).GetStatus(instance), StatusUnspecified) << call;
    Table(instance).Release(instance);
}

// A recorded code outlives later successes; only a later failure replaces it.
TEST_F(LifecycleTest, RecordedCodeSurvivesSuccessAndIsReplacedByTheNextFailure)
{
    // Reading: a 2-bit file is refused, then the same instance reads an 8-bit file.
    BmpRecipe twoBit = Filled(8, 4, 2);
    twoBit.bitCount = 2;
    MemoryStream reading(BuildBmp(twoBit));
    PlugStruct *reader = OpenReader(reading);
    ImageInfo info = EmptyHostInfo();
    EXPECT_EQ(Table(reader).ReadHeader(reader, &info), 0);
    EXPECT_EQ(Table(reader).GetStatus(reader), StatusUnsupportedFormat);
    reading.data = BuildBmp(Filled(8, 4, 2));
    EXPECT_EQ(Table(reader).ReadHeader(reader, &info), 1);
    EXPECT_EQ(Table(reader).GetStatus(reader), StatusUnsupportedFormat);
    Table(reader).Release(reader);

    // Writing: a 16-bit description is refused, a 24-bit one accepted, then the info header
    // write comes back short.
    MemoryStream writing;
    writing.CutWrite(2, 39);
    PlugStruct *writer = OpenWriter(writing);
    WriteParams params{};
    const WriteDesc refused = Desc(16, 4, 2);
    EXPECT_EQ(Table(writer).BeginWrite(writer, &refused, &params), 0);
    const WriteDesc accepted = Desc(24, 4, 2);
    EXPECT_EQ(Table(writer).BeginWrite(writer, &accepted, &params), 1);
    EXPECT_EQ(Table(writer).GetStatus(writer), StatusUnsupportedFormat);
    EXPECT_EQ(Table(writer).WriteHeader(writer), 0);
    EXPECT_EQ(Table(writer).GetStatus(writer), StatusWriteFailed);
    Table(writer).Release(writer);
}

TEST_F(LifecycleTest, ReleaseIgnoresNull)
{
    PlugStruct *instance = GetPlugStruct(nullptr, 1, 0);
    ASSERT_NE(instance, nullptr);
    const HeapLog log;
    Table(instance).Release(nullptr);
    EXPECT_TRUE(log.Since().empty()) << fakeheap::Describe(log.Since());
    Table(instance).Release(instance);
}

// A reading instance releases its row work buffer (unlock flag 1, then free) before its own
// block (unlock flag 0, then free); files read straight into the host's rows have no buffer.
TEST_F(LifecycleTest, ReleaseOfAReadingInstanceFreesTheRowBufferThenTheInstance)
{
    BmpRecipe rle8;
    rle8.width = 4;
    rle8.height = 1;
    rle8.compression = 1;
    rle8.palette = TestPalette(256);
    rle8.pixels = {4, 7, 0, 0, 0, 1};
    BmpRecipe bitFields = Filled(16, 4, 2);
    bitFields.compression = 3;
    bitFields.masks = {0xF800, 0x07E0, 0x001F};

    struct Case {
        const char *name;
        std::optional<BmpRecipe> file; // none: Release without ReadHeader
        bool hasRowBuffer;
    };
    const Case cases[] = {
        {"no header read", std::nullopt, false}, {"8-bit", Filled(8, 5, 3), false},
        {"24-bit", Filled(24, 5, 3), false},     {"8-bit RLE8", rle8, false},
        {"4-bit", Filled(4, 5, 3), true},        {"16-bit bit fields", bitFields, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fakeheap::Reset();
        MemoryStream stream(c.file ? BuildBmp(*c.file) : std::vector<uint8_t>(14, 'B'));
        stream.data[1] = 'M';
        PlugStruct *instance = OpenReader(stream);
        if (c.file) {
            ImageInfo info = EmptyHostInfo();
            ASSERT_EQ(Table(instance).ReadHeader(instance, &info), 1);
        }
        const HeapLog log;
        Table(instance).Release(instance);
        std::vector<HeapCall> expected;
        if (c.hasRowBuffer)
            expected = {UnlockCall(2, 1), FreeCall(2)};
        expected.push_back(UnlockCall(1, 0));
        expected.push_back(FreeCall(1));
        EXPECT_EQ(log.Since(), expected) << fakeheap::Describe(log.Since());
    }
}

// Release finishes only a file whose header went out: RLE end of bitmap, then the file size
// patched at 2 and the pixel-data size at 34. A writer that never wrote the header of its
// configuration (a host that cancels, a refused BeginWrite, a failed WriteHeader, no stream)
// leaves the stream untouched. The row work buffer goes (unlock flag 0) before the instance.
TEST_F(LifecycleTest, ReleaseFinishesOnlyAFileWhoseHeaderWentOut)
{
    const WriteOptions rle{WriteOptionsTag, 8, 1, 0, 0};
    const WriteDesc rle8 = Desc(8, 4, 2, &rle), rgb = Desc(24, 2, 1), refused = Desc(16, 4, 2);
    struct Case {
        const char *name;
        std::vector<const WriteDesc *> begins; // BeginWrite calls, in order
        bool header;
        int writeCut; // the nth Write comes back empty; 0 for none
        bool hasRowBuffer;
    };
    const Case cases[] = {
        {"fresh", {}, false, 0, false},
        {"RLE8 configured, no header", {&rle8}, false, 0, false},
        {"refused BeginWrite", {&refused}, false, 0, false},
        {"WriteHeader fails", {&rgb}, true, 2, false},
        {"configured again after its header", {&rgb, &rle8}, true, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fakeheap::Reset();
        MemoryStream stream;
        stream.CutWrite(c.writeCut, 0);
        PlugStruct *writer = OpenWriter(stream);
        WriteParams params{};
        if (!c.begins.empty())
            Table(writer).BeginWrite(writer, c.begins[0], &params);
        if (c.header)
            Table(writer).WriteHeader(writer);
        for (size_t i = 1; i < c.begins.size(); ++i)
            ASSERT_EQ(Table(writer).BeginWrite(writer, c.begins[i], &params), 1);
        const std::vector<uint8_t> before = stream.data;
        const size_t calls = stream.calls.size();
        const HeapLog log;
        Table(writer).Release(writer);
        EXPECT_EQ(stream.calls.size(), calls) << Describe(stream.calls);
        EXPECT_EQ(stream.data, before);
        std::vector<HeapCall> expected;
        if (c.hasRowBuffer)
            expected = {UnlockCall(2, 0), FreeCall(2)};
        expected.push_back(UnlockCall(1, 0));
        expected.push_back(FreeCall(1));
        EXPECT_EQ(log.Since(), expected) << fakeheap::Describe(log.Since());
    }

    // No stream: nothing to write the header to, nothing to finish.
    fakeheap::Reset();
    PlugStruct *streamless = GetPlugStruct(nullptr, 1, 0);
    ASSERT_NE(streamless, nullptr);
    WriteParams params{};
    ASSERT_EQ(Table(streamless).BeginWrite(streamless, &rgb, &params), 1);
    EXPECT_EQ(Table(streamless).WriteHeader(streamless), 0);
    HeapLog log;
    Table(streamless).Release(streamless);
    EXPECT_EQ(log.Since(), (std::vector<HeapCall>{UnlockCall(1, 0), FreeCall(1)}));

    // A complete 24-bit file and an RLE8 file without rows: the finish step's calls.
    for (const WriteDesc *desc : {&rgb, &rle8}) {
        fakeheap::Reset();
        MemoryStream full;
        PlugStruct *writer = OpenWriter(full);
        ASSERT_EQ(Table(writer).BeginWrite(writer, desc, &params), 1);
        ASSERT_EQ(Table(writer).WriteHeader(writer), 1);
        const bool encoded = desc == &rle8;
        EXPECT_EQ(writer->info.isCompressed, 0) << "a writing instance never marks itself compressed";
        const uint8_t row[8] = {1, 2, 3, 4, 5, 6, 0, 0};
        const uint8_t *rows = row;
        if (!encoded)
            ASSERT_EQ(Table(writer).WriteRows(writer, 1, &rows, 8), 1);
        const size_t calls = full.calls.size();
        const int32_t length = static_cast<int32_t>(full.data.size()) + (encoded ? 2 : 0);
        log = HeapLog{};
        Table(writer).Release(writer);
        std::vector<StreamCall> finish = {SeekCall(0, 1, length), SeekCall(2, 0, 2), WriteCall(4, 4),
                                          SeekCall(28, 1, 34), WriteCall(4, 4)};
        if (encoded)
            finish.insert(finish.begin(), WriteCall(2, 2));
        EXPECT_EQ(std::vector<StreamCall>(full.calls.begin() + static_cast<std::ptrdiff_t>(calls), full.calls.end()),
                  finish)
            << Describe(full.calls);
        EXPECT_EQ(log.Since(), (std::vector<HeapCall>{UnlockCall(2, 0), FreeCall(2), UnlockCall(1, 0), FreeCall(1)}))
            << fakeheap::Describe(log.Since());
        ASSERT_EQ(full.data.size(), static_cast<size_t>(length));
        EXPECT_EQ(GetLe32(full.data, 2), static_cast<uint32_t>(length));
        EXPECT_EQ(GetLe32(full.data, 34), encoded ? 2u : 8u);
    }
}

// The host-defined words of the record a reading instance copies out are zeros, whatever the
// host's record held and whatever the file's layout.
TEST_F(LifecycleTest, HostInfoCarriesZerosInTheHostDefinedWords)
{
    BmpRecipe core = Filled(8, 3, 2);
    core.headerSize = 12;
    core.palette = TestPalette(256, 3);
    BmpRecipe rle4;
    rle4.width = 4;
    rle4.bitCount = 4;
    rle4.compression = 2;
    rle4.palette = TestPalette(16);
    rle4.pixels = {4, 0x12, 0, 1};
    BmpRecipe bitFields = Filled(32, 2, 2);
    bitFields.compression = 3;
    bitFields.masks = {0xFF0000, 0xFF00, 0xFF};
    BmpRecipe topDown = Filled(24, 3, -2);
    topDown.xPelsPerMeter = topDown.yPelsPerMeter = 2835;

    const std::pair<const char *, BmpRecipe> files[] = {
        {"1-bit", Filled(1, 9, 2)},       {"8-bit core header", core},  {"RLE4", rle4},
        {"32-bit bit fields", bitFields}, {"24-bit top-down", topDown},
    };
    for (const auto &[name, bmp] : files) {
        SCOPED_TRACE(name);
        MemoryStream stream(BuildBmp(bmp));
        PlugStruct *instance = OpenReader(stream);
        std::vector<uint8_t> host(sizeof(ImageInfo), 0xCC);
        PutLe32(host, 0, sizeof(ImageInfo));
        ASSERT_EQ(Table(instance).ReadHeader(instance, reinterpret_cast<ImageInfo *>(host.data())), 1);
        EXPECT_EQ(GetLe32(host, 0), 1084u);
        for (size_t offset : {4, 8, 12, 16, 28, 40, 1076})
            EXPECT_EQ(GetLe32(host, offset), 0u) << "offset " << offset;
        Table(instance).Release(instance);
    }
}

} // namespace
