"""Prints the benchmark's one table from the figures bmpbench, the Python peers and bmpmemory
left in WORKDIR: speed per layout for us and each peer, the ratios to the fastest correct peer
and to the memcpy bound, the targets, and the plug-in's memory against image height.

usage: table.py WORKDIR [BASELINE_RESULTS]
A baseline (an earlier run's results.tsv) adds our figure from then and the speed-up since."""

import collections
import sys

TOOLS = ("ours", "stb_image", "Pillow", "ImageMagick", "memcpy")
PEERS = ("stb_image", "Pillow", "ImageMagick")
READS = ("1bit", "4bit", "8bit", "rle8", "rle4", "16bit-555", "16bit-565", "24bit", "32bit")
WRITES = ("1bit", "4bit", "8bit", "8bit-grey", "rle8", "rle4", "16bit-555", "16bit-565", "16bit-444", "24bit", "32bit")
DIRECT = {("read", "8bit"), ("read", "24bit"), ("write", "8bit"), ("write", "8bit-grey"), ("write", "24bit")}
RLE_READS = {("read", "rle8"), ("read", "rle4")}
# The share of the touched-bytes bound each converted path is held to.
CONVERTED_BOUND = {"16bit-555": 0.5, "16bit-565": 0.5, "16bit-444": 0.5, "32bit": 0.8}

Speed = collections.namedtuple("Speed", "status median low high")


def load_results(path):
    speeds, notes = {}, collections.defaultdict(list)
    with open(path) as results:
        for line in results:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "speed":
                direction, layout, tool, status = fields[1:5]
                speeds[direction, layout, tool] = Speed(status, *map(float, fields[5:8]))
            elif fields[0] == "note":
                notes[fields[1], fields[2]].append(fields[3])
    return speeds, notes


def rate(value):
    return f"{value:.0f}" if value >= 100 else f"{value:.1f}"


def cell(speed):
    if speed is None:
        return ""
    if speed.status == "refused":
        return "refuses"
    mark = "" if speed.status == "ok" else " WRONG"
    return f"{rate(speed.median)} ({rate(speed.low)}-{rate(speed.high)}){mark}"


def best_peer(speeds, direction, layout):
    correct = [(speeds[direction, layout, p].median, p) for p in PEERS
               if (direction, layout, p) in speeds and speeds[direction, layout, p].status == "ok"]
    return max(correct) if correct else None


def ratio(a, b):
    return f"{a / b:.2f}x" if b > 0 else ""


def print_speed_table(speeds, notes, baseline):
    header = ["", "layout"] + list(TOOLS) + ["ours/peer", "ours/bound"]
    if baseline:
        header += ["ours before", "speed-up"]
    rows = []
    for direction, layouts in (("read", READS), ("write", WRITES)):
        for layout in layouts:
            if (direction, layout, "ours") not in speeds:
                continue
            ours = speeds[direction, layout, "ours"]
            best = best_peer(speeds, direction, layout)
            bound = speeds.get((direction, layout, "memcpy"))
            row = [direction, layout] + [cell(speeds.get((direction, layout, t))) for t in TOOLS]
            row += [f"{ratio(ours.median, best[0])} {best[1]}" if best else "no peer",
                    ratio(ours.median, bound.median) if bound else ""]
            if baseline:
                before = baseline.get((direction, layout, "ours"))
                row += [rate(before.median) if before else "", ratio(ours.median, before.median) if before else ""]
            rows.append(row)
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    for r in [header] + rows:
        print("  ".join(text.ljust(width) for text, width in zip(r, widths)).rstrip())
    for (direction, layout), texts in sorted(notes.items()):
        for text in texts:
            print(f"  {direction} {layout}: {text}")


def target_lines(speeds):
    """(target, figure, met) for every target that applies to the layouts measured."""
    lines = []
    for direction, layouts in (("read", READS), ("write", WRITES)):
        for layout in layouts:
            ours = speeds.get((direction, layout, "ours"))
            if ours is None:
                continue
            name = f"{direction} {layout}"
            if ours.status != "ok":
                lines.append((f"{name}: decodes or encodes correctly", "WRONG", False))
            best = best_peer(speeds, direction, layout)
            if best:
                value = ours.median / best[0]
                lines.append((f"{name}: >= 3x the fastest correct peer ({best[1]})", f"{value:.2f}x", value >= 3))
            bound = speeds.get((direction, layout, "memcpy"))
            share = 0.85 if (direction, layout) in DIRECT else CONVERTED_BOUND.get(layout)
            if share and bound:
                value = ours.median / bound.median
                lines.append((f"{name}: >= {share}x the memcpy bound", f"{value:.2f}x", value >= share))
            magick = speeds.get((direction, layout, "ImageMagick"))
            if (direction, layout) in RLE_READS and magick and magick.status == "ok":
                value = ours.median / magick.median
                lines.append((f"{name}: >= 5x ImageMagick", f"{value:.2f}x", value >= 5))
    return lines


def print_targets(speeds, memory):
    lines = target_lines(speeds) + memory_target(memory)
    if not lines:
        return
    print()
    print(f"Targets: {sum(met for _, _, met in lines)} of {len(lines)} met")
    width = max(len(t) for t, _, _ in lines)
    for target, figure, met in lines:
        print(f"  {target.ljust(width)}  {figure:>7}  {'met' if met else 'NOT MET'}")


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
    """The benchmark images' width x height, from the manifest bmpbench left."""
    try:
        with open(f"{work_dir}/manifest.tsv") as manifest:
            fields = manifest.readline().split("\t")
            return f"{fields[2]} x {fields[3].strip()}"
    except (FileNotFoundError, IndexError):
        return "4000 x 3000"


def main():
    work_dir = sys.argv[1]
    speeds, notes = load_results(f"{work_dir}/results.tsv")
    baseline = load_results(sys.argv[2])[0] if len(sys.argv) > 2 else None
    print(f"Megapixels per second, {image_size(work_dir)} images: median (min-max) of at least 9 runs and 1 s after")
    print("a warm-up.")
    print("ours/peer is against the fastest peer that decodes or encodes the layout correctly; WRONG")
    print("marks the others. ImageMagick is a whole process with its start-up taken off. The bound is")
    print("memcpy of the bytes the path touches: the file's rows straight to or from the host's strip")
    print("buffer for 8- and 24-bit rows without padding, through a work row for every other path.")
    print()
    print_speed_table(speeds, notes, baseline)
    memory = load_memory(f"{work_dir}/memory.tsv")
    print_targets(speeds, memory)
    print_memory(memory)


if __name__ == "__main__":
    main()
