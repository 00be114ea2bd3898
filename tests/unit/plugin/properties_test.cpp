// EnumProperties, SetProperty and the pixel-format list.
#include <cstring>

#include "bmp_builder.h"
#include "plugin_test.h"

namespace {

// The tests play the host: they enumerate an instance's properties through a recording callback,
// change some with SetProperty, and ask for the pixel-format list. Collect turns each callback
// into one Reported entry in a Sink, and whole lists are then compared, so order and number count
// as well as values. What is enumerated depends on the instance's state, so the calls to
// ReadHeader and BeginWrite before each enumeration decide the expected list.
struct Reported {
    int32_t id;
    int32_t size;
    int32_t value;
    bool operator==(const Reported &) const = default;
};

// Lets the test framework print readable entries when two lists differ.
std::ostream &operator<<(std::ostream &out, const Reported &r)
{
    return out << "{" << r.id << ", size " << r.size << ", " << r.value << "}";
}

// What the host's callback saw: each property, the address it was handed and the user data.
struct Sink {
    // The three vectors grow together: index i in each belongs to the same callback.
    std::vector<Reported> properties;
    std::vector<const int32_t *> addresses;
    std::vector<void *> userData;
};

int32_t BMP_STDCALL Collect(int32_t id, int32_t size, const int32_t *value, void *userData)
{
    Sink *sink = static_cast<Sink *>(userData);
    // The value is read during the callback, so later changes to the instance leave the recorded
    // number alone. The address is kept separately for comparison with the fields.
    sink->properties.push_back({id, size, *value});
    sink->addresses.push_back(value);
    sink->userData.push_back(userData);
    // The expected lists go on past the first property, so a result of 0 does not end the
    // enumeration.
    return 0;
}

class PropertiesTest : public PluginTest {
protected:
    static Sink Enumerate(PlugStruct *instance)
    {
        Sink sink;
        Table(instance).EnumProperties(instance, Collect, &sink);
        // Checked here because the recorded pointers refer to this local object, whose address
        // need not survive the return.
        for (void *data : sink.userData)
            EXPECT_EQ(data, &sink);
        return sink;
    }

