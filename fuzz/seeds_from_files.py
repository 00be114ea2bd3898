"""Turns the files the tests build into inputs of the three fuzz targets.

Usage: seeds_from_files.py <directory of harvested files> <output directory>

Every file below the first directory is looked at by its first bytes:
- a bitmap ("BM") becomes a reader input (plain host control bytes, then the file), a writer
  input asking for the file's own layout with its pixel bytes as the host's rows, and, when it is
  run-length encoded, a decoder input of its records;
- an interop driver's raw image ("BPE1") becomes a writer input with its description, options
  and rows.
Inputs are named by a hash of their bytes, under <output>/reader, writer and rle.
"""
import hashlib
import os
import struct
import sys

# The writer target's tables (see writer_fuzzer.cpp): palette counts and depths by index.
PALETTE_COUNTS = (-1, 0, 1, 2, 3, 4, 8, 15, 16, 17, 100, 255, 256, 257, 300, 2)
DEPTHS = (0, 1, 4, 8, 16, 24, 32, 2)
MOST_WIDTH, MOST_HEIGHT = 700, 24
# Input-depth selectors of the writer target for 8-, 16-, 24- and 32-bit host rows.
INPUT_BITS = {8: 0, 16: 14, 24: 7, 32: 15}
WRITE_OPTIONS_TAG = 0x31424944

READER_CONTROL = bytes(7)  # natural pitch, one row per call, exact records, no failures


def save(root, target, data):
    name = hashlib.sha1(data).hexdigest()
    with open(os.path.join(root, target, name), "wb") as out:
        out.write(data)


def palette_count_selector(count):
    if 0 <= count < 0x80:
        return 0x80 | count
    return PALETTE_COUNTS.index(count) if count in PALETTE_COUNTS else 12


def depth_selector(depth):
    if depth in DEPTHS:
        return DEPTHS.index(depth)
    return depth if 0x80 <= depth <= 0xFF else 0


def writer_input(bits, has_palette, palette_count, width, height, options, depth, pixels):
    """options: (present, tagged, compress, topDown, layout)."""
    present, tagged, compress, top_down, layout = options
    width = max(1, min(width, MOST_WIDTH))
    height = max(0, min(height, MOST_HEIGHT))
    option_bits = present | tagged << 1 | compress << 2 | top_down << 3 | (layout & 3) << 4
    control = bytes([INPUT_BITS.get(bits, 7), 3 if has_palette == 2 else has_palette,
                     palette_count_selector(palette_count), 0x21])
    control += struct.pack("<HBBBB", width - 1, height, option_bits, depth_selector(depth), 3)
    # 96 and 300 dpi, natural pitch, one row per call, every row given, no failures, no schedule.
    control += struct.pack("<ii", 96, 300) + bytes([0, 0, 0, 2, 0, 0, 0])
    return control + pixels


def bitmap_seeds(root, data):
    save(root, "reader", READER_CONTROL + data)
    if len(data) < 54:
        return
    off_bits, header_size = struct.unpack_from("<II", data, 10)
    if header_size < 40:
        return
    width, height, _, bit_count, compression = struct.unpack_from("<iiHHI", data, 18)
    clr_used = struct.unpack_from("<I", data, 46)[0]
    pixels = data[off_bits:] if off_bits < len(data) else b""
    rle = compression in (1, 2)
    layout = 0
    if bit_count == 16 and compression == 3 and len(data) >= 58:
        red = struct.unpack_from("<I", data, 54)[0]
        layout = {0xF800: 1, 0x0F00: 2}.get(red, 0)
    entries = clr_used or (1 << bit_count if bit_count <= 8 else 0)
    bits = 8 if bit_count <= 8 else 24
    save(root, "writer", writer_input(bits, 1 if bits == 8 else 0, entries, abs(width), abs(height),
                                      (1, 1, int(rle), int(height < 0), layout), bit_count, pixels))
    if rle and width > 0:
        mode = 0 if compression == 1 else 1
        rows = max(1, min(abs(height), 8))
        save(root, "rle", struct.pack("<BHBBB", mode, width % 1100, 0, rows - 1, 0) + pixels)


def raw_image_seeds(root, data):
    if len(data) < 56 + 1024:
        return
    (bits, has_palette, palette_count, width, height, has_options, tag, depth, compress, top_down,
     layout, _, _) = struct.unpack_from("<13i", data, 4)
    rows = data[56 + 1024:]
    tagged = int(tag & 0xFFFFFFFF == WRITE_OPTIONS_TAG)
    save(root, "writer", writer_input(bits, has_palette, palette_count, width, height,
                                      (int(has_options != 0), tagged, int(compress != 0),
                                       int(top_down != 0), layout), depth, rows))


def main(source, root):
    for target in ("reader", "writer", "rle"):
        os.makedirs(os.path.join(root, target), exist_ok=True)
    for directory, _, names in sorted(os.walk(source)):
        for name in sorted(names):
            path = os.path.join(directory, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                data = f.read()
            if data[:2] == b"BM":
                bitmap_seeds(root, data)
            elif data[:4] == b"BPE1":
                raw_image_seeds(root, data)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
