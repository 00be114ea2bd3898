// bmpbench WORKDIR [--ours-only] [--width N] [PATTERN]
//
// Makes the benchmark's images and files, measures the plug-in, stb_image and the memcpy bound
// on every read and write layout, and prints one tab-separated line per figure:
//   speed <read|write> <layout> <tool> <ok|wrong|refused> <median> <min> <max>   (MP/s)
//   note <read|write> <layout> <text>
// It leaves in WORKDIR the files and expected colours the Pillow and ImageMagick peers are
// measured on, listed in manifest.tsv. PATTERN keeps the cases whose "read/<layout>" or
// "write/<layout>" contains it. --width sets the images' width (4000; an odd one gives every row
// padding).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bmp_files.h"
#include "cases.h"
#include "memcpy_bound.h"
#include "plugin_host.h"
#include "stb_peer.h"
#include "timing.h"

namespace {

constexpr int32_t kDefaultWidth = 4000;
constexpr int32_t kHeight = 3000;
constexpr int32_t kTinySide = 16; // the file ImageMagick's start-up is measured on

struct Options {
    std::string workDir;
    std::string pattern;
    int32_t width = kDefaultWidth;
    bool oursOnly = false;
};

void Save(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

void PrintSpeed(const char *direction, const std::string &name, const char *tool, const char *status, Figures f)
{
    std::printf("speed\t%s\t%s\t%s\t%s\t%.1f\t%.1f\t%.1f\n", direction, name.c_str(), tool, status, f.median, f.min,
                f.max);
    std::fflush(stdout);
}

const char *Verdict(bool correct)
{
    return correct ? "ok" : "wrong";
}

void PrintRleStats(const std::string &name, const RleStats &s)
{
    const auto ratio = [](int64_t a, int64_t b) { return b > 0 ? static_cast<double>(a) / static_cast<double>(b) : 0; };
    std::printf("note\tread\t%s\t%.1f pixels a record; encoded runs %.1f pixels, absolute runs %.1f pixels and "
                "%.0f%% of the pixels\n",
                name.c_str(), ratio(s.pixels, s.records), ratio(s.pixels - s.absolutePixels, s.records - s.absoluteRecords),
                ratio(s.absolutePixels, s.absoluteRecords), 100 * ratio(s.absolutePixels, s.pixels));
}

class Bench {
public:
    explicit Bench(const Options &options)
        : options_(options), sources_(MakeSources(options.width, kHeight)), manifest_(options.workDir + "/manifest.tsv")
    {
    }

    void Run()
    {
        for (const ReadCase &c : ReadCases(sources_))
            if (Selected("read/" + c.name))
                MeasureRead(c);
        for (const WriteCase &c : WriteCases(sources_))
            if (Selected("write/" + c.name))
                MeasureWrite(c);
    }

private:
    bool Selected(const std::string &id) const { return id.find(options_.pattern) != std::string::npos; }

    std::string PathOf(const std::string &name) const { return options_.workDir + "/" + name; }

    double Megapixels(const Image &image) const { return image.width * 1e-6 * image.height; }

    void MeasureRead(const ReadCase &c)
    {
        std::fprintf(stderr, "  read %s\n", c.name.c_str());
        const Image &image = *c.source;
        RleStats stats;
        const std::vector<uint8_t> file = EncodeBmp(image, c.layout, &stats);
        const std::vector<uint8_t> colours = ExpectedColours(image, c.layout);
        if (stats.records > 0)
            PrintRleStats(c.name, stats);
        Save(PathOf("read-" + c.name + ".bmp"), file);
        Save(PathOf("read-" + c.name + ".rgb"), colours);
        Save(PathOf("read-" + c.name + "-tiny.bmp"), EncodeBmp(Crop(image, kTinySide, kTinySide), c.layout));
        manifest_ << "read\t" << c.name << '\t' << image.width << '\t' << image.height << '\t'
                  << static_cast<int>(ColourMask(c.layout)) << '\n';
        manifest_.flush();

        const double mp = Megapixels(image);
        ReadShape shape;
        const bool correct = DecodeWithPlugin(file, &shape) == ExpectedRows(image, c.layout);
        PrintSpeed("read", c.name, "ours", Verdict(correct), Measure(mp, [&] {
                       stream_.OpenForReading(file);
                       const double start = NowSeconds();
                       ReadInStrips(&stream_.host, strip_, &shape, {});
                       return NowSeconds() - start;
                   }));
        if (!options_.oursOnly) {
            const std::vector<uint8_t> decoded = StbDecode(file);
            if (decoded.empty())
                PrintSpeed("read", c.name, "stb_image", "refused", {});
            else
                PrintSpeed("read", c.name, "stb_image",
                           Verdict(decoded.size() == colours.size() &&
                                   MatchesUnderMask(decoded.data(), colours, ColourMask(c.layout))),
                           Measure(mp, [&] { return StbDecodeSeconds(file); }));
        }
        const RowTraffic traffic = TrafficOf(c.layout, image, file.size());
        PrintSpeed("read", c.name, "memcpy", "ok",
                   Measure(mp, [&] { return CopyFileOutSeconds(file, image.height, traffic, strip_); }));
    }

    void MeasureWrite(const WriteCase &c)
    {
        std::fprintf(stderr, "  write %s\n", c.name.c_str());
        const Image &image = *c.source;
        const WriteOptions *options = c.withOptions ? &c.options : nullptr;
        const FileLayout sourceLayout = image.channels == 3 ? FileLayout::Rgb24
                                        : image.PaletteCount() == 2 ? FileLayout::Bits1
                                                                    : FileLayout::Bits8;
        Save(PathOf("write-" + c.name + ".src.bmp"), EncodeBmp(image, sourceLayout));
        manifest_ << "write\t" << c.name << '\t' << image.width << '\t' << image.height << '\n';
        manifest_.flush();

        const double mp = Megapixels(image);
        stream_.OpenForWriting();
        WriteInStrips(image, image.height, options, &stream_.host, strip_, nullptr);
        const std::vector<uint8_t> file = stream_.Written();
        PrintSpeed("write", c.name, "ours", Verdict(WritesLayout(file, image, c.layout)), Measure(mp, [&] {
                       CallClock clock;
                       stream_.OpenForWriting();
                       WriteInStrips(image, image.height, options, &stream_.host, strip_, &clock);
                       return clock.Seconds();
                   }));
        if (!options_.oursOnly && c.layout == FileLayout::Rgb24 && image.channels == 3) {
            const std::vector<uint8_t> rgb = RgbTopDown(image);
            std::vector<uint8_t> written;
            StbEncodeSeconds(rgb, image.width, image.height, written);
            PrintSpeed("write", c.name, "stb_image", Verdict(WritesLayout(written, image, c.layout)),
                       Measure(mp, [&] { return StbEncodeSeconds(rgb, image.width, image.height, stbOutput_); }));
        }
        const RowTraffic traffic = TrafficOf(c.layout, image, file.size());
        PrintSpeed("write", c.name, "memcpy", "ok", Measure(mp, [&] {
                       return CopyFileInSeconds(image, file.size(), traffic, strip_, stream_.output);
                   }));
    }

    // 8- and 24-bit rows with no padding go straight between the file and the host's rows; every
    // other row passes through the plug-in's work row.
    static RowTraffic TrafficOf(FileLayout layout, const Image &image, size_t fileBytes)
    {
        const bool rle = layout == FileLayout::Rle8 || layout == FileLayout::Rle4;
        const size_t stride = static_cast<size_t>(StrideOf(layout, image.width));
        const size_t hostBytes = static_cast<size_t>(BitsPerPixelOf(layout) <= 8 ? image.width : 3 * image.width);
        const bool direct = (layout == FileLayout::Bits8 || layout == FileLayout::Rgb24) && stride == hostBytes;
        return {rle ? fileBytes / static_cast<size_t>(image.height) : stride, hostBytes, !direct};
    }

    // The file has the layout's depth and compression and reads back as the source.
    static bool WritesLayout(const std::vector<uint8_t> &file, const Image &image, FileLayout layout)
    {
        if (file.size() < 54 || (GetLe32(file, 28) & 0xFFFF) != static_cast<uint32_t>(BitsPerPixelOf(layout)) ||
            GetLe32(file, 30) != CompressionOf(layout))
            return false;
        ReadShape shape;
        return DecodeWithPlugin(file, &shape) == ExpectedRows(image, layout);
    }

    Options options_;
    Sources sources_;
    std::ofstream manifest_;
    BenchStream stream_;
    std::vector<uint8_t> strip_, stbOutput_;
};

} // namespace

int main(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ours-only") == 0)
            options.oursOnly = true;
        else if (std::strcmp(argv[i], "--width") == 0 && i + 1 < argc)
            options.width = std::atoi(argv[++i]);
        else if (options.workDir.empty())
            options.workDir = argv[i];
        else
            options.pattern = argv[i];
    }
    if (options.workDir.empty() || options.width <= 0) {
        std::fprintf(stderr, "usage: bmpbench WORKDIR [--ours-only] [--width N] [PATTERN]\n");
        return 2;
    }
    Bench(options).Run();
    return 0;
}