    // Zero-initialised, so the description has no palette and no options; 3 x 2 at 24 bits is
    // enough for BeginWrite to accept it.
    static WriteDesc RgbDesc()
    {
        WriteDesc desc{};
        desc.colorType = ColorRgb;
        desc.bitsPerPixel = 24;
        desc.width = 3;
        desc.height = 2;
        return desc;
    }
};

// (96 x 3937 + 50) div 100 pixels per metre is what a writer stores for 96 dots per inch.
constexpr int32_t kPelsFor96Dpi = 3780;

TEST_F(PropertiesTest, ReadingInstanceReportsResolutionThenStoredSize)
{
    struct Case {
        int32_t width;
        int32_t height;
        int32_t headerResult;
        std::vector<Reported> expected;
    };
    // A negative height is reported as its absolute value, 480. Height 0 is accepted by
    // ReadHeader, yet both size properties are then left out, the width of 640 included.
    const Case cases[] = {
        {640, 480, 1, {{14001, 4, 96}, {14002, 4, 96}, {14003, 4, 640}, {14004, 4, 480}}},
        {640, -480, 1, {{14001, 4, 96}, {14002, 4, 96}, {14003, 4, 640}, {14004, 4, 480}}},
        {640, 0, 1, {{14001, 4, 96}, {14002, 4, 96}}},
        // Width 0 is refused before the resolution is taken from the file.
        {0, 480, 0, {{14001, 4, 0}, {14002, 4, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        BmpRecipe bmp;
        bmp.width = c.width;
        bmp.height = c.height;
        bmp.bitCount = 24;
        // Reading turns this back into 96, since 3780 x 100 / 3937 is about 96.01.
        bmp.xPelsPerMeter = bmp.yPelsPerMeter = kPelsFor96Dpi;
        MemoryStream stream(BuildBmp(bmp));
        PlugStruct *instance = OpenReader(stream);
        ImageInfo info = EmptyHostInfo();
        ASSERT_EQ(Table(instance).ReadHeader(instance, &info), c.headerResult);
        const Sink sink = Enumerate(instance);
        EXPECT_EQ(sink.properties, c.expected);
        // The values are the instance's own fields, not copies.
        const int32_t *fields[] = {&instance->xDpi, &instance->yDpi, &instance->headerWidth, &instance->headerHeight};
        // Runs over the addresses reported, so the two-entry lists are compared with the
        // resolution fields only.
        for (size_t i = 0; i < sink.addresses.size(); ++i)
            EXPECT_EQ(sink.addresses[i], fields[i]) << i;
        Table(instance).Release(instance);
    }
}

TEST_F(PropertiesTest, ResolutionIsZeroBeforeTheHeaderAndSettable)
{
    // Just the 14 bytes the probe needs: the instance opens, but no header is read.
    MemoryStream reading(std::vector<uint8_t>{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    PlugStruct *reader = OpenReader(reading);
    EXPECT_EQ(Enumerate(reader).properties, (std::vector<Reported>{{14001, 4, 0}, {14002, 4, 0}}));
    Table(reader).Release(reader);

    MemoryStream writing;
    PlugStruct *writer = OpenWriter(writing);
    EXPECT_EQ(Enumerate(writer).properties, (std::vector<Reported>{{14001, 4, 0}, {14002, 4, 0}}));
    // BeginWrite sets both resolutions to 72, whatever was set before it.
    const int32_t dpi300 = 300;
    const int32_t dpi150 = 150;
    // 7 is in none of the expected lists, so a value wrongly stored would show up in the
    // enumeration below.
    const int32_t ignored = 7;
    // Accepted before BeginWrite, but the 300 is gone afterwards: the next enumeration shows 72
    // for both.
    EXPECT_EQ(Table(writer).SetProperty(writer, PropertyYResolution, &dpi300, 0), 1);
    const WriteDesc desc = RgbDesc();
    WriteParams params{};
    ASSERT_EQ(Table(writer).BeginWrite(writer, &desc, &params), 1);
    EXPECT_EQ(Enumerate(writer).properties, (std::vector<Reported>{{14001, 4, 72}, {14002, 4, 72}}));

    EXPECT_EQ(Table(writer).SetProperty(writer, PropertyXResolution, &dpi300, 0), 1);
    EXPECT_EQ(Enumerate(writer).properties, (std::vector<Reported>{{14001, 4, 300}, {14002, 4, 72}}));
    EXPECT_EQ(Table(writer).SetProperty(writer, PropertyYResolution, &dpi150, 0), 1);
    // The stored size is the file's own: neither it nor an unknown id is accepted.
    for (int32_t id : {int32_t{PropertyWidth}, int32_t{PropertyHeight}, 14000, 14005, 0})
        EXPECT_EQ(Table(writer).SetProperty(writer, id, &ignored, 0), 0) << id;
    EXPECT_EQ(Table(writer).SetProperty(nullptr, PropertyXResolution, &ignored, 0), 0);
    EXPECT_EQ(Enumerate(writer).properties, (std::vector<Reported>{{14001, 4, 300}, {14002, 4, 150}}));
    // BeginWrite was given 3 x 2, but these fields stay 0 in a writing instance, which is why its
    // lists hold only the two resolutions.
    EXPECT_EQ(writer->headerWidth, 0);
    EXPECT_EQ(writer->headerHeight, 0);

    // The function comes from a live writer's table; only the instance argument is null, and the
    // callback must then not run.
    Sink untouched;
    Table(writer).EnumProperties(nullptr, Collect, &untouched);
    EXPECT_TRUE(untouched.properties.empty());
    Table(writer).Release(writer);
}

// The byte count is count x 8 in unsigned arithmetic, clipped to the 24 bytes of the list.
TEST_F(PropertiesTest, PixelFormatsCopyOnlyWhatTheHostHasRoomFor)
{
    const PixelFormat list[3] = {{ColorRgb, 24}, {ColorGray, 8}, {ColorIndexed, 8}};
    PlugStruct *instance = GetPlugStruct(nullptr, 1, 0);
    ASSERT_NE(instance, nullptr);
    // The function takes no instance, so its pointer is fetched first and called after the
    // Release.
    const GetPixelFormatsFn getPixelFormats = Table(instance).GetPixelFormats;
    Table(instance).Release(instance);

    struct Case {
        int32_t count;
        size_t bytes;
    };
    // 4 gives 32 bytes, clipped to 24. -1 becomes 0xFFFFFFFF, whose product wraps to 0xFFFFFFF8
    // and is clipped as well. 0x20000000 x 8 is 2^32 and wraps to 0, and one more wraps to 8.
    for (const Case c : {Case{0, 0}, Case{1, 8}, Case{2, 16}, Case{3, 24}, Case{4, 24}, Case{-1, 24},
                         Case{0x20000000, 0}, Case{0x20000001, 8}}) {
        // Twice the size of the list, so that a copy running past 24 bytes hits the fill pattern.
        uint8_t host[48];
        std::memset(host, 0x5A, sizeof host);
        // The result is the length of the list, 3, whatever the count, so a host can ask with 0
        // first.
        EXPECT_EQ(getPixelFormats(c.count, reinterpret_cast<PixelFormat *>(host)), 3) << c.count;
        EXPECT_EQ(std::memcmp(host, list, c.bytes), 0) << c.count;
        for (size_t i = c.bytes; i < sizeof host; ++i)
            ASSERT_EQ(host[i], 0x5A) << "count " << c.count << " byte " << i;
    }
}

} // namespace
