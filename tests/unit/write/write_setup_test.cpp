// BeginWrite: the file layout chosen from the host's description and options, the records it
// fills, and what it refuses.
#include <climits>
#include <cstring>
#include <optional>

#include "bmp/bitmap_file.h"
#include "mask_fields_check.h"
#include "write_decisions.h"
#include "write_session.h"

namespace {

// Exercises BeginWrite through a WriteSession and compares what it left in the instance, in the
// ImageInfo and in the host's WriteParams with expected values. The table-driven tests build a
// fresh session for each row, so cases cannot influence one another; the tests about leftovers
// make several Begin calls on one session on purpose. Refusals from the depth and width tests both
// go through ExpectRefused, which compares byte snapshots taken around the call. Options stay in
// named locals beside the descriptions built from them, because a description refers to its
// options by pointer.
class WriteSetupTest : public PluginTest {};

using writedecisions::Decision;
using writedecisions::k444;
using writedecisions::k565;
using writedecisions::Opt;
using writedecisions::OptionsOf;
using writedecisions::Request;

TEST_F(WriteSetupTest, DecisionTable)
{
    for (const Decision &c : writedecisions::kDecisions) {
        SCOPED_TRACE(c.name);
        WriteSession s;
        const std::optional<WriteOptions> options = OptionsOf(c.request);
        const WriteDesc desc = writedecisions::DescOf(c.request, 7, options);
        WriteParams params;
        // The 0x5A fill makes an unwritten field visible: host0 must still hold the pattern
        // afterwards, while the seven fields after it must have been replaced.
        std::memset(&params, 0x5A, sizeof params);
        ASSERT_EQ(s.Begin(desc, &params), 1);
        const PlugStruct &w = *s.instance;
        EXPECT_EQ(w.fileBpp, c.layout.depth);
        EXPECT_EQ(w.compression, c.layout.compression);
        EXPECT_EQ(w.stride, c.stride);
        EXPECT_EQ(w.topDown, c.layout.topDown);
        EXPECT_TRUE(SameMasks(w.masks, c.packing));
        EXPECT_EQ(w.status, StatusNone);
        EXPECT_EQ(params.host0, 0x5A5A5A5A);
        // Gathered in one array so that a single memcmp covers them: host4, host8 and host12
        // become 0, host16 1, host20 2, host24 1, and the last is the stride of the table row.
        const int32_t rest[7] = {params.host4,  params.host8,  params.host12, params.host16,
                                 params.host20, params.host24, params.stride};
        const int32_t expected[7] = {0, 0, 0, 1, 2, 1, c.stride};
        EXPECT_EQ(std::memcmp(rest, expected, sizeof rest), 0);
        // BeginWrite only decides and records; the first bytes must not reach the stream before
        // the header is written.
        EXPECT_TRUE(s.stream.calls.empty());
    }
}

// The description lands in the ImageInfo field by field and as one block from paletteCount to
// the end of the palette, whatever hasPalette says; the resolution starts at 72 even when the
// host set it before.
TEST_F(WriteSetupTest, DescriptionIsCopiedAndResolutionReset)
{
    WriteSession s;
    // Values other than 72, and different from each other, so that the reset of both axes can be
    // seen.
    s.SetDpi(300, 150);
    ImageInfo &info = s.instance->info;
    // These three marks are not overridden in the expected copy below, so BeginWrite must leave
    // them alone.
    info.host4[2] = 0x1111;
    info.host1076 = 0x2222;
    info.isCompressed = 0x3333;
    // A palette flag of 0 and a count of -7 show that neither is used to limit the copy: the count
    // arrives unchanged and the whole palette is still taken over.
    WriteDesc desc = MakeDesc(8, 21, 13, 0, -7);
    // Nothing in the expected ImageInfo carries this value, so the comparison fails if it lands
    // there.
    desc.host0[0] = 0x0BAD;
    desc.colorType = 0x123;
    desc.host28 = 0x44556677;
    desc.host1064 = 0x0A0B0C0D;

    // Taken after the marks are set and before Begin, so the fields assigned below are the only
    // ones allowed to differ when the whole struct is compared.
    ImageInfo expected = info;
    expected.colorType = 0x123;
    expected.bitsPerPixel = 8;
    // The two values cross over: host1064 of the description goes to host28 here, and host28 of
    // the description goes to host40. Distinct values keep a mix-up from passing.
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
    // The snapshot comparison can only hold if status was StatusNone when the snapshot was taken,
    // so callers must pass a session in that state. The refusal's status is put back afterwards
    // for GetStatus to report.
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
    // 16 and 32 are valid depths for the file, yet not for the rows the host supplies; zero and a
    // negative depth are refused as well.
    for (int32_t bpp : {16, 32, 0, 1, 4, -8}) {
        SCOPED_TRACE(bpp);
        WriteSession s;
        // Configured by an earlier call, which the refusal must leave alone.
        const WriteOptions earlier = Tagged(16, 0, 0, 1);
        ASSERT_EQ(s.Begin(MakeDesc(24, 3, 2, 0, 0, &earlier)), 1);
        // A successful Begin sets both resolutions to 72, so a refusal that reset them too early
        // would show up against 300 and 301.
        s.SetDpi(300, 301);
        ExpectRefused(s, MakeDesc(bpp, 10, 5, 1, 256, &options));
    }
}

// The request supplies depth, palette and options, while width is given separately. The stride is
// compared only for accepted rows; refused ones carry 0 as a filler.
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
        // For 24-bit, width 238609293 needs 715827879 bytes, padded to 715827880, and three times
        // that is 2147483640, which still fits in int32_t. One pixel more pads to 715827884, and
        // three times that is 2147483652, which does not.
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
    // The three expected values describe the state after the second call only.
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
        // A negative height in a BMP header marks a top-down file, so the stored field is read
        // back as signed: every case is 4 rows high and gives -4 or 4.
        EXPECT_EQ(static_cast<int32_t>(GetLe32(s.stream.data, kBiHeight)), c.topDown ? -4 : 4);
    }
}

