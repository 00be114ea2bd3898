// ReadHeader: header kinds, depths and compressions, palette and masks,
// resolution, refusals, the row work buffer and the copy of the image record to the host.
#include <climits>
#include <cstring>

#include "bmp/bitmap_file.h"
#include "mask_fields_check.h"
#include "read/header_reader.h"
#include "read_session.h"

namespace {

using fakeheap::AllocCall;
using fakeheap::FreeCall;
using fakeheap::HeapCall;
using fakeheap::HeapOp;
using fakeheap::LockCall;
using fakeheap::UnlockCall;
using readtest::Reader;

class HeaderReaderTest : public PluginTest {
protected:
    // Reports what the platform found so far and starts a fresh log, so that the next block
    // allocated is block 1 again.
    static void FreshHeapLog()
    {
        for (const std::string &problem : fakeheap::Problems())
            ADD_FAILURE() << "platform: " << problem;
        fakeheap::Reset();
    }

    static std::vector<HeapCall> HeapCallsSince(size_t from)
    {
        const std::vector<HeapCall> all = fakeheap::Calls();
        return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
    }
};

// Every header kind makes its own calls on the stream, all Seeks counting from the start.
TEST_F(HeaderReaderTest, StreamCallsFollowTheHeaderKind)
{
    auto withPixels = [](BmpRecipe recipe) {
        recipe.pixels.assign(64, 0x11);
        return recipe;
    };
    auto core = [&](uint16_t bitCount) {
        BmpRecipe recipe = withPixels(Uncompressed(bitCount, 2, 1));
        recipe.headerSize = 12;
        if (bitCount <= 8)
            recipe.palette = TestPalette(1 << bitCount, 3);
        return recipe;
    };
    auto longer = [&](uint32_t headerSize, uint16_t bitCount, uint32_t compression) {
        BmpRecipe recipe = withPixels(Uncompressed(bitCount, 2, 1));
        recipe.headerSize = headerSize;
        recipe.compression = compression;
        if (compression == BI_BITFIELDS)
            recipe.masks = {0xF800, 0x07E0, 0x001F};
        return recipe;
    };
    // The Seek to the palette, one Read of 3 bytes per entry, the Seek to the pixel data.
    auto corePalette = [](int entries) {
        std::vector<StreamCall> calls = {SeekCall(26, 0, 26)};
        calls.insert(calls.end(), static_cast<size_t>(entries), ReadCall(3, 3));
        const int32_t offBits = 26 + 3 * entries;
        calls.push_back(SeekCall(offBits, 0, offBits));
        return calls;
    };
    struct Case {
        const char *name;
        BmpRecipe recipe;
        std::vector<StreamCall> afterHeader;
    };
    const Case cases[] = {
        {"core 1-bit", core(1), corePalette(2)},
        {"core 8-bit", core(8), corePalette(256)},
        {"core 24-bit", core(24), {SeekCall(26, 0, 26)}},
        {"info 8-bit", longer(40, 8, BI_RGB), {SeekCall(54, 0, 54), ReadCall(1024, 1024), SeekCall(1078, 0, 1078)}},
        {"124-byte 4-bit", longer(124, 4, BI_RGB), {SeekCall(138, 0, 138), ReadCall(64, 64), SeekCall(202, 0, 202)}},
        {"108-byte 1-bit RLE8",
         longer(108, 1, BI_RLE8),
         {SeekCall(122, 0, 122), ReadCall(8, 8), SeekCall(130, 0, 130)}},
        {"info 16-bit bit fields", longer(40, 16, BI_BITFIELDS), {ReadCall(12, 12), SeekCall(66, 0, 66)}},
        {"108-byte 32-bit bit fields", longer(108, 32, BI_BITFIELDS), {ReadCall(12, 12), SeekCall(122, 0, 122)}},
        {"info 16-bit default masks", longer(40, 16, BI_RGB), {SeekCall(54, 0, 54)}},
        {"info 24-bit", longer(40, 24, BI_RGB), {SeekCall(54, 0, 54)}},
    };
    for (const Case &c : cases) {
        std::vector<StreamCall> expected = {SeekCall(0, 0, 0), ReadCall(14, 14), ReadCall(40, 40)};
        expected.insert(expected.end(), c.afterHeader.begin(), c.afterHeader.end());
        Reader reader(BuildBmp(c.recipe));
        ASSERT_EQ(reader.ReadHeader(), 1) << c.name;
        EXPECT_EQ(reader.stream.calls, expected) << c.name << "\n" << Describe(reader.stream.calls);
    }
}

// Core headers store 3-byte entries from offset 26, info headers 4-byte entries at 14 + biSize,
// all 2^depth of them whatever biClrUsed says.
TEST_F(HeaderReaderTest, PaletteFollowsTheHeader)
{
    struct Case {
        uint32_t headerSize;
        uint16_t bitCount;
    };
    for (const Case c :
         {Case{12, 1}, Case{12, 4}, Case{12, 8}, Case{40, 1}, Case{40, 4}, Case{40, 8}, Case{108, 8}, Case{124, 4}}) {
        const int entries = 1 << c.bitCount;
        const int entrySize = c.headerSize == 12 ? 3 : 4;
        BmpRecipe recipe = Uncompressed(c.bitCount, 4, 1, std::vector<uint8_t>(4, 0));
        recipe.headerSize = c.headerSize;
        recipe.clrUsed = 2;
        recipe.palette.clear();
        for (int i = 0; i < entries * entrySize; ++i)
            recipe.palette.push_back(static_cast<uint8_t>(0x80 + i * 7));
        Reader reader(BuildBmp(recipe));
        ASSERT_EQ(reader.ReadHeader(), 1) << c.headerSize << "/" << c.bitCount;
        EXPECT_EQ(reader.info.hasPalette, 1);
        EXPECT_EQ(reader.info.paletteCount, c.headerSize == 12 ? entries : 2) << c.headerSize << "/" << c.bitCount;
        const auto *palette = reinterpret_cast<const uint8_t *>(reader.info.palette);
        for (int i = 0; i < 256; ++i) {
            for (int k = 0; k < 4; ++k) {
                const uint8_t expected =
                    i < entries && k < entrySize ? recipe.palette[static_cast<size_t>(i * entrySize + k)] : 0;
                ASSERT_EQ(palette[4 * i + k], expected)
                    << "header " << c.headerSize << ", depth " << c.bitCount << ", entry " << i << " byte " << k;
            }
        }
        if (c.headerSize == 12) {
            EXPECT_EQ(reader.instance->xDpi, 72);
            EXPECT_EQ(reader.instance->yDpi, 72);
            EXPECT_EQ(reader.instance->compression, 0);
            EXPECT_EQ(reader.instance->topDown, 0);
        }
    }
}

// The three masks lie at file offset 54 in every header generation; BI_RGB files take the
// defaults without reading.
TEST_F(HeaderReaderTest, MasksComeFromOffset54OrTheDefaults)
{
    const MaskFields rgb565 = {0xF800, 0x07E0, 0x001F, 11, 5, 0, 3, 2, 3};
    const MaskFields tenBits = {0x3FF00000, 0x000FFC00, 0x000003FF, 20, 10, 0, -2, -2, -2};
    const MaskFields default16 = {0x7C00, 0x03E0, 0x001F, 10, 5, 0, 3, 3, 3};
    const MaskFields default32 = {0xFF0000, 0xFF00, 0xFF, 16, 8, 0, 0, 0, 0};
    struct Case {
        uint32_t headerSize;
        uint16_t bitCount;
        uint32_t compression;
        MaskFields expected;
    };
    for (const Case &c :
         {Case{40, 16, BI_BITFIELDS, rgb565}, Case{108, 16, BI_BITFIELDS, rgb565}, Case{124, 32, BI_BITFIELDS, tenBits},
          Case{40, 32, BI_BITFIELDS, tenBits}, Case{40, 16, BI_RGB, default16}, Case{124, 32, BI_RGB, default32}}) {
        BmpRecipe recipe = Uncompressed(c.bitCount, 1, 1, std::vector<uint8_t>(4, 0));
        recipe.headerSize = c.headerSize;
        recipe.compression = c.compression;
        // BI_RGB files carry other values there, which must not be taken.
        recipe.masks = c.compression == BI_BITFIELDS
                           ? std::vector<uint32_t>{c.expected.redMask, c.expected.greenMask, c.expected.blueMask}
                           : std::vector<uint32_t>{0x1, 0x2, 0x4};
        Reader reader(BuildBmp(recipe));
        ASSERT_EQ(reader.ReadHeader(), 1);
        EXPECT_TRUE(SameMasks(reader.instance->masks, c.expected))
            << c.headerSize << "/" << c.bitCount << "/" << c.compression << ": " << Show(reader.instance->masks);
        EXPECT_EQ(reader.info.hasPalette, 0);
    }
}

// A biSize from 13 to 39 is an info header: the 40 bytes read run into what follows the stated
// header, which is where the palette is sought.
TEST_F(HeaderReaderTest, ShortInfoHeaderTakesItsFieldsFromTheBytesThatFollow)
{
    for (uint32_t headerSize : {13u, 20u, 39u}) {
        BmpRecipe recipe = Uncompressed(8, 2, 1, std::vector<uint8_t>(4, 7));
        recipe.headerSize = headerSize;
        std::vector<uint8_t> file = BuildBmp(recipe);
        PutLe16(file, 28, 8);    // biBitCount
        PutLe32(file, 30, 0);    // biCompression
        PutLe32(file, 38, 3937); // biXPelsPerMeter
        PutLe32(file, 42, 7874); // biYPelsPerMeter
        PutLe32(file, 46, 5);    // biClrUsed
        Reader reader(file);
        ASSERT_EQ(reader.ReadHeader(), 1) << headerSize;
        EXPECT_EQ(reader.instance->xDpi, 100) << headerSize;
        EXPECT_EQ(reader.instance->yDpi, 200) << headerSize;
        EXPECT_EQ(reader.info.paletteCount, 5) << headerSize;
        const int32_t paletteAt = 14 + static_cast<int32_t>(headerSize);
        EXPECT_EQ(reader.stream.calls.at(3), SeekCall(paletteAt, 0, paletteAt)) << headerSize;
        EXPECT_EQ(std::memcmp(reader.info.palette, file.data() + paletteAt, 1024), 0) << headerSize;
    }
}

// Pixel data or a palette at 2^31 or beyond cannot be reached by a 32-bit Seek, and streams
// differ in what a Seek to the negative value does: such files are refused before any Seek
// but the first. Offsets up to 2^31 - 1 are kept, however far past the file's end. Pixel data
// lies behind the headers and the palette, so a palette that ends beyond 2^31 - 1, or a header
// of that size, puts it out of reach too.
TEST_F(HeaderReaderTest, OffsetsBeyondTheSeekRange)
{
    struct Case {
        const char *name;
        uint16_t bitCount;
        uint32_t headerSize;
        uint32_t offBits;
        bool accepted;
    };
    const Case cases[] = {
        {"pixel data at 2^31", 24, 40, 0x80000000u, false},
        {"pixel data at 2^32 - 1", 8, 40, 0xFFFFFFFFu, false},
        {"pixel data at 2^31 - 1", 8, 40, 0x7FFFFFFFu, true},
        {"palette at 2^31", 8, 0x7FFFFFF2u, 1078, false},
        {"palette at 2^32 + 13 (13 in 32 bits)", 4, 0xFFFFFFFFu, 118, false},
        {"palette at 2^31 - 1, ending beyond", 1, 0x7FFFFFF1u, 62, false},
        {"palette at 2^31 - 9, ending at 2^31 - 1", 1, 0x7FFFFFE9u, 0x7FFFFFFFu, true},
        {"pixel data inside a header of 2^32 - 1 bytes", 32, 0xFFFFFFFFu, 54, false},
        {"pixel data behind a header of 2^31 - 15 bytes", 32, 0x7FFFFFF1u, 0x7FFFFFFFu, true},
    };
    for (const Case &c : cases) {
        BmpRecipe recipe = Uncompressed(c.bitCount, 2, 1);
        std::vector<uint8_t> file = BuildBmp(recipe);
        PutLe32(file, 10, c.offBits);
        PutLe32(file, 14, c.headerSize);
        Reader reader(file);
        std::vector<StreamCall> seeks;
        if (!c.accepted) {
            EXPECT_EQ(reader.ReadHeader(), 0) << c.name;
            EXPECT_EQ(Table(reader.instance).GetStatus(reader.instance), StatusUnsupportedFormat) << c.name;
            EXPECT_EQ(reader.stream.calls,
                      (std::vector<StreamCall>{SeekCall(0, 0, 0), ReadCall(14, 14), ReadCall(40, 40)}))
                << c.name << "\n"
                << Describe(reader.stream.calls);
            continue;
        }
        EXPECT_EQ(reader.ReadHeader(), 1) << c.name;
        for (const StreamCall &call : reader.stream.calls)
            if (call.op == StreamOp::Seek)
                seeks.push_back(call);
        EXPECT_EQ(seeks.back(), SeekCall(static_cast<int32_t>(c.offBits), 0, static_cast<int32_t>(c.offBits)))
            << c.name;
        if (c.bitCount <= 8)
            EXPECT_EQ(seeks.at(1).arg, static_cast<int32_t>(14 + c.headerSize)) << c.name;
    }
}

// A bfOffBits that lies inside what the file declares ahead of its pixels (the file header,
// biSize bytes of header, the masks behind a 40-byte header, the palette entries in use) is
// where no pixel can be: the pixel data is taken to start right after all of that. The rows
// are those of the same file with its offset right.
TEST_F(HeaderReaderTest, PixelOffsetInsideTheHeadersStartsBehindThem)
{
    auto withClrUsed = [](BmpRecipe recipe, uint32_t entries) {
        recipe.clrUsed = entries;
        recipe.palette = TestPalette(static_cast<int>(entries));
        return recipe;
    };
    auto withHeader = [](BmpRecipe recipe, uint32_t headerSize, uint32_t compression = BI_RGB) {
        recipe.headerSize = headerSize;
        recipe.compression = compression;
        if (compression == BI_BITFIELDS)
            recipe.masks = {0xF800, 0x07E0, 0x001F};
        if (headerSize == 12)
            recipe.palette = TestPalette(1 << recipe.bitCount, 3);
        return recipe;
    };
    const std::vector<uint8_t> pixels(64, 0x5C);
    struct Case {
        const char *name;
        BmpRecipe recipe;
        uint32_t offBits;
        int32_t dataAt; // where the pixel data is sought
    };
    const Case cases[] = {
        {"24-bit at offset 0", Uncompressed(24, 3, 2, pixels), 0, 54},
        {"24-bit at offset 53", Uncompressed(24, 3, 2, pixels), 53, 54},
        {"8-bit of 252 entries at 54", withClrUsed(Uncompressed(8, 3, 2, pixels), 252), 54, 1062},
        {"8-bit of 252 entries at 1061", withClrUsed(Uncompressed(8, 3, 2, pixels), 252), 1061, 1062},
        {"4-bit of 3 entries at 60", withClrUsed(Uncompressed(4, 3, 2, pixels), 3), 60, 66},
        {"4-bit of 3 entries at 66, inside the 16 entries read", withClrUsed(Uncompressed(4, 3, 2, pixels), 3), 66, 66},
        {"4-bit core header at 20", withHeader(Uncompressed(4, 3, 2, pixels), 12), 20, 74},
        {"16-bit masks behind a 40-byte header at 54", withHeader(Uncompressed(16, 3, 2, pixels), 40, BI_BITFIELDS), 54,
         66},
        {"16-bit masks inside a 108-byte header at 66", withHeader(Uncompressed(16, 3, 2, pixels), 108, BI_BITFIELDS),
         66, 122},
        {"16-bit without masks at 54", Uncompressed(16, 3, 2, pixels), 54, 54},
        {"32-bit at 10", Uncompressed(32, 3, 2, pixels), 10, 54},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> right = BuildBmp(c.recipe);
        ASSERT_EQ(GetLe32(right, 10), static_cast<uint32_t>(c.dataAt));
        std::vector<uint8_t> file = right;
        PutLe32(file, 10, c.offBits);
        Reader reader(file);
        ASSERT_EQ(reader.ReadHeader(), 1);
        EXPECT_EQ(reader.stream.calls.back(), SeekCall(c.dataAt, 0, c.dataAt)) << Describe(reader.stream.calls);
        Reader expected(right);
        ASSERT_EQ(expected.ReadHeader(), 1);
        EXPECT_EQ(reader.stream.calls, expected.stream.calls);
        const uint32_t pitch = static_cast<uint32_t>(3 * expected.info.bitsPerPixel / 8);
        EXPECT_EQ(reader.Rows(2, pitch), expected.Rows(2, pitch));
    }
}

// A palette the header only implies (a core header's, or a biClrUsed of 0 or beyond 2^depth)
// may be shorter in the file than 2^depth entries, as bfOffBits tells: the pixel data is taken
// from bfOffBits once that lies behind the headers, and the rows are those of the same pixels
// behind a whole palette. The palette is still read whole.
TEST_F(HeaderReaderTest, ImpliedPaletteLeavesThePixelOffsetAsStored)
{
    const std::vector<uint8_t> pixels = {1, 2, 3, 0, 4, 5, 6, 0};
    auto shortPalette = [&](uint16_t bitCount, uint32_t headerSize, int entries, uint32_t clrUsed) {
        BmpRecipe recipe = Uncompressed(bitCount, 3, 2, pixels);
        recipe.headerSize = headerSize;
        recipe.clrUsed = clrUsed;
        recipe.palette = TestPalette(entries, headerSize == 12 ? 3 : 4);
        return recipe;
    };
    struct Case {
        const char *name;
        BmpRecipe recipe;
        int32_t dataAt;
    };
    const Case cases[] = {
        {"8-bit core header of 252 entries", shortPalette(8, 12, 252, 0), 782},
        {"8-bit, biClrUsed 0, 53 entries", shortPalette(8, 40, 53, 0), 266},
        {"8-bit, biClrUsed 0xFF000006, 6 entries", shortPalette(8, 40, 6, 0xFF000006), 78},
        {"8-bit, biClrUsed 0xFFFFFFFF, 6 entries", shortPalette(8, 40, 6, 0xFFFFFFFF), 78},
        {"8-bit, biClrUsed 0x0FFFFFC0, 6 entries", shortPalette(8, 40, 6, 0x0FFFFFC0), 78},
        {"8-bit, biClrUsed -1024, 6 entries", shortPalette(8, 40, 6, 0xFFFFFC00), 78},
        {"4-bit core header, offset inside the implied palette", shortPalette(4, 12, 1, 0), 29},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = BuildBmp(c.recipe);
        ASSERT_EQ(GetLe32(file, 10), static_cast<uint32_t>(c.dataAt));
        Reader reader(file);
        ASSERT_EQ(reader.ReadHeader(), 1);
        EXPECT_EQ(reader.stream.calls.back(), SeekCall(c.dataAt, 0, c.dataAt)) << Describe(reader.stream.calls);
        EXPECT_EQ(reader.info.paletteCount, 1 << c.recipe.bitCount);
        BmpRecipe whole = c.recipe;
        whole.clrUsed = 0;
        whole.palette = TestPalette(1 << c.recipe.bitCount, c.recipe.headerSize == 12 ? 3 : 4);
        Reader expected(BuildBmp(whole));
        ASSERT_EQ(expected.ReadHeader(), 1);
        EXPECT_EQ(reader.Rows(2, 4), expected.Rows(2, 4));
    }
}

// A Seek that fails, or lands anywhere but where it was sent (to 0, to the palette, to the
// pixel data), fails the header: result 0, StatusUnspecified recorded over an earlier code, no
// stream call after it, no row buffer, nothing copied to the host, and no rows afterwards.
TEST_F(HeaderReaderTest, FailedSeekFailsTheHeader)
{
    BmpRecipe masked = Uncompressed(16, 3, 2, std::vector<uint8_t>(16, 0x21));
    masked.compression = BI_BITFIELDS;
    masked.masks = {0xF800, 0x07E0, 0x001F};
    struct Case {
        const char *name;
        BmpRecipe recipe;
        int nth; // counting the Seeks after the probe's
        int32_t result;
    };
    const Case cases[] = {
        {"4-bit, Seek to 0 fails", Uncompressed(4, 3, 2, std::vector<uint8_t>(8, 0x12)), 1, -1},
        {"4-bit, Seek to 0 lands at 14", Uncompressed(4, 3, 2, std::vector<uint8_t>(8, 0x12)), 1, 14},
        {"4-bit, Seek to the palette fails", Uncompressed(4, 3, 2, std::vector<uint8_t>(8, 0x12)), 2, -1},
        {"4-bit, Seek to the palette lands at 0", Uncompressed(4, 3, 2, std::vector<uint8_t>(8, 0x12)), 2, 0},
        {"4-bit, Seek to the pixel data fails", Uncompressed(4, 3, 2, std::vector<uint8_t>(8, 0x12)), 3, -82},
        {"4-bit, Seek to the pixel data lands at 119", Uncompressed(4, 3, 2, std::vector<uint8_t>(8, 0x12)), 3, 119},
        {"24-bit, Seek to the pixel data fails", Uncompressed(24, 3, 2, std::vector<uint8_t>(24, 0x34)), 2, -1},
        {"16-bit bit fields, Seek to the pixel data lands at 0", masked, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FreshHeapLog();
        Reader reader(BuildBmp(c.recipe));
        reader.instance->status = StatusUnsupportedFormat;
        reader.stream.CutSeek(reader.stream.seeks + c.nth, c.result);
        std::vector<uint8_t> host(sizeof(ImageInfo), 0x5A);
        PutLe32(host, 0, sizeof(ImageInfo));
        const std::vector<uint8_t> untouched = host;
        reader.stream.calls.clear();
        const size_t heapBefore = fakeheap::Calls().size();
        EXPECT_EQ(Table(reader.instance).ReadHeader(reader.instance, reinterpret_cast<ImageInfo *>(host.data())), 0);
        EXPECT_EQ(reader.instance->status, StatusUnspecified);
        EXPECT_EQ(reader.stream.calls.back().op, StreamOp::Seek) << Describe(reader.stream.calls);
        EXPECT_EQ(reader.stream.calls.back().result, c.result);
        EXPECT_EQ(reader.stream.CountOf(StreamOp::Seek), c.nth);
        EXPECT_TRUE(HeapCallsSince(heapBefore).empty()) << fakeheap::Describe(HeapCallsSince(heapBefore));
        EXPECT_EQ(host, untouched);
        std::vector<uint8_t> rows(64, 0xCC);
        uint8_t *first = rows.data();
        reader.stream.calls.clear();
        EXPECT_EQ(Table(reader.instance).ReadRows(reader.instance, 2, &first, 9), 0u);
        EXPECT_EQ(rows, std::vector<uint8_t>(64, 0xCC));
        EXPECT_TRUE(reader.stream.calls.empty());
    }
}

// Every pair of depth and compression code: what is accepted, how it is described to the host,
// and which files get a row work buffer.
TEST_F(HeaderReaderTest, DepthsAndCompressionCodes)
{
    const int32_t width = 3;
    for (uint16_t depth : {1, 4, 8, 16, 24, 32}) {
        for (uint32_t compression : {0u, 1u, 2u, 3u, 4u, 5u, 0xFFFFFFFFu}) {
            const bool masked = depth == 16 || depth == 32;
            // Bit fields belong to 16- and 32-bit pixels, RLE to indices (and 24 bits); a 24-bit
            // file marked with bit fields reads as uncompressed rows.
            const bool accepted = compression <= 3 && !(masked && (compression == 1 || compression == 2)) &&
                                  !(depth <= 8 && compression == 3);
            const std::string name = std::to_string(depth) + "-bit, compression " + std::to_string(compression);
            FreshHeapLog();
            BmpRecipe recipe = Uncompressed(depth, width, 2, std::vector<uint8_t>(64, 0x21));
            recipe.compression = compression;
            if (masked && compression == BI_BITFIELDS)
                recipe.masks = {0xF800, 0x07E0, 0x001F};
            Reader reader(BuildBmp(recipe));
            std::vector<uint8_t> host(sizeof(ImageInfo), 0x5A);
            PutLe32(host, 0, sizeof(ImageInfo));
            const std::vector<uint8_t> untouched = host;
            const size_t heapBefore = fakeheap::Calls().size();
            const int32_t result =
                Table(reader.instance).ReadHeader(reader.instance, reinterpret_cast<ImageInfo *>(host.data()));
            const std::vector<HeapCall> heap = HeapCallsSince(heapBefore);
            if (!accepted) {
                EXPECT_EQ(result, 0) << name;
                EXPECT_EQ(Table(reader.instance).GetStatus(reader.instance), StatusUnsupportedFormat) << name;
                EXPECT_EQ(host, untouched) << name;
                EXPECT_TRUE(heap.empty()) << name;
                continue;
            }
            ASSERT_EQ(result, 1) << name;
            ImageInfo info;
            std::memcpy(&info, host.data(), sizeof info);
            EXPECT_EQ(std::memcmp(&info, &reader.instance->info, sizeof info), 0) << name;
            EXPECT_EQ(info.colorType, depth <= 8 ? ColorIndexed : ColorRgb) << name;
            EXPECT_EQ(info.bitsPerPixel, depth <= 8 ? 8 : 24) << name;
            EXPECT_EQ(info.hasPalette, depth <= 8 ? 1 : 0) << name;
            EXPECT_EQ(info.isCompressed, compression == 1 || compression == 2 ? 1 : 0) << name;
            EXPECT_EQ(info.width, width) << name;
            EXPECT_EQ(info.height, 2) << name;
            EXPECT_EQ(reader.instance->compression, static_cast<int32_t>(compression)) << name;
            EXPECT_EQ(reader.instance->stride, StrideOf(depth, width)) << name;
            EXPECT_EQ(reader.instance->pendingFill, 0u) << name;
            const int32_t bufferSize = StrideOf(depth, width) + 4;
            const std::vector<HeapCall> expectedHeap =
                depth == 8 || depth == 24 ? std::vector<HeapCall>{}
                                          : std::vector<HeapCall>{AllocCall(bufferSize, 2), LockCall(2)};
            EXPECT_EQ(heap, expectedHeap) << name << "\n" << fakeheap::Describe(heap);
            EXPECT_EQ(reader.instance->rowBuf != nullptr, depth != 8 && depth != 24) << name;
            EXPECT_EQ(Table(reader.instance).GetStatus(reader.instance), StatusUnspecified) << name;
        }
    }
}

// Refused headers record StatusUnsupportedFormat, leave the host's record untouched, allocate
// nothing, and leave ReadRows with nothing to deliver.
TEST_F(HeaderReaderTest, RefusedHeaders)
{
    struct Case {
        const char *name;
        uint16_t bitCount;
        int32_t width;
        int32_t height;
        uint32_t compression = 0;
        uint32_t headerSize = 40;
    };
    const Case cases[] = {
        {"2-bit", 2, 4, 2},
        {"0-bit", 0, 4, 2},
        {"3-bit", 3, 4, 2},
        {"48-bit", 48, 4, -5},
        {"64-bit", 64, 4, 2},
        {"8-bit, compression 4", 8, 4, 2, 4},
        {"24-bit, compression 5", 24, 4, 2, 5},
        {"1-bit, compression 0xFFFFFFFF", 1, 4, 2, 0xFFFFFFFF},
        {"4-bit, compression 6", 4, 4, 2, 6},
        {"16-bit RLE8", 16, 4, 2, 1},
        {"16-bit RLE4", 16, 4, 2, 2},
        {"32-bit RLE8", 32, 4, 2, 1},
        {"32-bit RLE4", 32, 4, 2, 2},
        {"width 0", 8, 0, 2},
        {"width -1", 24, -1, 2},
        {"width -2^31", 4, INT32_MIN, 2},
        {"core width 0", 8, 0, 2, 0, 12},
        {"height -2^31", 8, 4, INT32_MIN},
        {"8-bit, row size past int32", 8, 2147483613, 1},
        {"8-bit, width 2^31 - 1", 8, INT32_MAX, 1},
        {"1-bit, row size past int32", 1, 2147483613, 1},
        {"4-bit, row size past int32", 4, 2147483613, 1},
        {"16-bit, row size past int32", 16, 715827871, 1},
        {"24-bit, row size past int32", 24, 715827871, 1},
        {"32-bit, stride + 4 past int32", 32, 536870911, 1},
    };
    for (const Case &c : cases) {
        BmpRecipe recipe = Uncompressed(c.bitCount, c.width, c.height, std::vector<uint8_t>(32, 0x21));
        recipe.compression = c.compression;
        recipe.headerSize = c.headerSize;
        recipe.palette = TestPalette(256);
        Reader reader(BuildBmp(recipe));
        std::vector<uint8_t> host(sizeof(ImageInfo), 0x5A);
        PutLe32(host, 0, sizeof(ImageInfo));
        const std::vector<uint8_t> untouched = host;
        const size_t heapBefore = fakeheap::Calls().size();
        EXPECT_EQ(Table(reader.instance).ReadHeader(reader.instance, reinterpret_cast<ImageInfo *>(host.data())), 0)
            << c.name;
        EXPECT_EQ(Table(reader.instance).GetStatus(reader.instance), StatusUnsupportedFormat) << c.name;
        EXPECT_EQ(host, untouched) << c.name;
        EXPECT_TRUE(HeapCallsSince(heapBefore).empty()) << c.name;

        reader.stream.calls.clear();
        std::vector<uint8_t> rows(256, 0xCC);
        uint8_t *first = rows.data();
        EXPECT_EQ(Table(reader.instance).ReadRows(reader.instance, 4, &first, 16), 0u) << c.name;
        EXPECT_EQ(rows, std::vector<uint8_t>(256, 0xCC)) << c.name;
        EXPECT_TRUE(reader.stream.calls.empty()) << c.name;
    }
}

// The fields set before the depth test keep their values when a 48-bit file is refused.
TEST_F(HeaderReaderTest, RefusedFileKeepsItsStoredGeometry)
{
    Reader reader(BuildBmp(Uncompressed(48, 7, -5, std::vector<uint8_t>(64, 1))));
    ASSERT_EQ(reader.ReadHeader(), 0);
    EXPECT_EQ(reader.instance->headerWidth, 7);
    EXPECT_EQ(reader.instance->headerHeight, 5);
    EXPECT_EQ(reader.instance->fileBpp, 48);
    EXPECT_EQ(reader.instance->topDown, 1);
}

// A file of a depth and size the reader takes, refused for its compression, keeps its image
// described, its resolution among it (EnumProperties reports it); one refused for its depth or
// its size does not get that far.
TEST_F(HeaderReaderTest, RefusedCompressionKeepsTheDescribedImage)
{
    struct Case {
        const char *name;
        uint16_t bitCount;
        int32_t width;
        uint32_t compression;
        bool described;
    };
    for (const Case c :
         {Case{"16-bit RLE8", 16, 7, 1, true}, Case{"32-bit RLE4", 32, 7, 2, true}, Case{"8-bit JPEG", 8, 7, 4, true},
          Case{"2-bit", 2, 7, 0, false}, Case{"8-bit, width 0", 8, 0, 0, false}}) {
        BmpRecipe recipe = Uncompressed(c.bitCount, c.width, 5, std::vector<uint8_t>(64, 1));
        recipe.compression = c.compression;
        recipe.xPelsPerMeter = 3937;
        recipe.yPelsPerMeter = 7874;
        recipe.offBits = 200;
        Reader reader(BuildBmp(recipe));
        ASSERT_EQ(reader.ReadHeader(), 0) << c.name;
        const PlugStruct &p = *reader.instance;
        EXPECT_EQ(p.xDpi, c.described ? 100 : 0) << c.name;
        EXPECT_EQ(p.yDpi, c.described ? 200 : 0) << c.name;
        EXPECT_EQ(p.compression, c.described ? static_cast<int32_t>(c.compression) : 0) << c.name;
        EXPECT_EQ(p.dataOffset, c.described ? 200 : 0) << c.name;
        EXPECT_EQ(p.info.width, c.described ? c.width : 0) << c.name;
        EXPECT_EQ(p.info.height, c.described ? 5 : 0) << c.name;
    }
}

// Strides are exact for every width whose row sizes fit in 32 bits, also where the bit count
// of the row does not.
TEST_F(HeaderReaderTest, StrideOfAcceptedWidths)
{
    struct Case {
        uint16_t bitCount;
        int32_t width;
        int32_t stride;
    };
    for (const Case c : {Case{1, 1, 4}, Case{1, 33, 8}, Case{4, 9, 8}, Case{24, 3, 12}, Case{16, 2, 4}, Case{16, 3, 8},
                         Case{32, 5, 20}, Case{8, 5, 8}, Case{24, 200000000, 600000000},
                         Case{24, 715827870, 2147483612}, Case{8, 2147483612, 2147483612}}) {
        Reader reader(BuildBmp(Uncompressed(c.bitCount, c.width, 1, std::vector<uint8_t>(64, 0))));
        ASSERT_EQ(reader.ReadHeader(), 1) << c.bitCount << "/" << c.width;
        EXPECT_EQ(reader.instance->stride, c.stride) << c.bitCount << "/" << c.width;
    }
}

TEST_F(HeaderReaderTest, PaletteCountFollowsBiClrUsed)
{
    struct Case {
        uint16_t bitCount;
        uint32_t clrUsed;
        int32_t paletteCount;
    };
    for (const Case c : {Case{4, 3, 3}, Case{8, 300, 256}, Case{8, 0, 256}, Case{8, 256, 256}, Case{8, 1, 1},
                         Case{1, 2, 2}, Case{1, 3, 2}, Case{4, 17, 16}, Case{4, 0xFFFFFFFF, 16}}) {
        BmpRecipe recipe = Uncompressed(c.bitCount, 2, 1, std::vector<uint8_t>(4, 0));
        recipe.clrUsed = c.clrUsed;
        Reader reader(BuildBmp(recipe));
        ASSERT_EQ(reader.ReadHeader(), 1);
        EXPECT_EQ(reader.info.paletteCount, c.paletteCount) << c.bitCount << "/" << c.clrUsed;
        // The whole palette of the depth is read in one go whatever biClrUsed says.
        const int32_t paletteBytes = 4 << c.bitCount;
        EXPECT_EQ(reader.stream.calls.at(4), ReadCall(paletteBytes, paletteBytes)) << c.bitCount << "/" << c.clrUsed;
    }
}

// Pixels per metre to dots per inch: rounded to nearest for positive values, the quotient
// truncated toward zero, 72 for both when either is 0.
TEST_F(HeaderReaderTest, ResolutionConversion)
{
    struct Case {
        int32_t xPels, yPels;
        int32_t xDpi, yDpi;
    };
    for (const Case c : {Case{3937, 3937, 100, 100}, Case{39, 39, 1, 1}, Case{2835, 3780, 72, 96},
                         Case{-2835, 2835, -71, 72}, Case{0, 3937, 72, 72}, Case{3937, 0, 72, 72}, Case{0, 0, 72, 72},
                         Case{1, 19, 0, 0}, Case{20, -20, 1, 0}, Case{INT32_MAX, INT32_MIN, 54546194, -54546193}}) {
        BmpRecipe recipe = Uncompressed(24, 1, 1, std::vector<uint8_t>(4, 0));
        recipe.xPelsPerMeter = c.xPels;
        recipe.yPelsPerMeter = c.yPels;
        Reader reader(BuildBmp(recipe));
        ASSERT_EQ(reader.ReadHeader(), 1);
        EXPECT_EQ(reader.instance->xDpi, c.xDpi) << c.xPels << ", " << c.yPels;
        EXPECT_EQ(reader.instance->yDpi, c.yDpi) << c.xPels << ", " << c.yPels;
    }
}

// What a writer stores for a whole number of dots per inch reads back as that number.
TEST_F(HeaderReaderTest, StoredResolutionsReadBackExactly)
{
    for (int32_t dpi = 1; dpi <= 20000; ++dpi)
        ASSERT_EQ(PelsPerMeterToDpi(static_cast<int32_t>(DpiToPelsPerMeter(dpi))), dpi);
}

TEST_F(HeaderReaderTest, StoredHeightGivesRowOrder)
{
    struct Case {
        uint32_t headerSize;
        int32_t width;
        int32_t height;
        int32_t headerHeight;
        int32_t topDown;
    };
    for (const Case c : {Case{40, 3, -100, 100, 1}, Case{40, 3, 100, 100, 0}, Case{12, 0xFFFF, 0xFFFF, 0xFFFF, 0}}) {
        BmpRecipe recipe = Uncompressed(8, c.width, c.height, std::vector<uint8_t>(8, 0));
        recipe.headerSize = c.headerSize;
        if (c.headerSize == 12)
            recipe.palette = TestPalette(256, 3);
        Reader reader(BuildBmp(recipe));
        ASSERT_EQ(reader.ReadHeader(), 1) << c.height;
        EXPECT_EQ(reader.instance->headerHeight, c.headerHeight) << c.height;
        EXPECT_EQ(reader.instance->headerWidth, c.width) << c.height;
        EXPECT_EQ(reader.info.height, c.headerHeight) << c.height;
        EXPECT_EQ(reader.instance->topDown, c.topDown) << c.height;
    }
}

// The copy covers the smaller of the host's size field and 1084, compared as signed, from the
// size field on: a size of 1 to 3 gets that many bytes of 1084 (0x43C) over its own.
TEST_F(HeaderReaderTest, CopyToTheHostFollowsItsSize)
{
    struct Case {
        int32_t hostSize;
        int32_t copied;
    };
    for (const Case c :
         {Case{100, 100}, Case{1084, 1084}, Case{2000, 1084}, Case{4, 4}, Case{1, 1}, Case{0, 0}, Case{-1, 0}}) {
        Reader reader(BuildBmp(Uncompressed(4, 5, 2, std::vector<uint8_t>(8, 0x12))));
        std::vector<uint8_t> host(2100, 0x77);
        PutLe32(host, 0, static_cast<uint32_t>(c.hostSize));
        ASSERT_EQ(Table(reader.instance).ReadHeader(reader.instance, reinterpret_cast<ImageInfo *>(host.data())), 1);
        const auto *info = reinterpret_cast<const uint8_t *>(&reader.instance->info);
        for (int32_t i = 4; i < 2100; ++i) {
            const uint8_t expected = i < c.copied ? info[i] : 0x77;
            ASSERT_EQ(host[static_cast<size_t>(i)], expected) << "host size " << c.hostSize << ", byte " << i;
        }
        EXPECT_EQ(GetLe32(host, 0), static_cast<uint32_t>(c.copied >= 4   ? 1084
                                                          : c.copied == 1 ? 0x3C
                                                                          : c.hostSize))
            << c.hostSize;
    }
    MemoryStream stream(BuildBmp(Uncompressed(8, 1, 1, std::vector<uint8_t>(4, 0))));
    PlugStruct *instance = OpenReader(stream);
    EXPECT_EQ(Table(instance).ReadHeader(instance, nullptr), 0);
    EXPECT_EQ(Table(instance).ReadHeader(nullptr, nullptr), 0);
    EXPECT_EQ(Table(instance).GetStatus(instance), StatusUnspecified);
    Table(instance).Release(instance);
}

// A row work buffer that cannot be allocated or locked fails the header without a status and
// leaves no block behind, so Release frees only the instance.
TEST_F(HeaderReaderTest, RowBufferFailure)
{
    for (const bool failLock : {false, true}) {
        FreshHeapLog(); // the instance is block 1, the row buffer block 2
        const char *name = failLock ? "lock fails" : "allocation fails";
        Reader reader(BuildBmp(Uncompressed(4, 5, 2, std::vector<uint8_t>(8, 0x12))));
        (failLock ? fakeheap::FailLock : fakeheap::FailAlloc)(2);
        std::vector<uint8_t> host(sizeof(ImageInfo), 0x5A);
        PutLe32(host, 0, sizeof(ImageInfo));
        const std::vector<uint8_t> untouched = host;
        const size_t heapBefore = fakeheap::Calls().size();
        EXPECT_EQ(Table(reader.instance).ReadHeader(reader.instance, reinterpret_cast<ImageInfo *>(host.data())), 0)
            << name;
        const int32_t bufferSize = 4 + 4;
        const HeapCall failedLock = {HeapOp::Lock, 0, 0, fakeheap::BlockHandle(failLock ? 2 : 0), 0, false};
        const std::vector<HeapCall> expected =
            failLock ? std::vector<HeapCall>{AllocCall(bufferSize, 2), failedLock, FreeCall(2)}
                     : std::vector<HeapCall>{{HeapOp::Alloc, 0, bufferSize, 0, 0, false}, failedLock};
        const std::vector<HeapCall> heap = HeapCallsSince(heapBefore);
        EXPECT_EQ(heap, expected) << name << "\n" << fakeheap::Describe(heap);
        EXPECT_EQ(reader.instance->rowBufHandle, 0u) << name;
        EXPECT_EQ(reader.instance->rowBuf, nullptr) << name;
        EXPECT_EQ(host, untouched) << name;
        EXPECT_EQ(Table(reader.instance).GetStatus(reader.instance), StatusUnspecified) << name;

        std::vector<uint8_t> rows(64, 0xCC);
        uint8_t *first = rows.data();
        EXPECT_EQ(Table(reader.instance).ReadRows(reader.instance, 2, &first, 8), 0u) << name;
        EXPECT_EQ(rows, std::vector<uint8_t>(64, 0xCC)) << name;

        const size_t beforeRelease = fakeheap::Calls().size();
        Table(reader.instance).Release(reader.instance);
        reader.instance = nullptr;
        EXPECT_EQ(HeapCallsSince(beforeRelease), (std::vector<HeapCall>{UnlockCall(1, 0), FreeCall(1)})) << name;
    }
}

TEST_F(HeaderReaderTest, SecondHeaderReleasesTheEarlierRowBuffer)
{
    Reader reader(BuildBmp(Uncompressed(1, 5, 2, std::vector<uint8_t>(8, 0x12))));
    ASSERT_EQ(reader.ReadHeader(), 1);
    const size_t heapBefore = fakeheap::Calls().size();
    ASSERT_EQ(reader.ReadHeader(), 1);
    EXPECT_EQ(HeapCallsSince(heapBefore),
              (std::vector<HeapCall>{UnlockCall(2, 1), FreeCall(2), AllocCall(8, 3), LockCall(3)}));
}

// A second ReadHeader on one instance derives everything afresh, as a fresh instance over the
// second file does: the image record, the read parameters, the properties and every row, two
// beyond the image included. The first file's rows are read (in part) first, so that RLE
// read-ahead and pending fills are in play.
TEST_F(HeaderReaderTest, SecondHeaderDerivesEverythingAfresh)
{
    BmpRecipe topDown = Uncompressed(24, 3, -2, std::vector<uint8_t>(24, 0x31));
    topDown.xPelsPerMeter = topDown.yPelsPerMeter = 3937;
    BmpRecipe masked = Uncompressed(16, 3, 2, std::vector<uint8_t>(16, 0xA7));
    masked.compression = BI_BITFIELDS;
    masked.masks = {0xF800, 0x07E0, 0x001F};
    // An end of bitmap after one row: every later row is pending fill.
    const BmpRecipe rleEnded = readtest::Rle(BI_RLE8, 4, 3, {4, 9, 0, 0, 0, 1});
    // A delta down from the middle of the first row leaves the next rows pending.
    const BmpRecipe rleDelta = readtest::Rle(BI_RLE4, 5, 3, {2, 0x12, 0, 2, 1, 2, 3, 0x45, 0, 0, 0, 1});
    const BmpRecipe rle8 = readtest::Rle(BI_RLE8, 4, 3, {4, 3, 0, 0, 2, 5, 2, 6, 0, 0, 0, 3, 7, 8, 9, 0, 0, 1});
    struct Case {
        const char *name;
        BmpRecipe first;
        uint32_t firstRows; // rows read from the first file
        BmpRecipe second;
    };
    const Case cases[] = {
        {"top-down, then bottom-up", topDown, 1, Uncompressed(24, 3, 2, std::vector<uint8_t>(24, 0x32))},
        {"8-bit palette, then 24-bit", Uncompressed(8, 3, 2, std::vector<uint8_t>(8, 9)), 1,
         Uncompressed(24, 3, 2, std::vector<uint8_t>(24, 0x33))},
        {"4-bit of 3 entries, then 8-bit core",
         [] {
             BmpRecipe r = Uncompressed(4, 3, 2, std::vector<uint8_t>(8, 0x21));
             r.clrUsed = 3;
             return r;
         }(),
         2,
         [] {
             BmpRecipe r = Uncompressed(8, 3, 2, std::vector<uint8_t>(8, 0x44));
             r.headerSize = 12;
             r.palette = TestPalette(256, 3);
             return r;
         }()},
        {"RLE8 past its end, then RLE8", rleEnded, 2, rle8},
        {"RLE4 within a delta, then 4-bit", rleDelta, 1, Uncompressed(4, 5, 3, std::vector<uint8_t>(12, 0x9E))},
        {"RLE8 part read, then 16-bit masks", rle8, 1, masked},
        {"16-bit masks, then 32-bit", masked, 1, Uncompressed(32, 3, 2, std::vector<uint8_t>(24, 0x5B))},
        {"16-bit masks, then RLE8", masked, 2, rle8},
        {"4-bit, then 8-bit without a row buffer", Uncompressed(4, 3, 2, std::vector<uint8_t>(8, 0x21)), 1,
         Uncompressed(8, 3, 2, std::vector<uint8_t>(8, 3))},
    };
    struct Seen {
        std::vector<uint8_t> info, params, rows;
        std::vector<int32_t> properties;
    };
    auto see = [](Reader &reader) {
        Seen seen;
        seen.info.assign(reinterpret_cast<const uint8_t *>(&reader.info),
                         reinterpret_cast<const uint8_t *>(&reader.info) + sizeof reader.info);
        ReadParams params{};
        params.size = sizeof params;
        EXPECT_EQ(BmpPlugTableOf(reader.instance)->GetReadParams(reader.instance, &params), 1);
        seen.params.assign(reinterpret_cast<const uint8_t *>(&params),
                           reinterpret_cast<const uint8_t *>(&params) + sizeof params);
        BmpPlugTableOf(reader.instance)
            ->EnumProperties(
                reader.instance,
                [](int32_t id, int32_t, const int32_t *value, void *userData) BMP_STDCALL {
                    static_cast<std::vector<int32_t> *>(userData)->insert(
                        static_cast<std::vector<int32_t> *>(userData)->end(), {id, *value});
                    return 1;
                },
                &seen.properties);
        const uint32_t pitch = static_cast<uint32_t>(reader.info.width * reader.info.bitsPerPixel / 8);
        seen.rows = reader.Rows(static_cast<uint32_t>(reader.info.height) + 2, pitch);
        return seen;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FreshHeapLog();
        Seen expected;
        {
            Reader fresh(BuildBmp(c.second));
            ASSERT_EQ(fresh.ReadHeader(), 1);
            expected = see(fresh);
        }
        FreshHeapLog();
        Reader reader(BuildBmp(c.first));
        ASSERT_EQ(reader.ReadHeader(), 1);
        reader.Rows(c.firstRows, 8);
        reader.stream.data = BuildBmp(c.second);
        std::memset(&reader.info, 0, sizeof reader.info);
        reader.info.size = sizeof reader.info;
        const size_t heapBefore = fakeheap::Calls().size();
        ASSERT_EQ(reader.ReadHeader(), 1);
        const Seen seen = see(reader);
        EXPECT_EQ(seen.info, expected.info);
        EXPECT_EQ(seen.params, expected.params);
        EXPECT_EQ(seen.properties, expected.properties);
        EXPECT_EQ(seen.rows, expected.rows);
        // The earlier file's row buffer goes first; the second file gets its own, or none.
        const std::vector<HeapCall> heap = HeapCallsSince(heapBefore);
        const bool hadBuffer = c.first.bitCount != 8 && c.first.bitCount != 24;
        const bool needsBuffer = c.second.bitCount != 8 && c.second.bitCount != 24;
        std::vector<HeapCall> expectedHeap;
        if (hadBuffer)
            expectedHeap = {UnlockCall(2, 1), FreeCall(2)};
        if (needsBuffer) {
            expectedHeap.push_back(AllocCall(StrideOf(c.second.bitCount, c.second.width) + 4, hadBuffer ? 3 : 2));
            expectedHeap.push_back(LockCall(hadBuffer ? 3 : 2));
        }
        EXPECT_EQ(heap, expectedHeap) << fakeheap::Describe(heap);
    }
}

// A stream that ends inside the headers, the masks or the palette leaves the missing bytes 0.
TEST_F(HeaderReaderTest, TruncatedHeadersReadAsZero)
{
    // Palette cut after 10 bytes: entries 0 and 1 whole, two bytes of entry 2, nothing more.
    {
        std::vector<uint8_t> file = BuildBmp(Uncompressed(8, 2, 1, std::vector<uint8_t>(4, 0)));
        file.resize(54 + 10);
        Reader reader(file);
        ASSERT_EQ(reader.ReadHeader(), 1);
        std::vector<uint8_t> expected(file.begin() + 54, file.end());
        expected.resize(1024, 0);
        EXPECT_EQ(std::memcmp(reader.info.palette, expected.data(), 1024), 0);
    }
    // Masks cut after 6 bytes: red whole, the low half of green, no blue.
    {
        BmpRecipe recipe = Uncompressed(32, 2, 1);
        recipe.compression = BI_BITFIELDS;
        recipe.masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
        std::vector<uint8_t> file = BuildBmp(recipe);
        file.resize(60);
        Reader reader(file);
        ASSERT_EQ(reader.ReadHeader(), 1);
        const MaskFields expected = {0x3FF00000, 0xFC00, 0, 20, 10, 32, -2, 2, 8};
        EXPECT_TRUE(SameMasks(reader.instance->masks, expected)) << Show(reader.instance->masks);
    }
    // Info header cut after biCompression: no resolution, so 72 by 72.
    {
        BmpRecipe recipe = Uncompressed(24, 2, 3);
        recipe.xPelsPerMeter = recipe.yPelsPerMeter = 3937;
        std::vector<uint8_t> file = BuildBmp(recipe);
        file.resize(34);
        Reader reader(file);
        ASSERT_EQ(reader.ReadHeader(), 1);
        EXPECT_EQ(reader.info.width, 2);
        EXPECT_EQ(reader.info.height, 3);
        EXPECT_EQ(reader.instance->xDpi, 72);
        EXPECT_EQ(reader.instance->yDpi, 72);
    }
    // The 40-byte Read delivering 20 bytes, or failing outright.
    for (const int32_t result : {20, 0, -1}) {
        BmpRecipe recipe = Uncompressed(8, 2, 1, std::vector<uint8_t>(4, 0));
        recipe.xPelsPerMeter = recipe.yPelsPerMeter = 3937;
        recipe.clrUsed = 7;
        Reader reader(BuildBmp(recipe));
        reader.stream.CutRead(3, result); // the probe's Read is the first, the file header's the second
        if (result == 20) {
            ASSERT_EQ(reader.ReadHeader(), 1);
            EXPECT_EQ(reader.instance->xDpi, 72);
            EXPECT_EQ(reader.info.paletteCount, 256);
        } else {
            EXPECT_EQ(reader.ReadHeader(), 0) << result;
            EXPECT_EQ(Table(reader.instance).GetStatus(reader.instance), StatusUnsupportedFormat);
        }
    }
}

} // namespace
