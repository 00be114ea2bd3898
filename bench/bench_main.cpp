// bmpbench WORKDIR [--ours-only] [--width N] [--height N] [--wide N] [PATTERN]
//
// A timing worker for bench/interleave.py. It makes the benchmark's images and files, checks
// every tool it times on them, prints what it can time, one tab-separated line each, then "ready":
//   case <read|write> <layout> <tool> <ok|wrong|refused>
//   note <read|write> <layout> <text>
// and then answers each line "time <read|write> <layout> <tool> <k>" on its standard input with
// the best seconds of k runs (the first request of a case runs it once more, untimed, before).
// Its tools: ours (the plug-in through a reused strip), ours-whole (into a fresh whole image, or
// from the rows of a whole image), stb_image, memcpy (the touched-bytes bound); on the layouts
// with a kernel of the AVX-512 level, when the processor runs it, ours-avx2 (ours with the level
// capped at AVX2); on the small-file cases ("64x64-<layout>", each run a few thousand whole
// files) ours-whole, stb_image and floor (the plug-in's stream calls for the file replayed
// without it, StreamFloor); with --wide N also ours@N and ours-whole@N, the same on the same
// pixels in rows of N (as many whole rows as they fill: 1,000,000 x 12 from 4000 x 3000), their
// seconds scaled to the case's pixel count, so that a round times very wide rows back to back
// with the case's own. Before the cases it prints the kernel level each of ours's tools runs at:
//   level <tool> <SSE2|SSSE3|AVX2|AVX-512>
// It leaves in WORKDIR the files and expected colours the Python peers are measured on, listed
// in manifest.tsv with the files a run takes. PATTERN keeps the cases whose "read/<layout>" or
// "write/<layout>" contains it.
// --width sets the images' width (4000; an odd one gives every row padding), --height their
// height (3000; a few rows keep very wide images in memory).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "bmp_files.h"
#include "cases.h"
#include "le_bytes.h"
#include "level_names.h"
#include "memcpy_bound.h"
#include "plugin_host.h"
#include "processor/kernel_level.h"
#include "stb_peer.h"
#include "stream_floor.h"

namespace {

constexpr int32_t kDefaultWidth = 4000;
constexpr int32_t kDefaultHeight = 3000;

struct Options {
    std::string workDir;
    std::string pattern;
    int32_t width = kDefaultWidth;
    int32_t height = kDefaultHeight;
    int32_t wideWidth = 0; // no very wide rows
    bool oursOnly = false;
};

void Save(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void PrintCase(const char *direction, const std::string &name, const char *tool, const char *status)
{
    std::printf("case\t%s\t%s\t%s\t%s\n", direction, name.c_str(), tool, status);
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
                name.c_str(), ratio(s.pixels, s.records),
                ratio(s.pixels - s.absolutePixels, s.records - s.absoluteRecords),
                ratio(s.absolutePixels, s.absoluteRecords), 100 * ratio(s.absolutePixels, s.pixels));
}

// One run of a tool on a case; returns its seconds.
using Run = std::function<double()>;

// The layouts a kernel of the AVX-512 level converts, which ours-avx2 also times at AVX2.
const std::set<std::string> kAvx512Layouts = {"read 16bit-555",  "read 16bit-565",  "read 32bit", "write 16bit-555",
                                              "write 16bit-565", "write 16bit-444", "write 32bit"};

bool TimesAvx2Too(const char *direction, const std::string &layout)
{
    return ProcessorKernelLevel() == KernelLevel::Avx512 && kAvx512Layouts.count(direction + (" " + layout)) != 0;
}

// What work gives with the kernel level capped at AVX2: a run's seconds, or whether a file came out
// right.
template <typename Work>
auto AtAvx2(const Work &work)
{
    CapKernelLevel(KernelLevel::Avx2);
    const auto result = work();
    CapKernelLevel(kHighestKernelLevel);
    return result;
}

void PrintLevels()
{
    std::printf("level\tours\t%s\n", KernelLevelName(CurrentKernelLevel()));
    if (ProcessorKernelLevel() == KernelLevel::Avx512)
        std::printf("level\tours-avx2\t%s\n", KernelLevelName(KernelLevel::Avx2));
}

// The seconds `times` runs of work take together.
template <typename Work>
double SecondsOf(int32_t times, Work work)
{
    const double start = NowSeconds();
    for (int32_t i = 0; i < times; ++i)
        work();
    return NowSeconds() - start;
}

class Bench {
public:
    explicit Bench(const Options &options)
        : options_(options), sources_(MakeSources(options.width, options.height)),
          smallSources_(MakeSources(kSmallFileSide, kSmallFileSide)), manifest_(options.workDir + "/manifest.tsv")
    {
        if (options.wideWidth > 0 && static_cast<int64_t>(options.width) * options.height >= options.wideWidth) {
            wide_ = Rewrapped(sources_, options.wideWidth);
            wideSuffix_.assign(1, '@').append(std::to_string(options.wideWidth));
        }
    }

