/*
 * Builds small BMP files and host images from one fixed pattern, drives the plug-in over them
 * through an in-memory stream, and flattens what comes back into bytes that callers can compare.
 * Each run makes its own stream and instance and keeps no state here afterwards, so one job can
 * run on several threads at once. A write job ends by sending its file through the read path, so
 * its result covers both directions.
 */
#include "sample_images.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bmp_builder.h"
#include "memory_stream.h"
#include "read_area.h"

namespace {

constexpr int32_t kWidth = 61; // odd, and no multiple of 4, so every row has padding
// Prime, so a job that asks for more than one row per call ends in a short call: 37 rows by 7 are
// five calls of 7 and one of 2.
constexpr int32_t kHeight = 37;

using Bytes = std::vector<uint8_t>;

void Append(Bytes &out, const void *data, size_t count)
{
    const auto *bytes = static_cast<const uint8_t *>(data);
    out.insert(out.end(), bytes, bytes + count);
}

void AppendInt(Bytes &out, int32_t value)
{
    Append(out, &value, sizeof value);
}

// Pixel bytes of row y: smooth runs and busy stretches, so RLE paths meet both.
uint8_t Pattern(int32_t x, int32_t y, int32_t modulus)
{
    // Columns go in blocks of five, and in each row every third block repeats y. In row 0, x from
    // 0 to 4 gives 0, then x = 5 gives 35 and x = 6 gives 42, before the modulus.
    const int32_t value = (x / 5 + y) % 3 == 0 ? y : x * 7 + y * 3;
    return static_cast<uint8_t>(value % modulus);
}

Bytes UncompressedRows(int32_t bits, int32_t width, int32_t height)
{
    std::vector<Bytes> rows;
    for (int32_t y = 0; y < height; ++y) {
        Bytes row;
        for (int32_t i = 0; i < (bits * width + 7) / 8; ++i)
            row.push_back(Pattern(i, y, 256));
        rows.push_back(row);
    }
    return PadRows(rows, StrideOf(bits, width));
}

// An uncompressed sample of patterned rows with a resolution of its own.
BmpRecipe Sample(int32_t bits, int32_t height = kHeight)
{
    // A negative height stays in the recipe to mark a top-down file, while the rows are counted by
    // its absolute value.
    BmpRecipe recipe = Uncompressed(static_cast<uint16_t>(bits), kWidth, height,
                                    UncompressedRows(bits, kWidth, height < 0 ? -height : height));
    recipe.xPelsPerMeter = 3780;
    recipe.yPelsPerMeter = 2835;
    return recipe;
}

// RLE records of every kind: per row an encoded run, an absolute run, a run to the row's end
// and an end of line; one row ends in a delta down, and the data closes with an end of bitmap
// before the last rows.
Bytes RleRecords(bool rle4)
{
    Bytes records;
    const uint8_t big = rle4 ? 0x3C : 200;
    // The 34 rounds reach past row 33, because the delta in round 9 lands in row 11: rounds 10 to
    // 33 write rows 11 to 34. The end of bitmap then comes in row 35, so rows 10, 35 and 36 are
    // given nothing.
    for (int32_t y = 0; y < kHeight - 3; ++y) {
        records.insert(records.end(), {5, static_cast<uint8_t>(rle4 ? 0x12 * (y % 8) : y)});
        records.insert(records.end(), {0, 6});
        for (int i = 0; i < (rle4 ? 3 : 6); ++i)
            records.push_back(static_cast<uint8_t>(rle4 ? 0x10 * i + y % 16 : i * 31 + y));
        if (rle4)
            records.push_back(0); // 3 bytes of pixels are padded to 4
        if (y == 9) {
            // No end of line follows, as the delta itself leaves the row. It goes from column 11
            // to column 15, so round 10 starts there and its last run passes the row's end: 15 +
            // 11 + 50 = 76 pixels against a width of 61.
            records.insert(records.end(), {0, 2, 4, 2}); // 4 pixels on, 2 rows down
            continue;
        }
        // The 5 encoded and 6 absolute pixels are already placed, so 50 more fill the row of 61
        // exactly.
        records.insert(records.end(), {static_cast<uint8_t>(kWidth - 11), big, 0, 0});
    }
    records.insert(records.end(), {0, 1});
    return records;
}

BmpRecipe Rle(bool rle4)
{
    BmpRecipe recipe;
    recipe.bitCount = rle4 ? 4 : 8;
    recipe.compression = rle4 ? 2 : 1;
    recipe.width = kWidth;
    recipe.height = kHeight;
    recipe.palette = TestPalette(rle4 ? 16 : 256);
    recipe.pixels = RleRecords(rle4);
    return recipe;
}

// The host's rows of a file the reader accepted, from its header.
ReadArea ReadAreaOf(const Bytes &file, const ImageInfo &info)
{
    // The header's size follows the 14-byte file header. A 12-byte core header has its bit count
    // at 24 and no compression field, so offset 30 would fall in its palette.
    const bool core = GetLe32(file, 14) <= 12;
    const uint32_t bits = core ? GetLe16(file, 24) : GetLe16(file, 28);
    const uint32_t compression = core ? 0 : GetLe32(file, 30);
    return {ReadPathOf(bits, compression), FileStride(bits, info.width), info.width, 0};
}

int32_t BMP_STDCALL CollectProperty(int32_t id, int32_t, const int32_t *value, void *userData)
{
    auto *out = static_cast<Bytes *>(userData);
    AppendInt(*out, id);
    AppendInt(*out, *value);
    return 1;
}

void AddReadJobs(std::vector<ReadJob> &jobs, const std::string &name, const Bytes &file, bool smallerPitch)
{
    jobs.push_back({name, file, 0, 1});
    jobs.push_back({name + " pitch+13 by 7", file, 13, 7});
    // -5 wraps to 4294967291 in the unsigned field; RunReadJob casts it back to a signed value and
    // adds it to the natural pitch, which gives five bytes less.
    if (smallerPitch)
        jobs.push_back({name + " pitch-5 by 4", file, static_cast<uint32_t>(-5), 4});
}

} // namespace

