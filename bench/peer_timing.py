"""Shared by the Python peers: repeated timing, the comparison of decoded colours, and the
tab-separated lines bench/table.py reads."""

import statistics
import sys

# After one warm-up, at least this many runs and this long, as the C++ benchmark does.
MIN_RUNS = 9
MIN_SECONDS = 1.0


def timed_runs(run):
    """run() does the work once and returns its seconds."""
    run()
    seconds = []
    while len(seconds) < MIN_RUNS or sum(seconds) < MIN_SECONDS:
        seconds.append(run())
    return seconds


def figures(megapixels, seconds):
    """MP/s: median, min, max."""
    rates = sorted(megapixels / s for s in seconds)
    return statistics.median(rates), rates[0], rates[-1]


def measure(megapixels, run):
    return figures(megapixels, timed_runs(run))


def same_colours(decoded, expected, mask):
    """Decoders scale up the channels of 16-bit files in their own ways: only the bits of the
    mask are compared."""
    if mask == 255:
        return decoded == expected
    table = bytes(value & mask for value in range(256))
    return len(decoded) == len(expected) and decoded.translate(table) == expected.translate(table)


def read_manifest(work_dir):
    reads, writes = [], []
    with open(f"{work_dir}/manifest.tsv") as manifest:
        for line in manifest:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "read":
                reads.append((fields[1], int(fields[2]), int(fields[3]), int(fields[4])))
            elif fields[0] == "write":
                writes.append((fields[1], int(fields[2]), int(fields[3])))
    return reads, writes


def print_speed(direction, layout, tool, status, figures=(0.0, 0.0, 0.0)):
    median, low, high = figures
    print(f"speed\t{direction}\t{layout}\t{tool}\t{status}\t{median:.1f}\t{low:.1f}\t{high:.1f}", flush=True)


def print_note(direction, layout, text):
    print(f"note\t{direction}\t{layout}\t{text}", flush=True)


def progress(text):
    print(text, file=sys.stderr, flush=True)
