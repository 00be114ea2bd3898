"""Pillow as a peer, a timing worker for bench/interleave.py (Debian's python3-pil, run with
/usr/bin/python3): Image.open on BytesIO then load() for every read layout, save to BytesIO for
the modes Pillow writes as BMP; a run of a small-file case does either for each of its files.

usage: pillow_peer.py WORKDIR    (the files and manifest bmpbench left there)"""

import io

from PIL import Image

from peer_timing import layout_kind, print_note, read_inputs, read_status, repeated, serve_manifest, write_status

# Our write layouts that Pillow writes too, with the mode it writes them from and the depth it
# must produce.
PILLOW_WRITES = {"1bit": ("1", 1), "8bit": ("P", 8), "8bit-grey": ("L", 8), "24bit": ("RGB", 24), "32bit": ("RGBA", 32)}


def offer_read(worker, work_dir, case):
    layout, mask, files = case.layout, case.mask, case.files
    data, expected = read_inputs(work_dir, layout)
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


def offer_write(worker, work_dir, case):
    layout, files = case.layout, case.files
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
    serve_manifest("Pillow", offer_read, offer_write, PILLOW_WRITES)


if __name__ == "__main__":
    main()
