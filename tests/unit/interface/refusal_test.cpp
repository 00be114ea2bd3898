// The header's refusal helper: the cause it names for each kind of file, and ReadHeader refusing
// exactly the files it refuses, with StatusUnsupportedFormat, over the same bytes.
#include <climits>
#include <set>
#include <string>

#include "read_session.h"

namespace {

using readtest::Reader;

// Builds small files, each accepted or faulty in a chosen way, and puts the same bytes through the
// header's description and refusal helpers and through a real ReadHeader, which must agree on
// each. A second test walks the cause values themselves and checks that their texts differ.
BmpRecipe Header(uint32_t headerSize, uint16_t bitCount, uint32_t compression, int32_t width = 3, int32_t height = 2)
{
    return HeaderRecipe(headerSize, bitCount, compression, width, height);
}

// Takes the file by value, so patching one case leaves the shared `rgb` bytes whole for the
// others.
std::vector<uint8_t> Patched(std::vector<uint8_t> file, size_t at, uint32_t value)
{
    PutLe32(file, at, value);
    return file;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> file, size_t bytes)
{
    file.resize(bytes);
    return file;
}

// BmpAccepted as the cause also means that ReadHeader must return 1; any other value means 0.
struct Case {
    const char *name;
    std::vector<uint8_t> file;
    int32_t cause;
};

// Several rows fix which cause wins when more than one applies: JPEG with a bit count of 0 is
// named as JPEG, not as a bad depth, and a 2-bit file cut at 48 bytes as cut. The same code also
// changes meaning with the header: compression 4 is JPEG behind 40 or 124 bytes but RLE24 behind
// 64 or 20.
std::vector<Case> Cases()
{
    const std::vector<uint8_t> rgb = BuildBmp(Header(40, 24, 0));
    // The row size cases have strides of 2147483644 and 2147483616 bytes, both still within int32,
    // so the limit lies below its maximum. In the palette case 14 + 0x7FFFFFF1 is 2^31 - 1, where
    // the palette would start, so its entries end beyond it. The width occupies bytes 18 to 21,
    // hence the cut at 19.
    return {
        {"24 bits", rgb, BmpAccepted},
        {"24 bits marked bit fields, read as plain rows", BuildBmp(Header(40, 24, 3)), BmpAccepted},
        {"RLE4 at 8 bits", BuildBmp(Header(40, 8, 2)), BmpAccepted},
        {"bit fields behind an OS/2 2.x header, at 16 bits", BuildBmp(Header(64, 16, 3)), BmpAccepted},
        {"JPEG, bit count 0", BuildBmp(Header(40, 0, 4)), BmpRefusedJpeg},
        {"JPEG behind a 124-byte header", BuildBmp(Header(124, 24, 4)), BmpRefusedJpeg},
        {"PNG", BuildBmp(Header(40, 0, 5)), BmpRefusedPng},
        {"RLE24 behind an OS/2 2.x header", BuildBmp(Header(64, 24, 4)), BmpRefusedRle24},
        {"RLE24 behind a 20-byte OS/2 2.x header", BuildBmp(Header(20, 24, 4)), BmpRefusedRle24},
        {"Huffman 1D behind an OS/2 2.x header", BuildBmp(Header(64, 1, 3)), BmpRefusedHuffman1D},
        {"Huffman 1D behind a 20-byte OS/2 2.x header", BuildBmp(Header(20, 1, 3)), BmpRefusedHuffman1D},
        {"alpha bit fields", BuildBmp(Header(40, 32, 6)), BmpRefusedCompression},
        {"compression 0xFFFFFFFF", BuildBmp(Header(40, 8, 0xFFFFFFFF)), BmpRefusedCompression},
        {"2 bits", BuildBmp(Header(40, 2, 0)), BmpRefusedDepth},
        {"48 bits", BuildBmp(Header(40, 48, 0)), BmpRefusedDepth},
        // A header size of 0 is a core header: its bit count is the info header's height's top half.
        {"header size 0", Patched(BuildBmp(Header(40, 1, 0)), 14, 0), BmpRefusedDepth},
        {"bit fields at 1 bit", BuildBmp(Header(40, 1, 3)), BmpRefusedCompressionForDepth},
        {"bit fields at 8 bits behind a 108-byte header", BuildBmp(Header(108, 8, 3)), BmpRefusedCompressionForDepth},
        {"RLE8 at 32 bits", BuildBmp(Header(40, 32, 1)), BmpRefusedCompressionForDepth},
        {"width 0", BuildBmp(Header(40, 24, 0, 0)), BmpRefusedWidth},
        {"width -2^31", BuildBmp(Header(40, 4, 0, INT32_MIN)), BmpRefusedWidth},
        {"32 bits, width 536870911", BuildBmp(Header(40, 32, 0, 536870911)), BmpRefusedRowSize},
        {"8 bits, width 2147483613", BuildBmp(Header(40, 8, 0, 2147483613)), BmpRefusedRowSize},
        {"height -2^31", BuildBmp(Header(40, 24, 0, 3, INT32_MIN)), BmpRefusedHeight},
        {"pixel data at 2^31", Patched(rgb, 10, 0x80000000u), BmpRefusedPixelOffset},
        {"palette ending beyond 2^31 - 1", Patched(BuildBmp(Header(40, 1, 0)), 14, 0x7FFFFFF1u), BmpRefusedPixelOffset},
        {"cut inside the resolution", Cut(rgb, 40), BmpAccepted},
        {"cut inside the width", Cut(rgb, 19), BmpRefusedHeaderCut},
        {"2 bits, cut inside the palette count", Cut(BuildBmp(Header(40, 2, 0)), 48), BmpRefusedHeaderCut},
    };
}

class RefusalTest : public PluginTest {};

TEST_F(RefusalTest, NamesTheCauseReadHeaderRefusesFor)
{
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.name);
        BmpStoredFile file;
        // The result has to go on to BmpRefusalOf along with the description, as it tells a cut
        // file or one that is no bitmap.
        const int described = BmpDescribeStoredFile(c.file.data(), c.file.size(), &file);
        EXPECT_EQ(BmpRefusalOf(&file, described), c.cause) << BmpRefusalText(BmpRefusalOf(&file, described));