std::vector<ReadJob> SampleReadJobs()
{
    std::vector<ReadJob> jobs;
    AddReadJobs(jobs, "1-bit", BuildBmp(Sample(1)), true);
    BmpRecipe nibbles = Sample(4);
    // Some pixels name an index past the five colours declared: byte 6 of row 0 is 42, or 0x2A,
    // whose second pixel is index 10.
    nibbles.clrUsed = 5;
    AddReadJobs(jobs, "4-bit", BuildBmp(nibbles), true);
    AddReadJobs(jobs, "8-bit", BuildBmp(Sample(8)), false);
    BmpRecipe core = Sample(8);
    core.headerSize = 12;
    core.palette = TestPalette(256, 3);
    AddReadJobs(jobs, "8-bit core header", BuildBmp(core), false);
    AddReadJobs(jobs, "16-bit", BuildBmp(Sample(16)), true);
    BmpRecipe fields16 = Sample(16);
    fields16.compression = 3;
    fields16.masks = {0xF800, 0x07E0, 0x001F};
    AddReadJobs(jobs, "16-bit 5-6-5", BuildBmp(fields16), true);
    AddReadJobs(jobs, "24-bit top-down", BuildBmp(Sample(24, -kHeight)), false);
    AddReadJobs(jobs, "32-bit", BuildBmp(Sample(32)), true);
    BmpRecipe fields32 = Sample(32);
    fields32.headerSize = 124;
    fields32.compression = 3;
    fields32.masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
    AddReadJobs(jobs, "32-bit 10-10-10", BuildBmp(fields32), true);
    AddReadJobs(jobs, "RLE8", BuildBmp(Rle(false)), false);
    AddReadJobs(jobs, "RLE4", BuildBmp(Rle(true)), false);
    return jobs;
}

std::vector<WriteJob> SampleWriteJobs()
{
    struct Kind {
        const char *name;
        int32_t bits;
        int32_t hasPalette;
        int32_t paletteCount;
        bool hasOptions;
        WriteOptions options;
    };
    const Kind kinds[] = {
        {"grey 8-bit", 8, 0, 0, false, {}},
        {"1-bit", 8, 1, 2, true, {WriteOptionsTag, 1, 0, 0, 0}},
        {"4-bit", 8, 1, 16, true, {WriteOptionsTag, 4, 0, 0, 0}},
        {"RLE4", 8, 1, 16, true, {WriteOptionsTag, 4, 1, 0, 0}},
        {"RLE8", 8, 1, 256, true, {WriteOptionsTag, 8, 1, 0, 0}},
        {"8-bit top-down", 8, 1, 200, true, {WriteOptionsTag, 8, 1, 1, 0}},
        {"24-bit", 24, 0, 0, false, {}},
        {"16-bit 5-5-5", 24, 0, 0, true, {WriteOptionsTag, 16, 0, 0, 0}},
        {"16-bit 5-6-5", 24, 0, 0, true, {WriteOptionsTag, 16, 0, 0, Layout565}},
        {"16-bit 4-4-4", 24, 0, 0, true, {WriteOptionsTag, 16, 0, 0, Layout444}},
        {"32-bit", 24, 0, 0, true, {WriteOptionsTag, 32, 0, 0, 0}},
    };
    // Long enough for every path: 1-bit packing reads 8 x its stride, 24-bit rows their stride.
    const int32_t rowBytes = StrideOf(24, kWidth) + 8 * StrideOf(1, kWidth);
    std::vector<WriteJob> jobs;
    int32_t dpi = 72;
    for (const Kind &kind : kinds) {
        WriteJob job{};
        job.name = kind.name;
        job.desc.colorType = kind.bits == 24 ? ColorRgb : kind.hasPalette ? ColorIndexed : ColorGray;
        job.desc.bitsPerPixel = kind.bits;
        job.desc.hasPalette = kind.hasPalette;
        job.desc.paletteCount = kind.paletteCount;
        for (int i = 0; i < 256; ++i)
            job.desc.palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i),
                                   0};
        job.desc.width = kWidth;
        job.desc.height = kHeight;
        job.hasOptions = kind.hasOptions;
        job.options = kind.options;
        job.dpi = dpi += 25;
        job.rowBytes = rowBytes;
        job.rowsPerCall = 1 + static_cast<int32_t>(jobs.size()) % 5;
        // Indexed rows may hold only indices the palette has, so a palette of 2 gives bytes 0 and
        // 1. The lower bound of 1 keeps a count of 0 from becoming a division by zero.
        const int32_t modulus = kind.bits == 8 && kind.hasPalette ? std::max(kind.paletteCount, 1) : 256;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < rowBytes; ++x)
                job.rows.push_back(Pattern(x, y, modulus));
        jobs.push_back(job);
    }
    return jobs;
}

