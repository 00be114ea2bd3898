"""Shared by the Python peers: the worker's side of bench/interleave.py's protocol, and the
comparison of decoded colours.

A worker prints what it can time, one tab-separated line each, then "ready":
    case <read|write> <layout> <tool> <ok|wrong|refused>
    note <read|write> <layout> <text>
and then answers each line "time <read|write> <layout> <tool> <k>" with the best seconds of k
runs; the first request of a case runs it once more, untimed, before."""

import sys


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


def print_note(direction, layout, text):
    print(f"note\t{direction}\t{layout}\t{text}", flush=True)


def progress(text):
    print(text, file=sys.stderr, flush=True)


class Worker:
    def __init__(self, tool):
        self.tool = tool
        self.runs = {}

    def offer(self, direction, layout, status, run=None):
        """run() does the work once and returns its seconds; a refused case has none."""
        print(f"case\t{direction}\t{layout}\t{self.tool}\t{status}", flush=True)
        if run is not None:
            self.runs[direction, layout] = run

    def serve(self):
        print("ready", flush=True)
        warmed = set()
        for line in sys.stdin:
            words = line.split()
            run = self.runs.get(tuple(words[1:3])) if len(words) == 5 and words[0] == "time" else None
            if run is None or words[3] != self.tool:
                print(f"error unknown request: {line.strip()}", flush=True)
                continue
            if run not in warmed:
                warmed.add(run)
                run()
            print(f"{min(run() for _ in range(max(int(words[4]), 1))):.9f}", flush=True)