        Reader reader(c.file);
        const int32_t result = reader.ReadHeader();
        EXPECT_EQ(result, c.cause == BmpAccepted ? 1 : 0);
        // StatusUnspecified is what GetStatus gives when no failure has been recorded.
        EXPECT_EQ(Table(reader.instance).GetStatus(reader.instance),
                  c.cause == BmpAccepted ? StatusUnspecified : StatusUnsupportedFormat);
    }
    // The signature's two letters in the wrong order.
    const uint8_t notBitmap[] = {'M', 'B', 0, 0};
    BmpStoredFile file;
    EXPECT_EQ(BmpRefusalOf(&file, BmpDescribeStoredFile(notBitmap, sizeof notBitmap, &file)), BmpRefusedNotBitmap);
}

// Every cause has a text of its own, and any other value a generic one, never null.
TEST_F(RefusalTest, EveryCauseHasItsOwnText)
{
    std::set<std::string> texts;
    // Relies on the causes being consecutive, with BmpRefusedPixelOffset the last; insert reports
    // false for a text already in the set.
    for (int32_t cause = BmpAccepted; cause <= BmpRefusedPixelOffset; ++cause)
        EXPECT_TRUE(texts.insert(BmpRefusalText(cause)).second) << cause;
    EXPECT_EQ(texts.count(BmpRefusalText(-1)), 0u);
    // One value below the range and one just above it share the generic text. A cause added after
    // the last one, with a text of its own, would fail here until the loop's bound is moved.
    EXPECT_STREQ(BmpRefusalText(-1), BmpRefusalText(BmpRefusedPixelOffset + 1));
}

} // namespace
