/*
 * Lays a bitmap out front to back from a recipe: file header, info header, masks, palette, gap and
 * pixels, each part appended where the last one ended. The pixel offset and the file size go into
 * the first 14 bytes only once the parts they count are in place. The other functions prepare what
 * BuildBmp consumes: palettes, padded rows and recipes with defaults that a test may still change.
 */
#include "bmp_builder.h"

#include <utility>

std::vector<uint8_t> BuildBmp(const BmpRecipe &recipe)
{
    std::vector<uint8_t> file(14, 0);
    file[0] = 'B';
    file[1] = 'M';
    if (recipe.headerSize == 12) {
        PutLe32(file, 14, 12);
        PutLe16(file, 18, static_cast<uint16_t>(recipe.width));
        PutLe16(file, 20, static_cast<uint16_t>(recipe.height));
        PutLe16(file, 22, recipe.planes);
        PutLe16(file, 24, recipe.bitCount);
    } else {
        PutLe32(file, 14, recipe.headerSize);
        PutLe32(file, 18, static_cast<uint32_t>(recipe.width));
        PutLe32(file, 22, static_cast<uint32_t>(recipe.height));
        PutLe16(file, 26, recipe.planes);
        PutLe16(file, 28, recipe.bitCount);
        PutLe32(file, 30, recipe.compression);
        PutLe32(file, 34, recipe.sizeImage);
        PutLe32(file, 38, static_cast<uint32_t>(recipe.xPelsPerMeter));
        PutLe32(file, 42, static_cast<uint32_t>(recipe.yPelsPerMeter));
        PutLe32(file, 46, recipe.clrUsed);
        PutLe32(file, 50, recipe.clrImportant);
        // Brings the header to its stated size: above 40 the rest is zeros, below 40 the fields
        // past its end are cut off again. A size of 16 leaves 30 bytes.
        file.resize(14 + recipe.headerSize, 0);
    }
    // After a 40-byte header the masks grow the file from 54 to 66 bytes; in a longer one they
    // overwrite zeros already there.
    for (size_t i = 0; i < recipe.masks.size(); ++i)
        PutLe32(file, 54 + 4 * i, recipe.masks[i]);
    file.insert(file.end(), recipe.palette.begin(), recipe.palette.end());
    file.insert(file.end(), recipe.gap, 0xEE);
    const uint32_t offBits = recipe.offBits.value_or(static_cast<uint32_t>(file.size()));
    if (file.size() < offBits)
        file.resize(offBits, 0xEE);
    PutLe32(file, 10, offBits);
    // An offset before the end of the palette or gap cuts them short: with 1078 bytes written and
    // offBits 1000, the last 78 go and the pixels start at 1000.
    file.resize(offBits);
    file.insert(file.end(), recipe.pixels.begin(), recipe.pixels.end());
    PutLe32(file, 2, static_cast<uint32_t>(file.size()));
    return file;
}

std::vector<uint8_t> TestPalette(int entries, int bytesPerEntry)
{
    std::vector<uint8_t> palette;
    for (int i = 0; i < entries; ++i) {
        palette.push_back(static_cast<uint8_t>(i));
        palette.push_back(static_cast<uint8_t>(255 - i));
        palette.push_back(static_cast<uint8_t>(i / 2));
        if (bytesPerEntry == 4)
            palette.push_back(0);
    }
    return palette;
}

BmpRecipe Uncompressed(uint16_t bitCount, int32_t width, int32_t height, std::vector<uint8_t> pixels)
{
    BmpRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.bitCount = bitCount;
    if (bitCount <= 8)
        recipe.palette = TestPalette(1 << bitCount);
    recipe.pixels = std::move(pixels);
    return recipe;
}

BmpRecipe HeaderRecipe(uint32_t headerSize, uint16_t bitCount, uint32_t compression, int32_t width, int32_t height)
{
    BmpRecipe recipe = Uncompressed(bitCount, width, height, std::vector<uint8_t>(64, 0x11));
    recipe.headerSize = headerSize;
    recipe.compression = compression;
    // Replaces the four-byte entries Uncompressed chose, so 256 colours take 768 bytes instead of
    // 1024.
    if (headerSize == 12 && bitCount <= 8)
        recipe.palette = TestPalette(1 << bitCount, 3);
    return recipe;
}

std::vector<uint8_t> PadRows(const std::vector<std::vector<uint8_t>> &rows, int32_t stride)
{
    std::vector<uint8_t> out;
    for (const auto &row : rows) {
        std::vector<uint8_t> padded = row;
        // A row longer than the stride is cut to it, so every row takes exactly stride bytes.
        padded.resize(static_cast<size_t>(stride), 0);
        out.insert(out.end(), padded.begin(), padded.end());
    }
    return out;
}
