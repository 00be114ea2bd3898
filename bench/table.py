"""Prints the benchmark's one table from the figures bench/interleave.py and bmpmemory left in
WORKDIR: speed per layout for us and each peer (median over the rounds), the ratios taken within
each round (median and range over the rounds) to the fastest correct peer and to the memcpy
bound, our time a pixel in very wide rows against the images' own, the targets, and the
plug-in's memory against image height.

usage: table.py WORKDIR [BASELINE_RESULTS]
A baseline (an earlier run's results.tsv) adds our figure from then and the speed-up since."""

import collections
import statistics
import sys

TOOLS = ("ours", "ours-avx2", "ours-whole", "stb_image", "Pillow", "ImageMagick", "OpenCV", "SDL2", "gdk-pixbuf",
         "memcpy")
PEERS = ("stb_image", "Pillow", "ImageMagick", "OpenCV", "SDL2", "gdk-pixbuf")
READS = ("1bit", "4bit", "8bit", "rle8", "rle4", "16bit-555", "16bit-565", "24bit", "32bit")
WRITES = ("1bit", "4bit", "8bit", "8bit-grey", "rle8", "rle4", "16bit-555", "16bit-565", "16bit-444", "24bit", "32bit")
# Whole 64 x 64 files, many to a run, in files per second: ours-whole against the peers and
# against its floor, the plug-in's stream calls replayed without it.
SMALL_FILES = ("64x64-8bit", "64x64-24bit", "64x64-rle8")
SMALL_TOOLS = ("ours-whole", "floor") + PEERS
SMALL_FILE_LEAD = 1.5  # over the fastest correct peer, or
SMALL_FILE_FLOOR = 0.8  # of the floor
# The share of the touched-bytes bound a path is held to. Every layout without one is held to
# PEER_LEAD over the fastest correct peer or to FULL_BOUND.
DIRECT = {("read", "8bit"), ("read", "24bit"), ("write", "8bit"), ("write", "8bit-grey"), ("write", "24bit")}
FULL_BOUND = 0.95
BOUND_SHARE = {**{case: FULL_BOUND for case in DIRECT}, ("read", "32bit"): FULL_BOUND, ("write", "32bit"): FULL_BOUND,
               ("read", "1bit"): 0.6, ("read", "4bit"): 0.6, ("write", "1bit"): 0.6, ("write", "4bit"): 0.6,
               ("write", "16bit-555"): 0.5, ("write", "16bit-565"): 0.5, ("write", "16bit-444"): 0.5}
# The shares that depend on the kernel level the tool ran at (bmpbench's "level" lines): the
# AVX-512 level's 16-bit reading, and the AVX2 level's, forced (ours-avx2) or the processor's.
LEVEL_BOUND_SHARE = {("read", "16bit-555"): {"AVX-512": FULL_BOUND, "AVX2": 0.75},
                     ("read", "16bit-565"): {"AVX-512": FULL_BOUND, "AVX2": 0.75}}
LEVEL_TOOLS = ("ours", "ours-avx2")
PEER_LEAD = 3
RLE_READS = {("read", "rle8"), ("read", "rle4")}
# How much dearer a pixel may be in very wide rows than in the images' own, for ours-whole: the
# host's memory is out of the cache at both widths then, so the ratio is the plug-in's own.
WIDE_COST = 1.3
WIDE_TOOLS = ("ours", "ours-whole")
WIDE_TARGET_TOOL = "ours-whole"

Speed = collections.namedtuple("Speed", "status median low high")
Ratio = collections.namedtuple("Ratio", "median low high")


