"""Shared by the Python peers: the worker's side of bench/interleave.py's protocol, the
manifest of the cases bmpbench made, the timing of a run, and the comparison of decoded colours.

A worker prints what it can time, one tab-separated line each, then "ready":
    case <read|write> <layout> <tool> <ok|wrong|refused>
    note <read|write> <layout> <text>
and then answers each line "time <read|write> <layout> <tool> <k>" with the best seconds of k
runs; the first request of a case runs it once more, untimed, before."""

import collections
import io
import re
import sys
import time

from PIL import Image  # Debian's python3-pil, which every peer worker runs with


def same_colours(decoded, expected, mask):
    """Decoders scale up the channels of 16-bit files in their own ways: only the bits of the
    mask are compared."""
    if mask == 255:
        return decoded == expected
    table = bytes(value & mask for value in range(256))
    return len(decoded) == len(expected) and decoded.translate(table) == expected.translate(table)


def read_status(tool, layout, decoded, expected, mask):
    """"ok" when the decoded colours are the file's, else "wrong" with a note why."""
    if same_colours(decoded, expected, mask):
        return "ok"
    if len(decoded) != len(expected):
        why = f"{len(decoded)} colour bytes for {len(expected)}"
    elif not any(decoded):
        why = "all black"
    else:
        why = f"{sum(a != b for a, b in zip(decoded, expected)):,} of {len(expected):,} colour bytes differ"
    print_note("read", layout, f"{tool} decodes it wrongly: {why}")
    return "wrong"


def write_status(tool, layout, written, depth, source_path, compression=None):
    """"ok" when the file written has the layout's depth (and compression, when given) and reads
    back (with Pillow) as the source, else "wrong" with a note why."""
    if len(written) < 54:
        why = f"a file of {len(written)} bytes"
    elif written[28] != depth:
        why = f"its file has {written[28]} bits a pixel, not {depth}"
    elif compression is not None and written[30] != compression:
        why = f"its file has compression {written[30]}, not {compression}"
    elif Image.open(io.BytesIO(written)).convert("RGB").tobytes() != Image.open(source_path).convert("RGB").tobytes():
        why = "its file reads back with other colours"
    else:
        return "ok"
    print_note("write", layout, f"{tool} writes it wrongly: {why}")
    return "wrong"


ReadCase = collections.namedtuple("ReadCase", "layout width height mask files")
WriteCase = collections.namedtuple("WriteCase", "layout width height files")


def read_manifest(work_dir):
    """The ReadCases and WriteCases bmpbench made: mask is the colour bits a decoder must keep,
    files the whole files a run takes (many for a small-file case, each from scratch)."""
    reads, writes = [], []
    with open(f"{work_dir}/manifest.tsv") as manifest:
        for line in manifest:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "read":
                reads.append(ReadCase(fields[1], *map(int, fields[2:6])))
            elif fields[0] == "write":
                writes.append(WriteCase(fields[1], *map(int, fields[2:5])))
    return reads, writes


def read_inputs(work_dir, layout):
    """The bytes of a read case's file, and the colours it decodes to (red, green, blue, top row
    first)."""
    with open(f"{work_dir}/read-{layout}.bmp", "rb") as f:
        data = f.read()
    with open(f"{work_dir}/read-{layout}.rgb", "rb") as f:
        return data, f.read()


def serve_manifest(tool, offer_read, offer_write, written):
    """A peer worker's life, for the manifest in the folder its command line names: every read
    case offered by offer_read(worker, work_dir, case), the write cases of the layouts in
    `written` by offer_write(worker, work_dir, case), then the timing requests answered."""
    work_dir = sys.argv[1]
    worker = Worker(tool)
    reads, writes = read_manifest(work_dir)
    for case in reads:
        progress(f"  {tool} read {case.layout}")
        offer_read(worker, work_dir, case)
    for case in writes:
        if layout_kind(case.layout) in written:
            progress(f"  {tool} write {case.layout}")
            offer_write(worker, work_dir, case)
    worker.serve()


SMALL_FILE_CASE = re.compile(r"^\d+x\d+-")


def layout_kind(layout):
    """The file layout of a case: "64x64-24bit" is a small-file case of "24bit"."""
    return SMALL_FILE_CASE.sub("", layout)


def repeated(files, once):
    """A run: once() done `files` times, returning the seconds they took together."""
    def run():
        start = time.perf_counter()
        for _ in range(files):
            once()
        return time.perf_counter() - start
    return run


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
