// Damaged files: every prefix of small files of each layout, and seeded random corruption of
// their header and pixel bytes. Whatever the bytes, reading must stay inside its buffers, write
// every byte it promised the host and nothing else, and leave no block behind.
#include <random>

#include "bmp/bitmap_file.h"
#include "read_session.h"

namespace {

using readtest::Rle;
using readtest::WritesExactlyThePromisedBytes;

class HostileInputTest : public PluginTest {};

struct Sample {
    const char *name;
    std::vector<uint8_t> file;
};

// An odd step modulo 256 repeats only after 256 bytes, so the bytes of one result here all differ:
// seed 2 gives 2, 31, 60.
std::vector<uint8_t> Counting(size_t n, uint8_t seed)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(seed + 29 * i);
    return bytes;
}

// The uncompressed samples carry exactly their padded rows: 3 pixels of 24 bits take 9 bytes,
// padded to 12, and two rows make the 24 passed to Counting. Cutting even the last byte therefore
// shortens real row data.
std::vector<Sample> Samples()
{
    std::vector<Sample> samples;
    {
        BmpRecipe recipe = Uncompressed(1, 10, 3, Counting(12, 1));
        samples.push_back({"1-bit", BuildBmp(recipe)});
    }
    {
        BmpRecipe recipe = Uncompressed(4, 5, 3, Counting(12, 2));
        // Fewer colours than 4 bits can index: the second pixel byte is 31 (0x1F), so a pixel of
        // index 15 lies beyond the 3 declared.
        recipe.clrUsed = 3;
        samples.push_back({"4-bit", BuildBmp(recipe)});
    }
    {
        BmpRecipe recipe = Uncompressed(8, 3, 2, Counting(8, 3));
        recipe.headerSize = 12;
        recipe.palette = TestPalette(256, 3);
        samples.push_back({"8-bit core", BuildBmp(recipe)});
    }
    {
        BmpRecipe recipe = Uncompressed(8, 5, -2, Counting(16, 4));
        recipe.gap = 6;
        samples.push_back({"8-bit top-down with a gap", BuildBmp(recipe)});
    }
    {
        BmpRecipe recipe = Uncompressed(16, 3, 2, Counting(16, 5));
        recipe.compression = BI_BITFIELDS;
        recipe.masks = {0xF800, 0x07E0, 0x001F};
        samples.push_back({"16-bit 5-6-5", BuildBmp(recipe)});
    }
    samples.push_back({"16-bit 5-5-5", BuildBmp(Uncompressed(16, 2, 2, Counting(8, 6)))});
    {
        BmpRecipe recipe = Uncompressed(24, 3, 2, Counting(24, 7));
        recipe.headerSize = 108;
        samples.push_back({"24-bit, 108-byte header", BuildBmp(recipe)});
    }
    samples.push_back({"32-bit", BuildBmp(Uncompressed(32, 2, 2, Counting(16, 8)))});
    {
        BmpRecipe recipe = Uncompressed(32, 2, 2, Counting(16, 9));
        recipe.headerSize = 124;
        recipe.compression = BI_BITFIELDS;
        recipe.masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
        samples.push_back({"32-bit 10-bit masks, 124-byte header", BuildBmp(recipe)});
    }
    // Row 0 uses a run, a padded absolute run, a same-row delta and a run, 3 + 3 + 1 + 1 = 8
    // pixels. The delta 3, 1 then leads from row 1 to column 5 of row 2, and the bitmap ends in
    // row 3, leaving the fifth row undescribed.
    samples.push_back({"RLE8", BuildBmp(Rle(BI_RLE8, 8, 5, {0x03, 0x07, 0, 3, 0x0A, 0x0B, 0x0C, 0xEE, 0, 2, 1,    0,
                                                            0x01, 0x09, 0, 0, 0x02, 0x01, 0,    2,    3, 1, 0x03, 0x04,
                                                            0,    0,    0, 4, 1,    2,    3,    4,    0, 1}))});
    // The first row describes 3 + 5 pixels for a width of 7, so even the undamaged file has a run
    // crossing the row's end.
    samples.push_back(
        {"RLE4", BuildBmp(Rle(BI_RLE4, 7, 4, {0x03, 0x12, 0, 5,    0x34, 0x56, 0x70, 0xEE, 0, 0,    0,    2, 2,
                                              0,    0,    3, 0x89, 0xA0, 0x01, 0xB0, 0,    0, 0x02, 0xCD, 0, 1}))});
    samples.push_back(
        {"RLE8 at 24 bits", BuildBmp(Rle(BI_RLE8, 4, 3, {0x09, 0x05, 0, 2, 1, 1, 0x02, 0x06, 0, 1}, 24))});
    return samples;
}