    void Prepare()
    {
        PrintLevels();
        const std::vector<ReadCase> reads = ReadCases(sources_), wideReads = ReadCases(wide_);
        for (size_t i = 0; i < reads.size(); ++i)
            if (Selected("read/" + reads[i].name))
                PrepareRead(reads[i], wideReads[i]);
        for (const ReadCase &c : SmallFileReadCases(smallSources_))
            if (Selected("read/" + c.name))
                PrepareSmallRead(c);
        const std::vector<WriteCase> writes = WriteCases(sources_), wideWrites = WriteCases(wide_);
        for (size_t i = 0; i < writes.size(); ++i)
            if (Selected("write/" + writes[i].name))
                PrepareWrite(writes[i], wideWrites[i]);
        for (const WriteCase &c : SmallFileWriteCases(smallSources_))
            if (Selected("write/" + c.name))
                PrepareSmallWrite(c);
        std::printf("ready\n");
        std::fflush(stdout);
    }

    // Answers "time DIRECTION LAYOUT TOOL K" with the best of K runs, until the end of the input.
    void Serve()
    {
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream request(line);
            std::string verb, direction, layout, tool;
            int repetitions = 0;
            request >> verb >> direction >> layout >> tool >> repetitions;
            const auto found = runs_.find(direction + " " + layout + " " + tool);
            if (verb != "time" || found == runs_.end() || repetitions < 1) {
                std::printf("error unknown request: %s\n", line.c_str());
            } else {
                if (warmed_.insert(found->first).second)
                    found->second();
                double best = found->second();
                for (int i = 1; i < repetitions; ++i)
                    best = std::min(best, found->second());
                std::printf("%.9f\n", best);
            }
            std::fflush(stdout);
        }
    }

private:
    bool Selected(const std::string &id) const { return id.find(options_.pattern) != std::string::npos; }

    std::string PathOf(const std::string &name) const { return options_.workDir + "/" + name; }

    void Offer(const char *direction, const std::string &name, const char *tool, const char *status, Run run)
    {
        PrintCase(direction, name, tool, status);
        if (run)
            runs_[std::string(direction) + " " + name + " " + tool] = std::move(run);
    }

    // Kept alive for the runs that refer to them.
    template <typename T>
    T &Keep(T value)
    {
        auto owned = std::make_shared<T>(std::move(value));
        kept_.push_back(owned);
        return *owned;
    }

    bool WithWide() const { return !wideSuffix_.empty(); }

