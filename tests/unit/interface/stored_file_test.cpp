// The header's stored-file helper: it describes a file as ReadHeader takes it (the plug-in is
// the oracle for everything a host can observe), takes the masks a file's rows have, and reads
// nothing beyond the bytes it is given.
#include <cstring>
#include <memory>
#include <string>

#include "bmp_builder.h"
#include "plugin_test.h"

namespace {

// Runs the helper over a whole vector and hands back the description, plus the result code where
// the caller asks for it. The struct goes in uninitialised, so whatever a test then reads from it
// has to come from the helper.
BmpStoredFile Describe(const std::vector<uint8_t> &bytes, int *result = nullptr)
{
    BmpStoredFile file;
    const int got = BmpDescribeStoredFile(bytes.data(), bytes.size(), &file);
    if (result != nullptr)
        *result = got;
    return file;
}

// The recipe with these masks in place of its own.
BmpRecipe WithMasks(BmpRecipe r, std::vector<uint32_t> masks)
{
    r.masks = std::move(masks);
    return r;
}

struct AgreementCase {
    const char *name;
    BmpRecipe recipe;
    uint32_t offBits; // stored over the built file's, where not 0
};

std::vector<AgreementCase> AgreementCases()
{
    std::vector<AgreementCase> cases;
    auto add = [&](const char *name, BmpRecipe recipe, uint32_t offBits = 0) {
        cases.push_back({name, std::move(recipe), offBits});
    };
    add("8-bit, 7 entries in use", [] {
        BmpRecipe r = HeaderRecipe(40, 8, 0, 5, 3);
        r.clrUsed = 7;
        r.palette = TestPalette(7);
        return r;
    }());
    add("8-bit, biClrUsed above 256", [] {
        BmpRecipe r = HeaderRecipe(40, 8, 0, 5, 3);
        r.clrUsed = 300;
        return r;
    }());
    add("core header, 4 bits", HeaderRecipe(12, 4, 0, 9, 2));
    add("core header, 24 bits, 1 x 1", HeaderRecipe(12, 24, 0, 1, 1));
    add("top-down 24-bit", HeaderRecipe(40, 24, 0, 3, -5));
    add("108-byte header, 1 bit, gap before the pixels", [] {
        BmpRecipe r = HeaderRecipe(108, 1, 0, 17, 2);
        r.gap = 10;
        return r;
    }());
    add("16-bit bit fields, offset inside the masks",
        WithMasks(HeaderRecipe(40, 16, 3, 2, 2), {0xF800, 0x07E0, 0x001F}), 54);
    add("32-bit bit fields behind a 124-byte header",
        WithMasks(HeaderRecipe(124, 32, 3, 2, -2), {0xFF0000, 0xFF00, 0xFF}));
    add("16-bit bit fields behind a 20-byte header", WithMasks(HeaderRecipe(20, 16, 3, 2, 2), {0x7C00, 0x03E0, 0x001F}),
        34);
    add("24-bit, offset 1", HeaderRecipe(40, 24, 0, 2, 2), 1);
    add(
        "4-bit, offset inside the palette of 3 in use",
        [] {
            BmpRecipe r = HeaderRecipe(40, 4, 0, 5, 2);
            r.clrUsed = 3;
            return r;
        }(),
        60);
    add("RLE8 at 24 bits", HeaderRecipe(40, 24, 1, 4, 2));
    return cases;
}

class StoredFileTest : public PluginTest {};

// Width, height, row order, palette entries in use and where the palette and the pixel data are
// read from are what ReadHeader reports and seeks to.
TEST_F(StoredFileTest, DescribesTheFileAsReadHeaderTakesIt)
{
    for (const AgreementCase &c : AgreementCases()) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = BuildBmp(c.recipe);
        // Patches the pixel offset field of the file header after building, so the stored value
        // changes while the masks, palette and pixels stay where they were.
        if (c.offBits != 0)
            PutLe32(bytes, 10, c.offBits);
        int result = 0;
        const BmpStoredFile file = Describe(bytes, &result);
        EXPECT_EQ(result, BmpStoredWhole);

        MemoryStream stream(bytes);
        PlugStruct *instance = OpenReader(stream);
        ImageInfo info = EmptyHostInfo();
        ASSERT_EQ(Table(instance).ReadHeader(instance, &info), 1);
        ReadParams params{};
        params.size = sizeof params;
        Table(instance).GetReadParams(instance, &params);
        // Taken before Release, so that the last seek in the list is one made while the header was
        // read.
        const std::vector<StreamCall> seeks = stream.CallsOf(StreamOp::Seek);
        Table(instance).Release(instance);

        EXPECT_EQ(file.bitCount, c.recipe.bitCount);
        // Only the 12-byte header counts as a core header; the 20, 108 and 124-byte ones are all
        // of the info kind.
        EXPECT_EQ(file.headerKind, c.recipe.headerSize == 12 ? BmpHeaderCore : BmpHeaderInfo);
        EXPECT_EQ(file.width, info.width);
        EXPECT_EQ(file.height, static_cast<uint32_t>(info.height));
        EXPECT_EQ(file.rowOrder, params.rowOrder);
        EXPECT_EQ(static_cast<int64_t>(file.pixelDataOffset), seeks.back().arg);
        // The checks rely on the order of the seeks: pixel data last and, at depths with a
        // palette, the palette just before it. Deeper files have no entries to report, and their
        // palette offset is left unchecked.
        if (file.bitCount <= 8) {
            EXPECT_EQ(file.paletteEntries, static_cast<uint32_t>(info.paletteCount));
            EXPECT_EQ(static_cast<int64_t>(file.paletteOffset), seeks[seeks.size() - 2].arg);
        } else {
            EXPECT_EQ(file.paletteEntries, 0u);
        }
    }
}

