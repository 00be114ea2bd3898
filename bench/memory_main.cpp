// bmpmemory HEIGHT [PATTERN]
//
// Reads and writes every layout at 4000 x HEIGHT through the plug-in, with streams that hold
// only one strip of the image, and prints what the plug-in took from the platform heap:
//   memory <read|write> <layout> <height> <ok|wrong> <allocations> <peak bytes alive>
// and at the end the process's peak resident size:
//   rss <height> <KiB>
// HEIGHT is a multiple of 16.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bmp_files.h"
#include "cases.h"
#include "fake_heap.h"
#include "plugin_host.h"
#include "synthetic_stream.h"

namespace {

constexpr int32_t kWidth = 4000;

void Print(const char *direction, const std::string &name, int32_t height, bool ok)
{
    const fakeheap::Counts c = fakeheap::CurrentCounts();
    std::printf("memory\t%s\t%s\t%d\t%s\t%d\t%lld\n", direction, name.c_str(), height, ok ? "ok" : "wrong",
                c.allocations, static_cast<long long>(c.peakBytes));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || std::atoi(argv[1]) % kStripRows != 0) {
        std::fprintf(stderr, "usage: bmpmemory HEIGHT [PATTERN]   (HEIGHT a multiple of %d)\n", kStripRows);
        return 2;
    }
    const int32_t height = std::atoi(argv[1]);
    const std::string pattern = argc > 2 ? argv[2] : "";
    const Sources sources = MakeSources(kWidth, kStripRows);
    std::vector<uint8_t> strip;

    for (const ReadCase &c : ReadCases(sources)) {
        if (("read/" + c.name).find(pattern) == std::string::npos)
            continue;
        RepeatingFile file(EncodeBmp(*c.source, c.layout), height);
        ReadShape shape;
        fakeheap::Reset(fakeheap::Counting());
        const bool read = ReadInStrips(&file.host, strip, &shape, {});
        Print("read", c.name, height, read && shape.height == height && file.position == file.Length());
    }
    for (const WriteCase &c : WriteCases(sources)) {
        if (("write/" + c.name).find(pattern) == std::string::npos)
            continue;
        DiscardingStream sink;
        fakeheap::Reset(fakeheap::Counting());
        const bool written =
            WriteInStrips(*c.source, height, c.withOptions ? &c.options : nullptr, &sink.host, strip, nullptr);
        Print("write", c.name, height, written);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("rss\t%d\t%ld\n", height, usage.ru_maxrss);
    return 0;
}