    // ours and ours-whole reading the case's layout of an image, as the tools named with the
    // suffix, their seconds scaled by `scale`; returns the file.
    const std::vector<uint8_t> &OfferOursRead(const ReadCase &c, const Image &image, const std::string &suffix,
                                              double scale)
    {
        RleStats stats;
        MemoryFile &source = Keep(MemoryFile(EncodeBmp(image, c.layout, &stats)));
        const std::vector<uint8_t> &file = source.data;
        if (stats.records > 0)
            PrintRleStats(c.name + suffix, stats);
        ReadShape shape;
        const char *verdict = Verdict(DecodeWithPlugin(file, &shape) == ExpectedRows(image, c.layout));
        const Run ours = [this, &source, scale] {
            ReadShape s;
            source.Rewind();
            const double start = NowSeconds();
            ReadInStrips(source.Stream(), strip_, &s, {});
            return scale * (NowSeconds() - start);
        };
        Offer("read", c.name, ("ours" + suffix).c_str(), verdict, ours);
        if (suffix.empty() && TimesAvx2Too("read", c.name)) {
            const bool sameAtAvx2 = AtAvx2([&file, &image, &c] {
                ReadShape s;
                return DecodeWithPlugin(file, &s) == ExpectedRows(image, c.layout);
            });
            Offer("read", c.name, "ours-avx2", Verdict(sameAtAvx2), [ours] { return AtAvx2(ours); });
        }
        Offer("read", c.name, ("ours-whole" + suffix).c_str(), verdict, [&source, scale] {
            ReadShape s;
            source.Rewind();
            const double start = NowSeconds();
            ReadWholeImage(source.Stream(), &s);
            return scale * (NowSeconds() - start);
        });
        return file;
    }

    // The same of writing; returns the file written.
    std::vector<uint8_t> OfferOursWrite(const WriteCase &c, const Image &image, const std::string &suffix, double scale)
    {
        const WriteOptions *options = c.withOptions ? &Keep(c.options) : nullptr;
        stream_.Empty();
        WriteInStrips(image, image.height, options, stream_.Stream(), strip_, nullptr);
        std::vector<uint8_t> file = stream_.data;
        std::vector<uint8_t> &rows = WholeRowsOf(image);
        stream_.Empty();
        WriteWholeImage(image, rows, options, stream_.Stream(), nullptr);
        const bool sameFromWhole = stream_.data == file;
        const bool correct = WritesLayout(file, image, c.layout);
        const Run ours = [this, &image, options, scale] {
            CallClock clock;
            stream_.Rewind();
            WriteInStrips(image, image.height, options, stream_.Stream(), strip_, &clock);
            return scale * clock.Seconds();
        };
        Offer("write", c.name, ("ours" + suffix).c_str(), Verdict(correct), ours);
        if (suffix.empty() && TimesAvx2Too("write", c.name)) {
            const bool sameAtAvx2 = AtAvx2([this, &image, &file, options] {
                stream_.Empty();
                WriteInStrips(image, image.height, options, stream_.Stream(), strip_, nullptr);
                return stream_.data == file;
            });
            Offer("write", c.name, "ours-avx2", Verdict(sameAtAvx2), [ours] { return AtAvx2(ours); });
        }
        Offer("write", c.name, ("ours-whole" + suffix).c_str(), Verdict(correct && sameFromWhole),
              [this, &image, &rows, options, scale] {
                  CallClock clock;
                  stream_.Rewind();
                  WriteWholeImage(image, rows, options, stream_.Stream(), &clock);
                  return scale * clock.Seconds();
              });
        return file;
    }

    // The case's pixel count over the very wide image's.
    static double WideScale(const Image &image, const Image &wide)
    {
        return static_cast<double>(image.width) * image.height / (static_cast<double>(wide.width) * wide.height);
    }

    void PrepareRead(const ReadCase &c, const ReadCase &wide)
    {
        std::fprintf(stderr, "  read %s\n", c.name.c_str());
        const Image &image = *c.source;
        const std::vector<uint8_t> &file = OfferOursRead(c, image, "", 1);
        if (WithWide())
            OfferOursRead(c, *wide.source, wideSuffix_, WideScale(image, *wide.source));
        OfferPeerRead(c, file, 1);
        const RowTraffic traffic = TrafficOf(c.layout, image, file);
        Offer("read", c.name, "memcpy", "ok",
              [this, &file, &image, traffic] { return CopyFileOutSeconds(file, image.height, traffic, strip_); });
    }