TEST_F(StoredFileTest, MasksAreThoseTheRowsHave)
{
    struct MaskCase {
        const char *name;
        BmpRecipe recipe;
        uint32_t masks[4];
        int32_t stored;
        uint32_t bytesDescribed;
    };
    const MaskCase cases[] = {
        {"16 bits without bit fields", HeaderRecipe(40, 16, 0, 2, 1), {0x7C00, 0x03E0, 0x001F, 0}, 0, 54},
        {"32 bits without bit fields", HeaderRecipe(40, 32, 0, 2, 1), {0xFF0000, 0xFF00, 0xFF, 0}, 0, 54},
        {"16 bits behind a core header", HeaderRecipe(12, 16, 0, 2, 1), {0x7C00, 0x03E0, 0x001F, 0}, 0, 26},
        {"24 bits", HeaderRecipe(40, 24, 0, 2, 1), {0, 0, 0, 0}, 0, 54},
        // The 4 bytes after the masks are pixels here, not an alpha mask.
        {"bit fields behind 40 bytes",
         WithMasks(HeaderRecipe(40, 16, 3, 2, 1), {0xF800, 0x07E0, 0x001F, 0x8000}),
         {0xF800, 0x07E0, 0x001F, 0},
         1,
         66},
        {"alpha behind 56 bytes",
         WithMasks(HeaderRecipe(56, 32, 3, 2, 1), {0xFF0000, 0xFF00, 0xFF, 0xFF000000}),
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
         1,
         70},
        {"alpha bit fields behind 40 bytes",
         WithMasks(HeaderRecipe(40, 16, 6, 2, 1), {0x7C00, 0x03E0, 0x001F, 0x8000}),
         {0x7C00, 0x03E0, 0x001F, 0x8000},
         1,
         70},
    };
    for (const MaskCase &c : cases) {
        SCOPED_TRACE(c.name);
        const BmpStoredFile file = Describe(BuildBmp(c.recipe));
        EXPECT_EQ(std::vector<uint32_t>(file.masks, file.masks + 4), std::vector<uint32_t>(c.masks, c.masks + 4));
        EXPECT_EQ(file.masksStored, c.stored);
        EXPECT_EQ(file.bytesDescribed, c.bytesDescribed);
    }
}

// Compares raw memory, so the helper has to set every byte of the struct; one left unset could
// make equal descriptions differ.
bool SameDescription(const BmpStoredFile &a, const BmpStoredFile &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every prefix of a file, in a heap block of exactly its size (AddressSanitizer sees a read past
// it): the bytes it lacks read as 0, as ReadHeader reads a file that ends there, and it is cut
// until it holds every byte the description is made of.
TEST_F(StoredFileTest, ReadsNothingBeyondTheBytesGiven)
{
    BmpRecipe recipe = HeaderRecipe(124, 32, 3, 7, -3);
    recipe.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    recipe.xPelsPerMeter = 2835;
    recipe.yPelsPerMeter = 3937;
    const std::vector<uint8_t> whole = BuildBmp(recipe);
    for (size_t count = 2; count <= BmpStoredFileBytes; ++count) {
        SCOPED_TRACE("first " + std::to_string(count) + " bytes");
        std::unique_ptr<uint8_t[]> exact(new uint8_t[count]);
        std::memcpy(exact.get(), whole.data(), count);
        BmpStoredFile file;
        const int result = BmpDescribeStoredFile(exact.get(), count, &file);
        std::vector<uint8_t> padded(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(count));
        padded.resize(BmpStoredFileBytes, 0);
        EXPECT_TRUE(SameDescription(file, Describe(padded)));
        EXPECT_EQ(result, count < file.bytesDescribed ? BmpStoredCut : BmpStoredWhole);
    }
    EXPECT_EQ(Describe(whole).bytesDescribed, 70u);

    const uint8_t notBitmap[] = {'B', 'A', 40, 0, 0, 0};
    BmpStoredFile file;
    EXPECT_EQ(BmpDescribeStoredFile(notBitmap, sizeof notBitmap, &file), BmpStoredNotBitmap);
    EXPECT_EQ(BmpDescribeStoredFile(whole.data(), 1, &file), BmpStoredNotBitmap);
    EXPECT_EQ(BmpDescribeStoredFile(nullptr, 0, &file), BmpStoredNotBitmap);
    EXPECT_EQ(file.width, 0);
}

} // namespace