// Width of the bitmap header as the reader will take it.
int64_t StoredWidth(const std::vector<uint8_t> &file)
{
    // Both reads below need bytes 18 to 21 at most, so shorter files stop here and count as width
    // 0.
    if (file.size() < 22)
        return 0;
    if (GetLe32(file, 14) <= 12)
        return GetLe16(file, 18);
    // Signed, so a corrupted negative width is not above the caller's limit and stays in the test.
    return static_cast<int32_t>(GetLe32(file, 18));
}

TEST_F(HostileInputTest, EveryPrefixOfEveryLayout)
{
    for (const Sample &sample : Samples()) {
        // Starts after the 14-byte file header and includes the full length, so the undamaged file
        // is checked too.
        for (size_t length = 14; length <= sample.file.size(); ++length) {
            const std::vector<uint8_t> prefix(sample.file.begin(), sample.file.begin() + length);
            for (int32_t pitchDelta : {0, 1, -1}) {
                ASSERT_TRUE(WritesExactlyThePromisedBytes(prefix, pitchDelta, 8))
                    << sample.name << " cut to " << length << " bytes, pitch delta " << pitchDelta;
            }
        }
    }
}

TEST_F(HostileInputTest, SeededRandomCorruption)
{
    // Values at the edges of what a reader decides on: 0 to 2 are the RLE escape and its codes, 3
    // is the shortest absolute run, and 0x80 in a field's top byte turns it negative.
    const uint8_t interesting[] = {0, 1, 2, 3, 0x7F, 0x80, 0xFE, 0xFF};
    for (const Sample &sample : Samples()) {
        // The seed depends on the sample alone and the generator's output is fixed by the
        // standard, so a reported iteration can be repeated.
        std::mt19937 random(0xB1A5u + static_cast<uint32_t>(sample.file.size()));
        // Taken from the undamaged sample, so a corrupted offset field cannot shift the ranges
        // used below.
        const size_t pixelStart = GetLe32(sample.file, 10);
        for (int iteration = 0; iteration < 400; ++iteration) {
            std::vector<uint8_t> file = sample.file;
            std::string changes;
            const int count = 1 + static_cast<int>(random() % 6);
            for (int k = 0; k < count; ++k) {
                // Header and palette bytes as often as pixel bytes; the signature stays.
                const bool inHeader = random() % 2 == 0 || pixelStart >= file.size();
                // With pixels at 54, a header change hits bytes 2 to 53. The size test above keeps
                // the second modulo from dividing by zero.
                const size_t at =
                    inHeader ? 2 + random() % (pixelStart - 2) : pixelStart + random() % (file.size() - pixelStart);
                file[at] =
                    random() % 2 == 0 ? interesting[random() % sizeof interesting] : static_cast<uint8_t>(random());
                changes += " " + std::to_string(at) + "=" + std::to_string(file[at]);
            }
            if (random() % 5 == 0) {
                // For 70 bytes this gives 14 + (0 to 56), that is 14 to 70: the file never grows
                // and keeps its file header.
                file.resize(14 + random() % (file.size() - 13));
                changes += " cut to " + std::to_string(file.size());
            }
            // Keep the host's rows small: an absurd width only costs memory.
            if (StoredWidth(file) > 4096) {
                // Safe to index: a file under 22 bytes has width 0 and does not get here.
                std::copy(sample.file.begin() + 18, sample.file.begin() + 22, file.begin() + 18);
                changes += " width restored";
            }
            // Gives -3 to 5. The cast comes first because the subtraction would wrap in unsigned
            // arithmetic.
            const int32_t pitchDelta = static_cast<int32_t>(random() % 9) - 3;
            ASSERT_TRUE(WritesExactlyThePromisedBytes(file, pitchDelta, 16))
                << sample.name << ", iteration " << iteration << ":" << changes << ", pitch delta " << pitchDelta;
        }
    }
}

} // namespace