class Results:
    """speeds[direction, layout, tool]: Speed; rounds[direction, layout][round][tool]: MP/s."""

    def __init__(self, path):
        self.speeds, self.notes, self.levels = {}, collections.defaultdict(list), {}
        self.rounds = collections.defaultdict(lambda: collections.defaultdict(dict))
        with open(path) as results:
            for line in results:
                fields = line.rstrip("\n").split("\t")
                if fields[0] == "speed":
                    direction, layout, tool, status = fields[1:5]
                    self.speeds[direction, layout, tool] = Speed(status, *map(float, fields[5:8]))
                elif fields[0] == "note":
                    self.notes[fields[1], fields[2]].append(fields[3])
                elif fields[0] == "level":
                    self.levels[fields[1]] = fields[2]
                elif fields[0] == "round":
                    number, direction, layout, tool, rate = fields[1:6]
                    self.rounds[direction, layout][int(number)][tool] = float(rate)

    def correct_peers(self, direction, layout):
        return [p for p in PEERS if self.speeds.get((direction, layout, p), Speed("", 0, 0, 0)).status == "ok"]

    def ratio(self, direction, layout, tool, others):
        """tool against the fastest of the others within each round; None when no round has both."""
        values = []
        for rates in self.rounds[direction, layout].values():
            found = [rates[o] for o in others if o in rates]
            if tool in rates and found and max(found) > 0:
                values.append(rates[tool] / max(found))
        return Ratio(statistics.median(values), min(values), max(values)) if values else None

    def peer_ratio(self, direction, layout):
        """Ours into (or from) a whole image, as every peer works, against the fastest correct peer
        of each round; with the peer fastest in most rounds."""
        peers = self.correct_peers(direction, layout)
        if not peers:
            return None, None
        fastest = collections.Counter(max((r[p], p) for p in peers if p in r)[1]
                                      for r in self.rounds[direction, layout].values() if any(p in r for p in peers))
        return self.ratio(direction, layout, "ours-whole", peers), fastest.most_common(1)[0][0] if fastest else None

    def bound_ratio(self, direction, layout, tool="ours"):
        return self.ratio(direction, layout, tool, ["memcpy"])

    def bound_share(self, direction, layout, tool="ours"):
        """The share of the bound the tool is held to at the level it ran at; None for none."""
        if (direction, layout) in LEVEL_BOUND_SHARE:
            return LEVEL_BOUND_SHARE[direction, layout].get(self.levels.get(tool))
        return BOUND_SHARE.get((direction, layout)) if tool == "ours" else None

    def floor_ratio(self, direction, layout):
        return self.ratio(direction, layout, "ours-whole", ["floor"])

    def wide_width(self):
        """N of the tools "ours@N" that read and write the same pixels in rows of N; None without."""
        widths = {int(t.split("@")[1]) for _, _, t in self.speeds if t.startswith("ours@")}
        return min(widths) if widths else None

    def wide_cost(self, direction, layout, tool):
        """The tool's time a pixel in very wide rows against in the images' own, within each
        round; None when no round has both."""
        wide = f"{tool}@{self.wide_width()}"
        values = [rates[tool] / rates[wide] for rates in self.rounds[direction, layout].values()
                  if tool in rates and rates.get(wide, 0) > 0]
        return Ratio(statistics.median(values), min(values), max(values)) if values else None

    def measured(self):
        """(direction, layout) of every case of the benchmark's images we were timed on, in the
        table's order."""
        return [(d, l) for d, layouts in (("read", READS), ("write", WRITES)) for l in layouts
                if (d, l, "ours") in self.speeds]

    def measured_small(self):
        """(direction, layout) of every small-file case we were timed on."""
        return [(d, l) for d in ("read", "write") for l in SMALL_FILES if (d, l, "ours-whole") in self.speeds]


def rate(value):
    return f"{value:.0f}" if value >= 100 else f"{value:.1f}"


def cell(speed, unit=1):
    """The median (min-max), in units of `unit`."""
    if speed is None:
        return ""
    if speed.status == "refused":
        return "refuses"
    mark = "" if speed.status == "ok" else " WRONG"
    return f"{rate(speed.median / unit)} ({rate(speed.low / unit)}-{rate(speed.high / unit)}){mark}"


def ratio_cell(r):
    return f"{r.median:.2f}x ({r.low:.2f}-{r.high:.2f})" if r else ""


def print_speed_table(results, baseline):
    header = ["", "layout"] + list(TOOLS) + ["whole/peer", "ours/bound", "ours-avx2/bound"]
    if baseline:
        # The speeds of two runs meet different loads; the ratios within each run's rounds do not.
        header += ["ours before", "speed-up", "ours/bound before"]
    rows = []
    for direction, layout in results.measured():
        ours = results.speeds[direction, layout, "ours"]
        peer, fastest = results.peer_ratio(direction, layout)
        row = [direction, layout] + [cell(results.speeds.get((direction, layout, t))) for t in TOOLS]
        row += [f"{ratio_cell(peer)} {fastest}" if peer else "no peer", ratio_cell(results.bound_ratio(direction, layout)),
                ratio_cell(results.bound_ratio(direction, layout, "ours-avx2"))]
        if baseline:
            before = baseline.speeds.get((direction, layout, "ours"))
            row += [rate(before.median) if before else "", f"{ours.median / before.median:.2f}x" if before else "",
                    ratio_cell(baseline.bound_ratio(direction, layout))]
        rows.append(row)
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    for r in [header] + rows:
        print("  ".join(text.ljust(width) for text, width in zip(r, widths)).rstrip())
    for (direction, layout), texts in sorted(results.notes.items()):
        for text in texts:
            print(f"  {direction} {layout}: {text}")


