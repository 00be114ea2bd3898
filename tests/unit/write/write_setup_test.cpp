// BeginWrite: the file layout chosen from the host's description and options, the records it
// fills, and what it refuses.
#include <climits>
#include <cstring>
#include <optional>

#include "bmp/bitmap_file.h"
#include "mask_fields_check.h"
#include "write_session.h"

namespace {

class WriteSetupTest : public PluginTest {};

constexpr MaskFields kNoMasks = {0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr MaskFields k565 = {0xF800, 0x07E0, 0x001F, 3, 2, 3, 11, 5, 0};
constexpr MaskFields k444 = {0x0F00, 0x00F0, 0x000F, 4, 4, 4, 8, 4, 0};
constexpr MaskFields k555 = {0, 0, 0, 3, 3, 3, 10, 5, 0}; // no masks stored, none set

enum class Opt { None, Tagged, Untagged };

struct Request {
    int32_t bpp;
    int32_t hasPalette;
    int32_t paletteCount;
    Opt opt;
    int32_t depth = 0;
    int32_t compress = 0;
    int32_t topDown = 0;
    int32_t layout = 0;
    int32_t width = 10;
};

std::optional<WriteOptions> OptionsOf(const Request &r)
{
    if (r.opt == Opt::Tagged)
        return Tagged(r.depth, r.compress, r.topDown, r.layout);
    if (r.opt == Opt::Untagged)
        return Untagged(r.depth, r.compress, r.topDown, r.layout);
    return std::nullopt;
}

struct DecisionCase {
    const char *name;
    Request request;
    int32_t fileBpp;
    int32_t compression;
    int32_t stride;
    int32_t topDown;
    MaskFields masks;
};

// Each case on a fresh instance.
const DecisionCase kDecisions[] = {
    // 24-bit input
    {"24 no options", {24, 0, 0, Opt::None, 0, 0, 0, 0, 10}, 24, 0, 32, 0, kNoMasks},
    {"24 compress ignored", {24, 0, 0, Opt::Tagged, 24, 1}, 24, 0, 32, 0, kNoMasks},
    {"24 asks 8", {24, 1, 2, Opt::Tagged, 8, 1}, 24, 0, 32, 0, kNoMasks},
    {"24 asks 1", {24, 1, 2, Opt::Tagged, 1}, 24, 0, 32, 0, kNoMasks},
    {"24 top-down", {24, 0, 0, Opt::Tagged, 24, 1, 1, 0, 3}, 24, 0, 12, 1, kNoMasks},
    {"32", {24, 0, 0, Opt::Tagged, 32, 1, 0, 1, 3}, 32, 0, 12, 0, kNoMasks},
    {"16 layout 1", {24, 0, 0, Opt::Tagged, 16, 0, 0, 1, 3}, 16, 3, 8, 0, k565},
    {"16 layout 1 width 2", {24, 0, 0, Opt::Tagged, 16, 0, 0, 1, 2}, 16, 3, 4, 0, k565},
    {"16 layout 1 top-down compress", {24, 0, 0, Opt::Tagged, 16, 1, 1, 1}, 16, 3, 20, 1, k565},
    {"16 layout 2", {24, 0, 0, Opt::Tagged, 16, 0, 0, 2}, 16, 3, 20, 0, k444},
    {"16 layout 0", {24, 0, 0, Opt::Tagged, 16, 0, 0, 0}, 16, 0, 20, 0, k555},
    {"16 layout 3", {24, 0, 0, Opt::Tagged, 16, 0, 0, 3}, 16, 0, 20, 0, k555},
    {"16 layout -1", {24, 0, 0, Opt::Tagged, 16, 0, 0, -1}, 16, 0, 20, 0, k555},
    {"16 untagged: layout and topDown unread", {24, 0, 0, Opt::Untagged, 16, 0, 1, 1, 3}, 16, 0, 8, 0, k555},
    // 8-bit input, no palette or more than 16 entries: 8 bits whatever the depth asked
    {"8 no options, 2 entries", {8, 1, 2, Opt::None}, 8, 0, 12, 0, kNoMasks},
    {"8 no options, grey", {8, 0, 0, Opt::None, 0, 0, 0, 0, 5}, 8, 0, 8, 0, kNoMasks},
    {"grey asks 1", {8, 0, 2, Opt::Tagged, 1}, 8, 0, 12, 0, kNoMasks},
    {"grey compress", {8, 0, 0, Opt::Tagged, 4, 1}, 8, 1, 12, 0, kNoMasks},
    {"17 entries asks 1", {8, 1, 17, Opt::Tagged, 1}, 8, 0, 12, 0, kNoMasks},
    {"300 entries compress", {8, 1, 300, Opt::Tagged, 4, 7}, 8, 1, 12, 0, kNoMasks},
    {"256 entries top-down compress", {8, 1, 256, Opt::Tagged, 8, 1, 1}, 8, 0, 12, 1, kNoMasks},
    {"256 untagged top-down unread", {8, 1, 256, Opt::Untagged, 8, 1, 1}, 8, 1, 12, 0, kNoMasks},
    // 2 entries or fewer
    {"2 entries asks 1 compress", {8, 1, 2, Opt::Tagged, 1, 1, 0, 0, 33}, 1, 0, 8, 0, kNoMasks},
    {"2 entries asks 24", {8, 1, 2, Opt::Tagged, 24}, 1, 0, 4, 0, kNoMasks},
    {"0 entries asks 0", {8, 1, 0, Opt::Tagged, 0}, 1, 0, 4, 0, kNoMasks},
    {"-5 entries asks 1", {8, 1, -5, Opt::Tagged, 1}, 1, 0, 4, 0, kNoMasks},
    {"hasPalette 2", {8, 2, 1, Opt::Tagged, 1}, 1, 0, 4, 0, kNoMasks},
    {"2 entries asks 4", {8, 1, 2, Opt::Tagged, 4}, 4, 0, 8, 0, kNoMasks},
    {"2 entries asks 4 compress", {8, 1, 2, Opt::Tagged, 4, 1, 0, 0, 9}, 4, 2, 8, 0, kNoMasks},
    {"2 entries asks 8 compress", {8, 1, 2, Opt::Tagged, 8, 1}, 8, 1, 12, 0, kNoMasks},
    {"2 entries untagged asks 4 compress", {8, 1, 2, Opt::Untagged, 4, 1}, 4, 2, 8, 0, kNoMasks},
    // 3 to 16 entries
    {"16 entries asks 24", {8, 1, 16, Opt::Tagged, 24}, 4, 0, 8, 0, kNoMasks},
    {"16 entries asks 0", {8, 1, 16, Opt::Tagged, 0}, 4, 0, 8, 0, kNoMasks},
    {"3 entries asks 1 compress", {8, 1, 3, Opt::Tagged, 1, 1}, 4, 2, 8, 0, kNoMasks},
    {"3 entries asks 8 compress", {8, 1, 3, Opt::Tagged, 8, 1, 0, 0, 5}, 8, 1, 8, 0, kNoMasks},
    {"16 entries top-down compress", {8, 1, 16, Opt::Tagged, 4, 1, 1}, 4, 0, 8, 1, kNoMasks},
    {"16 entries no options", {8, 1, 16, Opt::None}, 8, 0, 12, 0, kNoMasks},
};

TEST_F(WriteSetupTest, DecisionTable)
{
    for (const DecisionCase &c : kDecisions) {
        SCOPED_TRACE(c.name);
        WriteSession s;
        const std::optional<WriteOptions> options = OptionsOf(c.request);
        const WriteDesc desc = MakeDesc(c.request.bpp, c.request.width, 7, c.request.hasPalette,
                                        c.request.paletteCount, options ? &*options : nullptr);
        WriteParams params;
        std::memset(&params, 0x5A, sizeof params);
        ASSERT_EQ(s.Begin(desc, &params), 1);
        const PlugStruct &w = *s.instance;
        EXPECT_EQ(w.fileBpp, c.fileBpp);
        EXPECT_EQ(w.compression, c.compression);
        EXPECT_EQ(w.stride, c.stride);
        EXPECT_EQ(w.topDown, c.topDown);
        EXPECT_TRUE(SameMasks(w.masks, c.masks));
        EXPECT_EQ(w.status, StatusNone);
        EXPECT_EQ(params.host0, 0x5A5A5A5A);
        const int32_t rest[7] = {params.host4, params.host8, params.host12, params.host16,
                                 params.host20, params.host24, params.stride};
        const int32_t expected[7] = {0, 0, 0, 1, 2, 1, c.stride};
        EXPECT_EQ(std::memcmp(rest, expected, sizeof rest), 0);
        EXPECT_TRUE(s.stream.calls.empty());
    }
}

// The description lands in the ImageInfo field by field and as one block from paletteCount to
// the end of the palette, whatever hasPalette says; the resolution starts at 72 even when the
// host set it before.
TEST_F(WriteSetupTest, DescriptionIsCopiedAndResolutionReset)
{
    WriteSession s;
    s.SetDpi(300, 150);
    ImageInfo &info = s.instance->info;
    info.host4[2] = 0x1111;
    info.host1076 = 0x2222;
    info.isCompressed = 0x3333;
    WriteDesc desc = MakeDesc(8, 21, 13, 0, -7);
    desc.host0[0] = 0x0BAD;
    desc.colorType = 0x123;
    desc.host28 = 0x44556677;
    desc.host1064 = 0x0A0B0C0D;

    ImageInfo expected = info;
    expected.colorType = 0x123;
    expected.bitsPerPixel = 8;
    expected.host28 = 0x0A0B0C0D;
    expected.hasPalette = 0;
    expected.paletteCount = -7;
    expected.host40 = 0x44556677;
    std::memcpy(expected.palette, desc.palette, sizeof desc.palette);
    expected.width = 21;
    expected.height = 13;

    ASSERT_EQ(s.Begin(desc), 1);
    EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0);
    EXPECT_EQ(s.instance->xDpi, 72);
    EXPECT_EQ(s.instance->yDpi, 72);
}

// A refused call leaves the whole instance as it was, status aside, and the host's params.
void ExpectRefused(WriteSession &s, const WriteDesc &desc)
{
    std::vector<uint8_t> before(sizeof(PlugStruct));
    std::memcpy(before.data(), s.instance, before.size());
    WriteParams params;
    std::memset(&params, 0x5A, sizeof params);
    EXPECT_EQ(s.Begin(desc, &params), 0);
    EXPECT_EQ(s.instance->status, StatusUnsupportedFormat);
    s.instance->status = StatusNone;
    EXPECT_EQ(std::memcmp(before.data(), s.instance, before.size()), 0) << "instance changed";
    s.instance->status = StatusUnsupportedFormat;
    WriteParams untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    EXPECT_EQ(std::memcmp(&params, &untouched, sizeof params), 0) << "params changed";
    EXPECT_EQ(s.Table().GetStatus(s.instance), StatusUnsupportedFormat);
    EXPECT_TRUE(s.stream.calls.empty());
}

TEST_F(WriteSetupTest, InputDepthsOtherThan8And24AreRefused)
{
    const WriteOptions options = Tagged(8, 1, 1, 1);
    for (int32_t bpp : {16, 32, 0, 1, 4, -8}) {
        SCOPED_TRACE(bpp);
        WriteSession s;
        // Configured by an earlier call, which the refusal must leave alone.
        const WriteOptions earlier = Tagged(16, 0, 0, 1);
        ASSERT_EQ(s.Begin(MakeDesc(24, 3, 2, 0, 0, &earlier)), 1);
        s.SetDpi(300, 301);
        ExpectRefused(s, MakeDesc(bpp, 10, 5, 1, 256, &options));
    }
}

struct WidthCase {
    const char *name;
    Request request;
    int32_t width;
    bool accepted;
    int32_t stride;
};

// The work buffer of 3 x stride bytes must be representable; up to there the stride is exact,
// even where bits per pixel x width no longer fits in 32 bits.
const WidthCase kWidths[] = {
    {"1-bit widest", {8, 1, 2, Opt::Tagged, 1}, INT32_MAX, true, 268435456},
    {"4-bit widest", {8, 1, 16, Opt::Tagged, 4}, 1431655760, true, 715827880},
    {"4-bit too wide", {8, 1, 16, Opt::Tagged, 4}, 1431655761, false, 0},
    {"8-bit widest", {8, 0, 0, Opt::None}, 715827880, true, 715827880},
    {"8-bit too wide", {8, 0, 0, Opt::None}, 715827881, false, 0},
    {"16-bit widest", {24, 0, 0, Opt::Tagged, 16, 0, 0, 1}, 357913940, true, 715827880},
    {"16-bit too wide", {24, 0, 0, Opt::Tagged, 16, 0, 0, 1}, 357913941, false, 0},
    {"24-bit bits wrap 32", {24, 0, 0, Opt::None}, 178956971, true, 536870916},
    {"24-bit widest", {24, 0, 0, Opt::None}, 238609293, true, 715827880},
    {"24-bit too wide", {24, 0, 0, Opt::None}, 238609294, false, 0},
    {"32-bit bits wrap 32", {24, 0, 0, Opt::Tagged, 32}, 134217728, true, 536870912},
    {"32-bit widest", {24, 0, 0, Opt::Tagged, 32}, 178956970, true, 715827880},
    {"32-bit too wide", {24, 0, 0, Opt::Tagged, 32}, 178956971, false, 0},
    {"RLE8 width 0", {8, 1, 256, Opt::Tagged, 8, 1}, 0, false, 0},
    {"RLE4 width -1", {8, 1, 16, Opt::Tagged, 4, 1}, -1, false, 0},
    {"24-bit width -2^31", {24, 0, 0, Opt::None}, INT32_MIN, false, 0},
    {"1-bit width 0", {8, 1, 2, Opt::Tagged, 1}, 0, false, 0},
};

TEST_F(WriteSetupTest, WidthLimits)
{
    for (const WidthCase &c : kWidths) {
        SCOPED_TRACE(c.name);
        WriteSession s;
        const std::optional<WriteOptions> options = OptionsOf(c.request);
        const WriteDesc desc = MakeDesc(c.request.bpp, c.width, 1, c.request.hasPalette, c.request.paletteCount,
                                        options ? &*options : nullptr);
        if (!c.accepted) {
            ExpectRefused(s, desc);
            continue;
        }
        WriteParams params{};
        ASSERT_EQ(s.Begin(desc, &params), 1);
        EXPECT_EQ(s.instance->stride, c.stride);
        EXPECT_EQ(params.stride, c.stride);
    }
}

// Every BeginWrite takes its row order and compression from its own request alone: a top-down
// file asked for earlier on the instance leaves no trace in the header of the next one.
TEST_F(WriteSetupTest, EachBeginWriteTakesItsOwnRowOrderAndCompression)
{
    const WriteOptions topDown8 = Tagged(8, 0, 1), topDown24 = Tagged(24, 0, 1), rle8 = Tagged(8, 1),
                       untaggedRle8 = Untagged(8, 1, 1), rle4 = Tagged(4, 1);
    struct Case {
        const char *name;
        WriteDesc first, second;
        int32_t topDown, compression, fileBpp;
    };
    const Case cases[] = {
        {"top-down, then no options", MakeDesc(24, 4, 4, 0, 0, &topDown24), MakeDesc(24, 4, 4), 0, BI_RGB, 24},
        {"top-down, then RLE8", MakeDesc(8, 4, 4, 1, 256, &topDown8), MakeDesc(8, 4, 4, 1, 256, &rle8), 0, BI_RLE8, 8},
        {"top-down, then RLE4 for 16 entries", MakeDesc(24, 4, 4, 0, 0, &topDown24), MakeDesc(8, 4, 4, 1, 16, &rle4), 0,
         BI_RLE4, 4},
        {"top-down, then RLE8 behind another tag", MakeDesc(8, 4, 4, 1, 256, &topDown8),
         MakeDesc(8, 4, 4, 1, 256, &untaggedRle8), 0, BI_RLE8, 8},
        {"RLE8, then top-down", MakeDesc(8, 4, 4, 1, 256, &rle8), MakeDesc(8, 4, 4, 1, 256, &topDown8), 1, BI_RGB, 8},
        {"RLE8, then 24-bit", MakeDesc(8, 4, 4, 1, 256, &rle8), MakeDesc(24, 4, 4), 0, BI_RGB, 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteSession s;
        ASSERT_EQ(s.Begin(c.first), 1);
        ASSERT_EQ(s.Begin(c.second), 1);
        EXPECT_EQ(s.instance->topDown, c.topDown);
        EXPECT_EQ(s.instance->compression, c.compression);
        EXPECT_EQ(s.instance->fileBpp, c.fileBpp);
        ASSERT_EQ(s.Header(), 1);
        EXPECT_EQ(static_cast<int32_t>(GetLe32(s.stream.data, kBiHeight)), c.topDown ? -4 : 4);
    }
}

// Each 16-bit decision sets the fields it uses; the others keep what an earlier call left.
TEST_F(WriteSetupTest, PackingFieldsNotDecidedKeepEarlierValues)
{
    WriteSession s;
    const WriteOptions l565 = Tagged(16, 0, 0, 1), l555 = Tagged(16), l444 = Tagged(16, 0, 0, 2), d32 = Tagged(32);
    ASSERT_EQ(s.Begin(MakeDesc(24, 4, 4, 0, 0, &l565)), 1);
    EXPECT_TRUE(SameMasks(s.instance->masks, k565));
    ASSERT_EQ(s.Begin(MakeDesc(24, 4, 4, 0, 0, &l555)), 1);
    EXPECT_TRUE(SameMasks(s.instance->masks, (MaskFields{0xF800, 0x07E0, 0x001F, 3, 3, 3, 10, 5, 0})));
    ASSERT_EQ(s.Begin(MakeDesc(8, 4, 4)), 1);
    ASSERT_EQ(s.Begin(MakeDesc(24, 4, 4, 0, 0, &d32)), 1);
    EXPECT_TRUE(SameMasks(s.instance->masks, (MaskFields{0xF800, 0x07E0, 0x001F, 3, 3, 3, 10, 5, 0})));
    ASSERT_EQ(s.Begin(MakeDesc(24, 4, 4, 0, 0, &l444)), 1);
    EXPECT_TRUE(SameMasks(s.instance->masks, k444));
}

} // namespace