    // Whole small files, each read into a fresh image through a fresh instance, as the peers do.
    void PrepareSmallRead(const ReadCase &c)
    {
        std::fprintf(stderr, "  read %s\n", c.name.c_str());
        MemoryFile &source = Keep(MemoryFile(EncodeBmp(*c.source, c.layout)));
        const std::vector<uint8_t> &file = source.data;
        ReadShape shape;
        const bool correct = DecodeWithPlugin(file, &shape) == ExpectedRows(*c.source, c.layout);
        Offer("read", c.name, "ours-whole", Verdict(correct), [&source] {
            return SecondsOf(kSmallFilesPerRun, [&] {
                ReadShape s;
                source.Rewind();
                ReadWholeImage(source.Stream(), &s);
            });
        });
        StreamFloor &floor = Keep(StreamFloor{});
        Offer("read", c.name, "floor", Verdict(floor.RecordRead(source)),
              [&floor, &source] { return SecondsOf(kSmallFilesPerRun, [&] { floor.Replay(source); }); });
        OfferPeerRead(c, file, kSmallFilesPerRun);
    }

    // The file and its colours for the Python peers, and stb_image on it; a run reads it `files`
    // times.
    void OfferPeerRead(const ReadCase &c, const std::vector<uint8_t> &file, int32_t files)
    {
        const Image &image = *c.source;
        const std::vector<uint8_t> colours = ExpectedColours(image, c.layout);
        Save(PathOf("read-" + c.name + ".bmp"), file);
        Save(PathOf("read-" + c.name + ".rgb"), colours);
        manifest_ << "read\t" << c.name << '\t' << image.width << '\t' << image.height << '\t'
                  << static_cast<int>(ColourMask(c.layout)) << '\t' << files << '\n';
        manifest_.flush();
        if (options_.oursOnly)
            return;
        const std::vector<uint8_t> decoded = StbDecode(file);
        const bool correct =
            decoded.size() == colours.size() && MatchesUnderMask(decoded.data(), colours, ColourMask(c.layout));
        if (decoded.empty())
            Offer("read", c.name, "stb_image", "refused", nullptr);
        else
            Offer("read", c.name, "stb_image", Verdict(correct),
                  [&file, files] { return SecondsOf(files, [&] { StbDecodeAndFree(file); }); });
    }

    void PrepareWrite(const WriteCase &c, const WriteCase &wide)
    {
        std::fprintf(stderr, "  write %s\n", c.name.c_str());
        const Image &image = *c.source;
        SavePeerWriteSource(c, 1);
        const std::vector<uint8_t> file = OfferOursWrite(c, image, "", 1);
        const size_t fileBytes = file.size();
        if (WithWide())
            OfferOursWrite(c, *wide.source, wideSuffix_, WideScale(image, *wide.source));
        OfferStbWrite(c, 1);
        const RowTraffic traffic = TrafficOf(c.layout, image, file);
        Offer("write", c.name, "memcpy", "ok", [this, &image, fileBytes, traffic] {
            return CopyFileInSeconds(image, fileBytes, traffic, strip_, stream_.data);
        });
    }

    // Whole small files, each written from the rows of the image in memory through a fresh
    // instance, timed as a whole: nothing of the host's happens between the calls.
    void PrepareSmallWrite(const WriteCase &c)
    {
        std::fprintf(stderr, "  write %s\n", c.name.c_str());
        const Image &image = *c.source;
        SavePeerWriteSource(c, kSmallFilesPerRun);
        const WriteOptions *options = c.withOptions ? &Keep(c.options) : nullptr;
        std::vector<uint8_t> &rows = WholeRowsOf(image);
        stream_.Empty();
        WriteWholeImage(image, rows, options, stream_.Stream(), nullptr);
        const std::vector<uint8_t> written = stream_.data;
        Offer("write", c.name, "ours-whole", Verdict(WritesLayout(written, image, c.layout)),
              [this, &image, &rows, options] {
                  return SecondsOf(kSmallFilesPerRun, [&] {
                      stream_.Rewind();
                      WriteWholeImage(image, rows, options, stream_.Stream(), nullptr);
                  });
              });
        // The replay writes the same file, but for the headers and rows the plug-in made in its
        // own memory.
        StreamFloor &floor = Keep(StreamFloor{});
        const bool recorded = floor.RecordWrite(stream_, image, rows, options);
        stream_.Empty();
        floor.Replay(stream_);
        Offer("write", c.name, "floor", Verdict(recorded && stream_.data.size() == written.size()),
              [this, &floor] { return SecondsOf(kSmallFilesPerRun, [&] { floor.Replay(stream_); }); });
        OfferStbWrite(c, kSmallFilesPerRun);
    }

