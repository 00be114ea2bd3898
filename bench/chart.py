"""Draws the benchmark's table as a bar chart: megapixels per second on a log scale for every
layout, ours (strip and whole image) beside each peer that decodes or encodes it correctly and
the memcpy bound, reading above, writing below; and at the bottom the small files, whole files
per second read and written, ours-whole beside its floor and the peers.

usage: chart.py WORKDIR OUTPUT.png    (the results.tsv bench/interleave.py left in WORKDIR)"""

import sys

import matplotlib

matplotlib.use("Agg")  # no display
import matplotlib.pyplot as plt

from table import SMALL_TOOLS, TOOLS, Results

COLOURS = {"ours": "#1f5fa8", "ours-avx2": "#3f7fc0", "ours-whole": "#6fa3dc", "floor": "#9a9a9a", "stb_image": "#e08a1e", "Pillow": "#3a9a3a",
           "ImageMagick": "#b03a8a", "OpenCV": "#c8382c", "SDL2": "#8a6a2a", "gdk-pixbuf": "#2aa8a0",
           "memcpy": "#7a7a7a"}


def draw(axes, results, cases, tools, label):
    """cases: (direction, layout) pairs, one group of bars each."""
    width = 0.8 / len(tools)
    for i, tool in enumerate(tools):
        xs, heights = [], []
        for x, case in enumerate(cases):
            speed = results.speeds.get((*case, tool))
            if speed and speed.status == "ok" and speed.median > 0:
                xs.append(x + (i - (len(tools) - 1) / 2) * width)
                heights.append(speed.median)
        axes.bar(xs, heights, width, label=tool, color=COLOURS[tool])
    axes.set_yscale("log")
    directions = {d for d, _ in cases}
    axes.set_xticks(range(len(cases)), [layout if len(directions) == 1 else f"{d} {layout}" for d, layout in cases])
    axes.set_ylabel(label)
    axes.grid(axis="y", which="both", alpha=0.3)


def main():
    work_dir, output = sys.argv[1], sys.argv[2]
    results = Results(f"{work_dir}/results.tsv")
    panels = [([c for c in results.measured() if c[0] == d], TOOLS, f"{d}: MP/s (log)") for d in ("read", "write")]
    panels.append((results.measured_small(), SMALL_TOOLS, "64 x 64 files: files/s (log)"))
    panels = [p for p in panels if p[0]]
    figure, axes = plt.subplots(len(panels), 1, figsize=(14, 4 * len(panels)), squeeze=False)
    for row, (cases, tools, label) in zip(axes, panels):
        draw(row[0], results, cases, tools, label)
    axes[0][0].legend(ncol=len(TOOLS), loc="lower center", bbox_to_anchor=(0.5, 1.0), frameon=False)
    figure.suptitle("Median speed over interleaved rounds, in-process; correct results only", y=0.995)
    figure.tight_layout()
    figure.savefig(output, dpi=90)


if __name__ == "__main__":
    main()
