// Writes the seed corpora of the three fuzz targets from the harnesses' bitmap builder: one
// small file per layout the reader knows, one write per layout the writer chooses, and RLE
// records of every kind. Usage: make_fuzz_seeds <corpus directory>, which holds reader/,
// writer/ and rle/.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bmp_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string g_root;

void Save(const std::string &target, const std::string &name, const Bytes &bytes)
{
    const std::string path = g_root + "/" + target + "/" + name;
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

Bytes Concat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Reader control bytes: pitch mode and delta, rows per call, record sizes, host mode, failing
// allocation or lock, then the Read schedule's length and bytes.
Bytes ReaderControl(uint8_t pitchMode = 0, uint8_t rowsPerCall = 0, const Bytes &plan = {})
{
    Bytes control = {pitchMode, 3, rowsPerCall, 0, 0, 0, static_cast<uint8_t>(plan.size())};
    return Concat(control, plan);
}

Bytes Rows(int32_t bitsPerPixel, int32_t width, int32_t height)
{
    std::vector<Bytes> rows;
    const int32_t bytes = (bitsPerPixel * width + 7) / 8;
    for (int32_t y = 0; y < height; ++y) {
        Bytes row;
        for (int32_t i = 0; i < bytes; ++i)
            row.push_back(static_cast<uint8_t>(i * 37 + y * 11 + (i / 3)));
        rows.push_back(row);
    }
    return PadRows(rows, StrideOf(bitsPerPixel, width));
}

// An uncompressed file of patterned rows with a resolution of its own.
BmpRecipe SeedFile(int32_t bits, int32_t width, int32_t height)
{
    BmpRecipe recipe =
        Uncompressed(static_cast<uint16_t>(bits), width, height, Rows(bits, width, height < 0 ? -height : height));
    recipe.xPelsPerMeter = 2835;
    recipe.yPelsPerMeter = 3780;
    return recipe;
}

void ReaderSeeds()
{
    Save("reader", "bits1", Concat(ReaderControl(), BuildBmp(SeedFile(1, 10, 3))));
    BmpRecipe nibbles = SeedFile(4, 5, 2);
    nibbles.clrUsed = 3;
    Save("reader", "bits4_clrused3", Concat(ReaderControl(2), BuildBmp(nibbles)));
    // Rows wide enough to be stored past the cache, at an odd pitch so that rows start at
    // every alignment; the file ends after a few pixels, the rest of each row reads as 0.
    BmpRecipe streamed = SeedFile(4, 300001, 3);
    streamed.pixels.resize(64);
    Save("reader", "bits4_streamed_rows", Concat(ReaderControl(2, 2), BuildBmp(streamed)));
    BmpRecipe core = SeedFile(8, 3, 2);
    core.headerSize = 12;
    core.palette = TestPalette(256, 3);
    Save("reader", "bits8_core", Concat(ReaderControl(), BuildBmp(core)));
    BmpRecipe gap = SeedFile(8, 5, 2);
    gap.gap = 6;
    Save("reader", "bits8_gap", Concat(ReaderControl(1), BuildBmp(gap)));
    Save("reader", "bits16", Concat(ReaderControl(4), BuildBmp(SeedFile(16, 3, 2))));
    BmpRecipe fields = SeedFile(16, 3, 2);
    fields.compression = 3;
    fields.masks = {0xF800, 0x07E0, 0x001F};
    Save("reader", "bits16_565", Concat(ReaderControl(3, 1), BuildBmp(fields)));
    Save("reader", "bits24_topdown", Concat(ReaderControl(2, 240), BuildBmp(SeedFile(24, 3, -2))));
    Save("reader", "bits32", Concat(ReaderControl(5), BuildBmp(SeedFile(32, 2, 2))));
    BmpRecipe wide = SeedFile(32, 2, 2);
    wide.headerSize = 108;
    wide.compression = 3;
    wide.masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
    Save("reader", "bits32_v4_wide_masks", Concat(ReaderControl(), BuildBmp(wide)));

    BmpRecipe rle8;
    rle8.compression = 1;
    rle8.width = 8;
    rle8.height = 4;
    rle8.palette = TestPalette(256);
    rle8.pixels = {0x03, 0x04, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x02,
                   0x01, 0x01, 0x00, 0x00, 0x02, 0x05, 0x00, 0x00, 0x00, 0x01};
    Save("reader", "rle8", Concat(ReaderControl(), BuildBmp(rle8)));
    Save("reader", "rle8_short_reads", Concat(ReaderControl(0, 2, {0, 0, 0x85, 0xC0, 0xA3}), BuildBmp(rle8)));
    BmpRecipe rle4;
    rle4.compression = 2;
    rle4.bitCount = 4;
    rle4.width = 7;
    rle4.height = 3;
    rle4.palette = TestPalette(16);
    rle4.pixels = {0x05, 0x1F, 0x00, 0x00, 0x00, 0x05, 0x12, 0x34, 0x50,
                   0x00, 0x00, 0x00, 0x00, 0x02, 0x02, 0x01, 0x00, 0x01};
    Save("reader", "rle4", Concat(ReaderControl(1), BuildBmp(rle4)));
    BmpRecipe rleAt24 = rle8;
    rleAt24.bitCount = 24;
    rleAt24.palette.clear();
    Save("reader", "rle8_at_24_bits", Concat(ReaderControl(), BuildBmp(rleAt24)));
    Save("reader", "bits24_failing_reads",
         Concat(ReaderControl(0, 1, {0, 0, 0, 0, 0xE0, 0xC0}), BuildBmp(SeedFile(24, 4, 3))));
    // Row Reads that deliver half and claim more than they were asked for (plan 0x70), on a
    // work-buffer path and on the direct path.
    Save("reader", "bits16_overstated_reads",
         Concat(ReaderControl(0, 1, {0, 0, 0, 0x70, 0x70}), BuildBmp(SeedFile(16, 9, 3))));
    Save("reader", "bits24_overstated_reads",
         Concat(ReaderControl(0, 1, {0, 0, 0, 0x70, 0x70}), BuildBmp(SeedFile(24, 5, 3))));
    Bytes nullArguments = ReaderControl();
    nullArguments[4] = 8; // host mode: calls with null instances and records first
    Save("reader", "bits8_null_arguments", Concat(nullArguments, BuildBmp(SeedFile(8, 3, 2))));
}

// Writer control bytes; see the writer target for their meaning.
struct WriteSeed {
    uint8_t inputBits = 0; // 0: 8-bit rows, 7: 24-bit rows
    uint8_t palette = 1;   // 0: none, 1: a palette
    uint8_t count = 12;    // index into the palette counts: 3 is 2, 8 is 16, 12 is 256
    uint16_t width = 9;    // one less than the width
    uint8_t height = 3;
    uint8_t options = 0; // 1: present, 2: tagged, 4: compress, 8: top-down, 16/32: layout
    uint8_t depth = 0;   // index into the depths: 1 is 1, 2 is 4, 3 is 8, 4 is 16, 6 is 32
    uint8_t resolution = 3;
    uint8_t mode = 0; // 1: GetPlugStruct mode 2, 2: WriteRows before BeginWrite,
                      // 4: a writing instance without a stream first, 8: another
                      // layout begun and headed first
};

Bytes WriterInput(const WriteSeed &s)
{
    Bytes b = {s.inputBits,
               s.palette,
               s.count,
               0x21,
               static_cast<uint8_t>(s.width),
               static_cast<uint8_t>(s.width >> 8),
               s.height,
               s.options,
               s.depth,
               s.resolution,
               96,
               0,
               0,
               0,
               44,
               1,
               0,
               0,
               0,
               0,
               0,
               2,
               0,
               s.mode,
               0};
    const Bytes pixels = {0, 0, 0, 1, 2, 3, 3, 3, 3, 4, 5, 1, 1, 0, 7, 7, 9, 8, 7, 6};
    return Concat(b, pixels);
}

void WriterSeeds()
{
    Save("writer", "grey8", WriterInput({.palette = 0}));
    Save("writer", "bits1", WriterInput({.count = 3, .options = 1, .depth = 1}));
    Save("writer", "bits4", WriterInput({.count = 8, .options = 1, .depth = 2}));
    Save("writer", "rle4_odd_width", WriterInput({.count = 3, .width = 4, .options = 1 | 4, .depth = 2}));
    Save("writer", "rle8", WriterInput({.options = 1 | 4, .depth = 3}));
    Save("writer", "bits8_topdown", WriterInput({.options = 1 | 2 | 4 | 8, .depth = 3}));
    Save("writer", "bits24", WriterInput({.inputBits = 7}));
    Save("writer", "bits16_555", WriterInput({.inputBits = 7, .width = 2, .options = 1 | 2, .depth = 4}));
    Save("writer", "bits16_565", WriterInput({.inputBits = 7, .width = 2, .options = 1 | 2 | 16, .depth = 4}));
    Save("writer", "bits16_444", WriterInput({.inputBits = 7, .options = 1 | 2 | 32, .depth = 4}));
    Save("writer", "bits32", WriterInput({.inputBits = 7, .options = 1, .depth = 6}));
    Save("writer", "rows_before_begin", WriterInput({.mode = 2}));
    Save("writer", "instance_without_stream", WriterInput({.mode = 4}));
    Save("writer", "rle8_after_uncompressed_header", WriterInput({.options = 1 | 4, .depth = 3, .mode = 8}));
    Save("writer", "bits4_after_rle4_header",
         WriterInput({.count = 8, .width = 30, .options = 1, .depth = 2, .mode = 8}));
}

// RLE control bytes: mode (0 decode RLE8, 1 decode RLE4, 2 and 3 round trips), row length,
// start pixel, rows, Read schedule length.
Bytes RleInput(uint8_t mode, uint16_t length, uint8_t start, uint8_t rows, const Bytes &bytes)
{
    return Concat({mode, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), start, rows, 0}, bytes);
}

void RleSeeds()
{
    Save("rle", "decode8_records",
         RleInput(0, 10, 0, 4,
                  {0x00, 0x03, 0x0A, 0x0B, 0x0C, 0x00, 0x02, 0x05, 0x00, 0x00, 0x00, 0x02, 0x03, 0x02, 0x01, 0x07, 0x00,
                   0x01}));
    Save("rle", "decode4_records",
         RleInput(1, 8, 0, 3,
                  {0x05, 0x1F, 0x00, 0x00, 0x00, 0x05, 0x12, 0x34, 0x50, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00,
                   0x01}));
    Save("rle", "decode8_past_row", RleInput(0, 4, 2, 2, {0x09, 0x01, 0x00, 0x06, 1, 2, 3, 4, 5, 6, 0x00, 0x00}));
    Save("rle", "roundtrip8", RleInput(2, 24, 0, 1, {7, 7, 7, 1, 2, 3, 3, 4, 5, 6, 9, 9, 1, 2}));
    Save("rle", "roundtrip4", RleInput(3, 9, 0, 1, {0x12, 0x34, 0x34, 0x56, 0x11, 0x22, 0x33}));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    ReaderSeeds();
    WriterSeeds();
    RleSeeds();
    return 0;
}