// Each 16-bit decision sets the fields it uses; the others keep what an earlier call left.
TEST_F(WriteSetupTest, PackingFieldsNotDecidedKeepEarlierValues)
{
    // One session serves all the calls, since the subject is what remains from one to the next.
    WriteSession s;
    const WriteOptions l565 = Tagged(16, 0, 0, 1), l555 = Tagged(16), l444 = Tagged(16, 0, 0, 2), d32 = Tagged(32);
    ASSERT_EQ(s.Begin(MakeDesc(24, 4, 4, 0, 0, &l565)), 1);
    EXPECT_TRUE(SameMasks(s.instance->masks, k565));
    ASSERT_EQ(s.Begin(MakeDesc(24, 4, 4, 0, 0, &l555)), 1);
    // The three masks are still those of the 565 call; the 555 call replaced only the other six
    // values, dropping 3 bits per channel and placing the channels at bits 10, 5 and 0.
    EXPECT_TRUE(SameMasks(s.instance->masks, (MaskFields{0xF800, 0x07E0, 0x001F, 3, 3, 3, 10, 5, 0})));
    // Neither the 8-bit nor the 32-bit request uses the packing fields, so the mixture from the
    // 555 call must survive both.
    ASSERT_EQ(s.Begin(MakeDesc(8, 4, 4)), 1);
    ASSERT_EQ(s.Begin(MakeDesc(24, 4, 4, 0, 0, &d32)), 1);
    EXPECT_TRUE(SameMasks(s.instance->masks, (MaskFields{0xF800, 0x07E0, 0x001F, 3, 3, 3, 10, 5, 0})));
    ASSERT_EQ(s.Begin(MakeDesc(24, 4, 4, 0, 0, &l444)), 1);
    EXPECT_TRUE(SameMasks(s.instance->masks, k444));
}

} // namespace
