"""Pillow as a peer, a timing worker for bench/interleave.py (Debian's python3-pil, run with
/usr/bin/python3): Image.open on BytesIO then load() for every read layout, save to BytesIO for
the modes Pillow writes as BMP.

usage: pillow_peer.py WORKDIR    (the files and manifest bmpbench left there)"""

import io
import sys
import time

from PIL import Image

from peer_timing import Worker, print_note, progress, read_manifest, same_colours

# Our write layouts that Pillow writes too, with the mode it writes them from and the depth it
# must produce.
PILLOW_WRITES = {"1bit": ("1", 1), "8bit": ("P", 8), "8bit-grey": ("L", 8), "24bit": ("RGB", 24), "32bit": ("RGBA", 32)}


def offer_read(worker, work_dir, layout, mask):
    with open(f"{work_dir}/read-{layout}.bmp", "rb") as f:
        data = f.read()
    with open(f"{work_dir}/read-{layout}.rgb", "rb") as f:
        expected = f.read()
    try:
        image = Image.open(io.BytesIO(data))
        image.load()
    except Exception as error:  # Pillow refuses the file
        print_note("read", layout, f"Pillow refuses it: {error}")
        worker.offer("read", layout, "refused")
        return

    def decode_seconds():
        start = time.perf_counter()
        decoded = Image.open(io.BytesIO(data))
        decoded.load()
        return time.perf_counter() - start

    status = "ok" if same_colours(image.convert("RGB").tobytes(), expected, mask) else "wrong"
    worker.offer("read", layout, status, decode_seconds)


def offer_write(worker, work_dir, layout):
    mode, depth = PILLOW_WRITES[layout]
    source = Image.open(f"{work_dir}/write-{layout}.src.bmp")
    source.load()
    if mode == "RGBA":
        source = source.convert("RGBA")
    if source.mode != mode:
        print_note("write", layout, f"Pillow opened the source as {source.mode}, not {mode}")
        return
    out = io.BytesIO()

    def encode_seconds():
        out.seek(0)
        out.truncate()
        start = time.perf_counter()
        source.save(out, "BMP")
        return time.perf_counter() - start

    encode_seconds()
    written = out.getvalue()
    reread = Image.open(io.BytesIO(written))
    correct = written[28] == depth and reread.convert("RGB").tobytes() == source.convert("RGB").tobytes()
    worker.offer("write", layout, "ok" if correct else "wrong", encode_seconds)


def main():
    work_dir = sys.argv[1]
    worker = Worker("Pillow")
    reads, writes = read_manifest(work_dir)
    for layout, _, _, mask in reads:
        progress(f"  Pillow read {layout}")
        offer_read(worker, work_dir, layout, mask)
    for layout, _, _ in writes:
        if layout in PILLOW_WRITES:
            progress(f"  Pillow write {layout}")
            offer_write(worker, work_dir, layout)
    worker.serve()


if __name__ == "__main__":
    main()
