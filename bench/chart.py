"""Draws the benchmark's table as a bar chart: megapixels per second on a log scale for every
layout, ours (strip and whole image) beside each peer that decodes or encodes it correctly and
the memcpy bound; reading above, writing below.

usage: chart.py WORKDIR OUTPUT.png    (the results.tsv bench/interleave.py left in WORKDIR)"""

import sys

import matplotlib

matplotlib.use("Agg")  # no display
import matplotlib.pyplot as plt

from table import TOOLS, Results

COLOURS = {"ours": "#1f5fa8", "ours-whole": "#6fa3dc", "stb_image": "#e08a1e", "Pillow": "#3a9a3a",
           "ImageMagick": "#b03a8a", "memcpy": "#7a7a7a"}


def draw(axes, results, direction, cases):
    width = 0.8 / len(TOOLS)
    for i, tool in enumerate(TOOLS):
        xs, heights = [], []
        for x, (_, layout) in enumerate(cases):
            speed = results.speeds.get((direction, layout, tool))
            if speed and speed.status == "ok" and speed.median > 0:
                xs.append(x + (i - (len(TOOLS) - 1) / 2) * width)
                heights.append(speed.median)
        axes.bar(xs, heights, width, label=tool, color=COLOURS[tool])
    axes.set_yscale("log")
    axes.set_xticks(range(len(cases)), [layout for _, layout in cases])
    axes.set_ylabel(f"{direction}: MP/s (log)")
    axes.grid(axis="y", which="both", alpha=0.3)


def main():
    work_dir, output = sys.argv[1], sys.argv[2]
    results = Results(f"{work_dir}/results.tsv")
    directions = [(d, [c for c in results.measured() if c[0] == d]) for d in ("read", "write")]
    directions = [(d, cases) for d, cases in directions if cases]
    figure, axes = plt.subplots(len(directions), 1, figsize=(12, 4 * len(directions)), squeeze=False)
    for row, (direction, cases) in zip(axes, directions):
        draw(row[0], results, direction, cases)
    axes[0][0].legend(ncol=len(TOOLS), loc="lower center", bbox_to_anchor=(0.5, 1.0), frameon=False)
    figure.suptitle("Median megapixels per second over interleaved rounds, in-process; correct results only", y=0.995)
    figure.tight_layout()
    figure.savefig(output, dpi=90)


if __name__ == "__main__":
    main()
