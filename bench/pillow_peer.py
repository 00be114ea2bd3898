"""Pillow as a peer, a timing worker for bench/interleave.py (Debian's python3-pil, run with
/usr/bin/python3): Image.open on BytesIO then load() for every read layout, save to BytesIO for
the modes Pillow writes as BMP; a run of a small-file case does either for each of its files.

usage: pillow_peer.py WORKDIR    (the files and manifest bmpbench left there)"""

import io
import sys

from PIL import Image

from peer_timing import Worker, layout_kind, print_note, progress, read_manifest, read_status, repeated, write_status

# Our write layouts that Pillow writes too, with the mode it writes them from and the depth it
# must produce.
PILLOW_WRITES = {"1bit": ("1", 1), "8bit": ("P", 8), "8bit-grey": ("L", 8), "24bit": ("RGB", 24), "32bit": ("RGBA", 32)}


def offer_read(worker, work_dir, layout, mask, files):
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

    def decode():
        Image.open(io.BytesIO(data)).load()

    status = read_status("Pillow", layout, image.convert("RGB").tobytes(), expected, mask)
    worker.offer("read", layout, status, repeated(files, decode))


def offer_write(worker, work_dir, layout, files):
    mode, depth = PILLOW_WRITES[layout_kind(layout)]
    source = Image.open(f"{work_dir}/write-{layout}.src.bmp")
    source.load()
    if mode == "RGBA":
        source = source.convert("RGBA")
    if source.mode != mode:
        print_note("write", layout, f"Pillow opened the source as {source.mode}, not {mode}")
        return
    out = io.BytesIO()

    def encode():
        out.seek(0)
        out.truncate()
        source.save(out, "BMP")

    encode()
    status = write_status("Pillow", layout, out.getvalue(), depth, f"{work_dir}/write-{layout}.src.bmp")
    worker.offer("write", layout, status, repeated(files, encode))


def main():
    work_dir = sys.argv[1]
    worker = Worker("Pillow")
    reads, writes = read_manifest(work_dir)
    for layout, _, _, mask, files in reads:
        progress(f"  Pillow read {layout}")
        offer_read(worker, work_dir, layout, mask, files)
    for layout, _, _, files in writes:
        if layout_kind(layout) in PILLOW_WRITES:
            progress(f"  Pillow write {layout}")
            offer_write(worker, work_dir, layout, files)
    worker.serve()


if __name__ == "__main__":
    main()