    // The image the Python peers write from, as a bitmap; a run writes it `files` times.
    void SavePeerWriteSource(const WriteCase &c, int32_t files)
    {
        const Image &image = *c.source;
        const FileLayout sourceLayout = image.channels == 3         ? FileLayout::Rgb24
                                        : image.PaletteCount() == 2 ? FileLayout::Bits1
                                                                    : FileLayout::Bits8;
        Save(PathOf("write-" + c.name + ".src.bmp"), EncodeBmp(image, sourceLayout));
        manifest_ << "write\t" << c.name << '\t' << image.width << '\t' << image.height << '\t' << files << '\n';
        manifest_.flush();
    }

    // stb_image writes 24-bit files only.
    void OfferStbWrite(const WriteCase &c, int32_t files)
    {
        const Image &image = *c.source;
        if (options_.oursOnly || c.layout != FileLayout::Rgb24 || image.channels != 3)
            return;
        const std::vector<uint8_t> &rgb = Keep(RgbTopDown(image));
        std::vector<uint8_t> written;
        StbEncode(rgb, image.width, image.height, written);
        Offer("write", c.name, "stb_image", Verdict(WritesLayout(written, image, c.layout)),
              [this, &rgb, &image, files] {
                  return SecondsOf(files, [&] { StbEncode(rgb, image.width, image.height, stbOutput_); });
              });
    }

    // One file-order copy of each source image, shared by the writes made from it.
    std::vector<uint8_t> &WholeRowsOf(const Image &image)
    {
        std::vector<uint8_t> &rows = wholeRows_[&image];
        if (rows.empty())
            rows = RowsInFileOrder(image);
        return rows;
    }

    // 8- and 24-bit rows with no padding go straight between the file and the host's rows; every
    // other row passes through the plug-in's work row.
    static RowTraffic TrafficOf(FileLayout layout, const Image &image, const std::vector<uint8_t> &file)
    {
        const bool rle = layout == FileLayout::Rle8 || layout == FileLayout::Rle4;
        const size_t stride = static_cast<size_t>(StrideOf(layout, image.width));
        const size_t hostBytes = static_cast<size_t>(BitsPerPixelOf(layout) <= 8 ? image.width : 3 * image.width);
        const bool direct = (layout == FileLayout::Bits8 || layout == FileLayout::Rgb24) && stride == hostBytes;
        const size_t pixelData = GetLe32(file, 10);
        const size_t rowBytes = rle ? (file.size() - pixelData) / static_cast<size_t>(image.height) : stride;
        return {rowBytes, hostBytes, !direct, pixelData};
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
    Sources smallSources_;
    Sources wide_;           // empty images without --wide
    std::string wideSuffix_; // "@N" with --wide N
    std::ofstream manifest_;
    MemoryFile stream_; // what the plug-in writes
    std::vector<uint8_t> strip_, stbOutput_;
    std::map<std::string, Run> runs_;
    std::set<std::string> warmed_;
    std::map<const Image *, std::vector<uint8_t>> wholeRows_;
    std::vector<std::shared_ptr<void>> kept_;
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
        else if (std::strcmp(argv[i], "--height") == 0 && i + 1 < argc)
            options.height = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--wide") == 0 && i + 1 < argc)
            options.wideWidth = std::atoi(argv[++i]);
        else if (options.workDir.empty())
            options.workDir = argv[i];
        else
            options.pattern = argv[i];
    }
    if (options.workDir.empty() || options.width <= 0 || options.height <= 0 || options.wideWidth < 0) {
        std::fprintf(stderr, "usage: bmpbench WORKDIR [--ours-only] [--width N] [--height N] [--wide N] [PATTERN]\n");
        return 2;
    }
    Bench bench(options);
    bench.Prepare();
    bench.Serve();
    return 0;
}