def print_wide_table(results, size):
    width = results.wide_width()
    if width is None:
        return
    columns, height = size
    print()
    print(f"The same pixels in rows of {width:,} ({width} x {columns * height // width}), ours only: MP/s, and the time")
    print(f"a pixel against {columns} x {height}, within each round: median (min-max) over the rounds")
    header = ["", "layout"] + [f"{t}@{width}" for t in WIDE_TOOLS] + [f"{t} wide/normal" for t in WIDE_TOOLS]
    rows = [[d, l] + [cell(results.speeds.get((d, l, f"{t}@{width}"))) for t in WIDE_TOOLS] +
            [ratio_cell(results.wide_cost(d, l, t)) for t in WIDE_TOOLS] for d, l in results.measured()]
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    for r in [header] + rows:
        print("  ".join(text.ljust(width) for text, width in zip(r, widths)).rstrip())


def print_small_file_table(results, baseline):
    cases = results.measured_small()
    if not cases:
        return
    print()
    print("Whole 64 x 64 files, thousands of files per second, each read into a fresh image or")
    print("written from the rows of one in memory through a fresh instance (the Python peers' figures")
    print("include their calls from Python); whole/peer as above. floor replays the plug-in's own stream")
    print("calls for the file through the same stream without the plug-in (into a fresh image when")
    print("reading); whole/floor is ours-whole against it.")
    header = ["", "layout"] + list(SMALL_TOOLS) + ["whole/peer", "whole/floor"] + (["whole/peer before"] if baseline else [])
    rows = []
    for direction, layout in cases:
        peer, fastest = results.peer_ratio(direction, layout)
        speeds = [cell(results.speeds.get((direction, layout, t)), 1000) for t in SMALL_TOOLS]
        rows.append([direction, layout] + speeds + [f"{ratio_cell(peer)} {fastest}" if peer else "no peer",
                                                    ratio_cell(results.floor_ratio(direction, layout))])
        if baseline:
            before, fastest_before = baseline.peer_ratio(direction, layout)
            rows[-1].append(f"{ratio_cell(before)} {fastest_before}" if before else "")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    for r in [header] + rows:
        print("  ".join(text.ljust(width) for text, width in zip(r, widths)).rstrip())


def target_lines(results, size):
    """(target, figure, met) for every target that applies to the layouts measured."""
    lines = []
    for direction, layout in results.measured() + results.measured_small():
        name = f"{direction} {layout}"
        if any(speed.status != "ok" for (d, l, t), speed in results.speeds.items()
               if (d, l) == (direction, layout) and t.split("@")[0] in ("ours", "ours-whole")):
            lines.append((f"{name}: decodes or encodes correctly", "WRONG", False))
        peer, fastest = results.peer_ratio(direction, layout)
        if layout in SMALL_FILES:
            floor = results.floor_ratio(direction, layout)
            if peer:
                lines.append((f"{name}: >= 1x every correct peer ({fastest})", f"{peer.median:.2f}x", peer.median >= 1))
            if peer or floor:
                met = (peer is not None and peer.median >= SMALL_FILE_LEAD) or \
                      (floor is not None and floor.median >= SMALL_FILE_FLOOR)
                figures = " / ".join(f"{r.median:.2f}x" if r else "-" for r in (peer, floor))
                lines.append((f"{name}: >= {SMALL_FILE_LEAD}x the fastest correct peer or >= {SMALL_FILE_FLOOR}x "
                              "its floor", figures, met))
            continue
        bound = results.bound_ratio(direction, layout)
        share = results.bound_share(direction, layout)
        forced, forced_share = results.bound_ratio(direction, layout, "ours-avx2"), \
            results.bound_share(direction, layout, "ours-avx2")
        if forced and forced_share:
            lines.append((f"{name} at the AVX2 level, forced: >= {forced_share}x the memcpy bound",
                          f"{forced.median:.2f}x", forced.median >= forced_share))
        if peer:
            lines.append((f"{name}: >= 1x every correct peer ({fastest})", f"{peer.median:.2f}x", peer.median >= 1))
        if share and bound:
            lines.append((f"{name}: >= {share}x the memcpy bound", f"{bound.median:.2f}x", bound.median >= share))
        elif peer and bound:
            met = peer.median >= PEER_LEAD or bound.median >= FULL_BOUND
            lines.append((f"{name}: >= {PEER_LEAD}x the fastest correct peer or >= {FULL_BOUND}x the bound",
                          f"{peer.median:.2f}x / {bound.median:.2f}x", met))
        if (direction, layout) in RLE_READS and "ImageMagick" in results.correct_peers(direction, layout):
            magick = results.ratio(direction, layout, "ours-whole", ["ImageMagick"])
            if magick:
                lines.append((f"{name}: >= 5x ImageMagick", f"{magick.median:.2f}x", magick.median >= 5))
        wide = results.wide_cost(direction, layout, WIDE_TARGET_TOOL)
        if wide:
            lines.append((f"{name}: a pixel at width {results.wide_width():,} <= {WIDE_COST}x at width {size[0]:,}",
                          f"{wide.median:.2f}x", wide.median <= WIDE_COST))
    return lines