std::vector<uint8_t> RunReadJob(const ReadJob &job, DeliveredBytes delivered)
{
    Bytes out;
    MemoryStream stream(job.file);
    PlugStruct *instance = GetPlugStruct(stream.Stream(), 0, 0);
    if (instance == nullptr)
        return out;
    const PlugTable &t = *BmpPlugTableOf(instance);
    ImageInfo info{};
    info.size = sizeof info;
    const int32_t accepted = t.ReadHeader(instance, &info);
    // The thread test expects this byte at index 0, so nothing may be appended before it.
    out.push_back(static_cast<uint8_t>(accepted));
    Append(out, &info, sizeof info);
    ReadParams params{};
    params.size = sizeof params;
    t.GetReadParams(instance, &params);
    Append(out, &params, sizeof params);
    t.EnumProperties(instance, CollectProperty, &out);
    if (accepted == 1) {
        ReadArea rows = ReadAreaOf(job.file, info);
        rows.pitch = static_cast<uint32_t>(rows.NaturalPitch() + static_cast<int32_t>(job.pitch));
        const uint32_t pitch = rows.pitch;
        const int64_t spacing = rows.Spacing(), promised = rows.Promised();
        for (int32_t done = 0; done < info.height;) {
            const uint32_t n = std::min<uint32_t>(job.rowsPerCall, static_cast<uint32_t>(info.height - done));
            // The block ends with the last row's promised bytes, so a memory checker can notice a
            // write past them, and it is left unfilled so that a promised byte nobody wrote can
            // show too. rowsPerCall must be at least 1: with 0, n - 1 would wrap and the loop
            // would not advance.
            auto *area = static_cast<uint8_t *>(std::malloc(static_cast<size_t>((n - 1) * spacing + promised)));
            AppendInt(out, static_cast<int32_t>(t.ReadRows(instance, n, &area, pitch)));
            for (uint32_t r = 0; r < n; ++r) {
                const uint8_t *row = area + r * spacing;
                if (delivered != nullptr)
                    delivered(row, static_cast<size_t>(promised));
                Append(out, row, static_cast<size_t>(promised));
            }
            std::free(area);
            done += static_cast<int32_t>(n);
        }
    }
    AppendInt(out, t.GetStatus(instance));
    t.Release(instance);
    return out;
}

std::vector<uint8_t> RunWriteJob(const WriteJob &job, DeliveredBytes delivered)
{
    MemoryStream stream;
    PlugStruct *instance = GetPlugStruct(stream.Stream(), 1, 0);
    if (instance == nullptr)
        return {};
    const PlugTable &t = *BmpPlugTableOf(instance);
    WriteDesc desc = job.desc;
    // Set here and not when the job is made: jobs are copied into vectors, and a stored pointer
    // would go on naming the options of the object copied from.
    desc.options = job.hasOptions ? &job.options : nullptr;
    WriteParams params{};
    // Kept apart from the file, so that the returned bytes can begin with the file's signature.
    Bytes results;
    results.push_back(static_cast<uint8_t>(t.BeginWrite(instance, &desc, &params)));
    t.SetProperty(instance, PropertyXResolution, &job.dpi, 0);
    t.SetProperty(instance, PropertyYResolution, &job.dpi, 0);
    results.push_back(static_cast<uint8_t>(t.WriteHeader(instance)));
    for (int32_t done = 0; done < desc.height; done += job.rowsPerCall) {
        const int32_t n = std::min(job.rowsPerCall, desc.height - done);
        const uint8_t *first = job.rows.data() + static_cast<size_t>(done) * job.rowBytes;
        AppendInt(results, t.WriteRows(instance, n, &first, job.rowBytes));
    }
    t.Release(instance);
    // The file is looked at only after Release, so whatever the plug-in writes while letting go of
    // the instance is part of it.
    if (delivered != nullptr)
        delivered(stream.data.data(), stream.data.size());
    Bytes out = stream.data;
    out.insert(out.end(), results.begin(), results.end());
    const Bytes readBack = RunReadJob({job.name, stream.data, 0, 5}, delivered);
    out.insert(out.end(), readBack.begin(), readBack.end());
    return out;
}
