// bmpprofile <read|write> LAYOUT [WIDTH HEIGHT]
// bmpprofile --list
//
// One read or one write of one layout through the plug-in, as the benchmark's host does it, for
// instruction counts under callgrind: only the plug-in's calls are collected (the host stream's
// copies inside them included), not the making of the image and file nor the host's filling of
// its strip. A small-file layout ("64x64-<layout>") is kSmallFilesProfiled whole files after one
// that is not collected (which resolves the library's symbols), each read into a fresh image or
// written from the rows of one in memory, as the benchmark times them. Prints what the counts are
// to be divided by ("per <count> <pixel|file>"); --list prints the layouts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <valgrind/callgrind.h>

#include "bmp_files.h"
#include "cases.h"
#include "plugin_host.h"

namespace {

constexpr int32_t kSmallFilesProfiled = 100;

// Run with --collect-atstart=no, callgrind collects only between Start and Stop.
class Collect final : public CallMeter {
public:
    void Start() override { CALLGRIND_TOGGLE_COLLECT; }
    void Stop() override { CALLGRIND_TOGGLE_COLLECT; }
};

void ListLayouts()
{
    const Sources none;
    for (const ReadCase &c : ReadCases(none))
        std::printf("read %s\n", c.name.c_str());
    for (const WriteCase &c : WriteCases(none))
        std::printf("write %s\n", c.name.c_str());
    for (const ReadCase &c : SmallFileReadCases(none))
        std::printf("read %s\n", c.name.c_str());
    for (const WriteCase &c : SmallFileWriteCases(none))
        std::printf("write %s\n", c.name.c_str());
}

// The first file's run, uncollected, and then kSmallFilesProfiled collected.
template <typename Run>
bool ProfileFiles(Run run)
{
    bool ok = run();
    Collect collect;
    collect.Start();
    for (int32_t i = 0; i < kSmallFilesProfiled; ++i)
        ok = run() && ok;
    collect.Stop();
    return ok;
}

bool ReadSmall(const Sources &sources, const std::string &layout, bool *found)
{
    for (const ReadCase &c : SmallFileReadCases(sources)) {
        if (c.name != layout)
            continue;
        *found = true;
        MemoryFile file(EncodeBmp(*c.source, c.layout));
        return ProfileFiles([&] {
            ReadShape shape;
            file.Rewind();
            return ReadWholeImage(file.Stream(), &shape);
        });
    }
    return false;
}

bool WriteSmall(const Sources &sources, const std::string &layout, bool *found)
{
    for (const WriteCase &c : SmallFileWriteCases(sources)) {
        if (c.name != layout)
            continue;
        *found = true;
        std::vector<uint8_t> rows = RowsInFileOrder(*c.source);
        MemoryFile stream;
        return ProfileFiles([&] {
            stream.Rewind();
            return WriteWholeImage(*c.source, rows, c.withOptions ? &c.options : nullptr, stream.Stream(), nullptr);
        });
    }
    return false;
}

bool ReadLarge(const Sources &sources, const std::string &layout, bool *found)
{
    for (const ReadCase &c : ReadCases(sources)) {
        if (c.name != layout)
            continue;
        *found = true;
        MemoryFile file(EncodeBmp(*c.source, c.layout));
        std::vector<uint8_t> strip;
        ReadShape shape;
        Collect collect;
        collect.Start();
        const bool read = ReadInStrips(file.Stream(), strip, &shape, {});
        collect.Stop();
        return read;
    }
    return false;
}

bool WriteLarge(const Sources &sources, const std::string &layout, bool *found)
{
    for (const WriteCase &c : WriteCases(sources)) {
        if (c.name != layout)
            continue;
        *found = true;
        // Room for any layout, its pages touched, so that the stream does not grow during the run.
        MemoryFile stream(std::vector<uint8_t>(c.source->pixels.size() * 4 / c.source->channels + 4096));
        std::vector<uint8_t> strip;
        Collect collect;
        return WriteInStrips(*c.source, c.source->height, c.withOptions ? &c.options : nullptr, stream.Stream(), strip,
                             &collect);
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        ListLayouts();
        return 0;
    }
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: bmpprofile <read|write> LAYOUT [WIDTH HEIGHT]\n       bmpprofile --list\n");
        return 2;
    }
    const std::string layout = argv[2];
    const bool reading = std::strcmp(argv[1], "read") == 0;
    bool found = false;
    bool ok = reading ? ReadSmall(MakeSources(kSmallFileSide, kSmallFileSide), layout, &found)
                      : WriteSmall(MakeSources(kSmallFileSide, kSmallFileSide), layout, &found);
    if (found) {
        std::printf("per\t%d\tfile\n", kSmallFilesProfiled);
        return ok ? 0 : 1;
    }
    const int32_t width = argc == 5 ? std::atoi(argv[3]) : 1000;
    const int32_t height = argc == 5 ? std::atoi(argv[4]) : 752;
    const Sources sources = MakeSources(width, height);
    ok = reading ? ReadLarge(sources, layout, &found) : WriteLarge(sources, layout, &found);
    if (!found) {
        std::fprintf(stderr, "bmpprofile: no %s layout named %s\n", argv[1], layout.c_str());
        return 2;
    }
    std::printf("per\t%lld\tpixel\n", static_cast<long long>(width) * height);
    return ok ? 0 : 1;
}
