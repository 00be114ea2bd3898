"""gdk-pixbuf as a peer, a timing worker for bench/interleave.py (Debian's python3-gi with
gir1.2-gdkpixbuf-2.0, run with /usr/bin/python3): a fresh PixbufLoader for BMP fed the whole file
in memory, closed, and its pixbuf taken, for every read layout; save_to_bufferv as "bmp" (which
writes 24 bits) of the pixbuf the source was loaded into once; a run of a small-file case does
either for each of its files.

usage: pixbuf_peer.py WORKDIR    (the files and manifest bmpbench left there)"""

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402  (after the version is settled)

from peer_timing import (layout_kind, print_note, read_inputs, read_status, repeated,  # noqa: E402
                         serve_manifest, write_status)

PIXBUF_WRITES = {"24bit": 24}


def decode(data):
    loader = GdkPixbuf.PixbufLoader.new_with_type("bmp")
    loader.write(data)
    loader.close()
    return loader.get_pixbuf()


def rgb_of(pixbuf):
    """Red, green, blue rows, top row first, without the row padding or alpha."""
    pixels, stride, channels = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
    width, height = pixbuf.get_width(), pixbuf.get_height()
    rows = bytearray()
    for y in range(height):
        row = pixels[y * stride:y * stride + channels * width]
        rows += row if channels == 3 else bytes(b for i, b in enumerate(row) if i % 4 != 3)
    return bytes(rows)


def offer_read(worker, work_dir, case):
    layout, mask, files = case.layout, case.mask, case.files
    data, expected = read_inputs(work_dir, layout)
    try:
        pixbuf = decode(data)
    except GLib.Error as error:
        print_note("read", layout, f"gdk-pixbuf refuses it: {error.message}")
        worker.offer("read", layout, "refused")
        return
    status = read_status("gdk-pixbuf", layout, rgb_of(pixbuf), expected, mask)
    worker.offer("read", layout, status, repeated(files, lambda: decode(data)))


def offer_write(worker, work_dir, case):
    layout, files = case.layout, case.files
    depth = PIXBUF_WRITES[layout_kind(layout)]
    path = f"{work_dir}/write-{layout}.src.bmp"
    with open(path, "rb") as f:
        source = decode(f.read())
    _, written = source.save_to_bufferv("bmp", [], [])
    worker.offer("write", layout, write_status("gdk-pixbuf", layout, written, depth, path),
                 repeated(files, lambda: source.save_to_bufferv("bmp", [], [])))


def main():
    serve_manifest("gdk-pixbuf", offer_read, offer_write, PIXBUF_WRITES)


if __name__ == "__main__":
    main()