def print_targets(results, size, memory):
    lines = target_lines(results, size) + memory_target(memory)
    if not lines:
        return
    print()
    print(f"Targets (medians of the ratios within each round): {sum(met for _, _, met in lines)} of {len(lines)} met")
    width = max(len(t) for t, _, _ in lines)
    for target, figure, met in lines:
        print(f"  {target.ljust(width)}  {figure:>13}  {'met' if met else 'NOT MET'}")


Heap = collections.namedtuple("Heap", "status allocations peak_bytes")


def load_memory(path):
    """{(direction, layout): {height: Heap}}, and {height: max RSS in KiB}"""
    heaps, rss = collections.defaultdict(dict), {}
    try:
        with open(path) as memory:
            for line in memory:
                fields = line.rstrip("\n").split("\t")
                if fields[0] == "memory":
                    direction, layout, height, status, allocations, peak_bytes = fields[1:7]
                    heaps[direction, layout][int(height)] = Heap(status, int(allocations), int(peak_bytes))
                elif fields[0] == "rss":
                    rss[int(fields[1])] = int(fields[2])
    except FileNotFoundError:
        pass
    return heaps, rss


def memory_target(memory):
    heaps, _ = memory
    if not heaps:
        return []
    failing = [f"{d} {l}" for (d, l), by_height in heaps.items()
               if len(set(by_height.values())) > 1 or any(h.allocations > 2 or h.status != "ok" for h in by_height.values())]
    return [("memory: the instance and one row buffer, the same at every height",
             "all" if not failing else ", ".join(failing), not failing)]


def heap_cell(heap):
    if heap is None:
        return ""
    return f"{heap.allocations} / {heap.peak_bytes:,} B" + ("" if heap.status == "ok" else " WRONG")


def print_memory(memory):
    heaps, rss = memory
    if not rss:
        return
    heights = sorted(rss)
    print()
    print("Memory against image height, 4000 x H, streams that hold one strip: the plug-in's platform")
    print("heap (allocations / peak bytes alive), and the peak resident size of the whole process")
    header = ["", "layout"] + [f"H = {h}" for h in heights]
    rows = []
    for direction, layouts in (("read", READS), ("write", WRITES)):
        rows += [[direction, layout] + [heap_cell(heaps[direction, layout].get(h)) for h in heights]
                 for layout in layouts if (direction, layout) in heaps]
    rows.append(["process", "max RSS"] + [f"{rss[h]:,} KiB" for h in heights])
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    for r in [header] + rows:
        print("  ".join(text.ljust(width) for text, width in zip(r, widths)).rstrip())


def image_size(work_dir):
    """The benchmark images' (width, height), from the manifest bmpbench left."""
    try:
        with open(f"{work_dir}/manifest.tsv") as manifest:
            fields = manifest.readline().split("\t")
            return int(fields[2]), int(fields[3])
    except (FileNotFoundError, IndexError, ValueError):
        return 4000, 3000


def main():
    work_dir = sys.argv[1]
    results = Results(f"{work_dir}/results.tsv")
    baseline = Results(sys.argv[2]) if len(sys.argv) > 2 else None
    rounds = max((len(r) for r in results.rounds.values()), default=0)
    size = image_size(work_dir)
    print(f"Megapixels per second, {size[0]} x {size[1]} images, every tool in-process: median (min-max) over")
    print(f"{rounds} interleaved rounds, each the best of a few runs after a warm-up. In a round the cases come in a")
    print("shuffled order and the tools of a case run back to back in a shuffled order; the ratios are taken")
    print("within each round: median (min-max) over the rounds.")
    print("ours reads into and writes from a reused 16-row strip; ours-whole reads into a fresh whole image")
    print("and writes from the rows of a whole image, as every peer does: whole/peer is ours-whole against")
    print("the fastest peer of the round that decodes or encodes the layout correctly (WRONG marks the")
    print("others; the peer named is the fastest in most rounds). The bound is memcpy of the bytes the path")
    print("touches through the strip: the file's rows straight to or from it for 8- and 24-bit rows without")
    print("padding, through a work row for every other path; ours/bound is ours against it.")
    if results.levels:
        print("Kernel levels: " + ", ".join(f"{tool} at {level}" for tool, level in results.levels.items()) +
              (" (forced)" if "ours-avx2" in results.levels else "") + ".")
    print()
    print_speed_table(results, baseline)
    print_small_file_table(results, baseline)
    print_wide_table(results, size)
    memory = load_memory(f"{work_dir}/memory.tsv")
    print_targets(results, size, memory)
    print_memory(memory)


if __name__ == "__main__":
    main()
