"""Turns the files the tests build into inputs of the three fuzz targets.

Usage: seeds_from_files.py <directory of harvested files> <output directory>

Every file below the first directory is looked at by its first bytes:
- a bitmap ("BM") becomes reader inputs (host control bytes, then the file), writer inputs
  asking for the file's own layout with its pixel bytes as the host's rows, and, when it is
  run-length encoded, a decoder input of its records;
- an interop driver's raw image ("BPE1") becomes writer inputs with its description, options
  and rows.
Each file is handed over by a plain host and by a few hostile ones (failing allocations and
locks, short and lying stream calls, odd record sizes and pitches), so that the merge finds the
error paths from the start.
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

# Reader hosts (see reader_fuzzer.cpp): pitch mode and delta, rows per call, record sizes, host
# mode, failures, then the Read schedule's length and bytes.
READER_HOSTS = (
    bytes(7),                                # natural pitch, one row per call, exact records
    bytes([3, 5, 2, 9, 2, 0, 0]),            # odd pitch, larger records, ReadRows too early
    bytes([0, 0, 0, 0, 0, 2, 0]),            # the second allocation fails
    bytes([0, 0, 0, 0, 0, 0x10, 0]),         # the first lock fails
    bytes([1, 3, 240, 0, 4, 0, 5, 0, 0, 0x85, 0x63, 0xA3]),  # short and lying Reads
)
# Writer hosts: failures, mode, then the Write schedule's length and bytes.
WRITER_HOSTS = (
    bytes([0, 0, 0]),          # every Write goes through
    bytes([2, 1, 0]),          # the second allocation fails, GetPlugStruct mode 2
    bytes([0, 0, 2, 0, 0xC0]), # the header's second Write moves nothing
    bytes([0, 0, 3, 0, 0, 0xA1]),  # the first row's Write moves one byte
)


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


def writer_inputs(bits, has_palette, palette_count, width, height, options, depth, pixels):
    """options: (present, tagged, compress, topDown, layout). One input per writer host, and
    the plain host with 32-bit rows and with a width of 0, both of which are refused."""
    present, tagged, compress, top_down, layout = options
    width = max(1, min(width, MOST_WIDTH))
    height = max(0, min(height, MOST_HEIGHT))
    option_bits = present | tagged << 1 | compress << 2 | top_down << 3 | (layout & 3) << 4
    control = bytes([INPUT_BITS.get(bits, 7), 3 if has_palette == 2 else has_palette,
                     palette_count_selector(palette_count), 0x21])
    control += struct.pack("<HBBBB", width - 1, height, option_bits, depth_selector(depth), 3)
    # 96 and 300 dpi, natural pitch, one row per call, every row given.
    control += struct.pack("<ii", 96, 300) + bytes([0, 0, 0, 2])
    inputs = [control + host + pixels for host in WRITER_HOSTS]
    plain = inputs[0]
    inputs.append(bytes([15]) + plain[1:])
    inputs.append(plain[:4] + struct.pack("<H", 0xFFF8) + plain[6:])
    return inputs


def bitmap_seeds(root, data):
    for host in READER_HOSTS:
        save(root, "reader", host + data)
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
    for seed in writer_inputs(bits, 1 if bits == 8 else 0, entries, abs(width), abs(height),
                              (1, 1, int(rle), int(height < 0), layout), bit_count, pixels):
        save(root, "writer", seed)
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
    for seed in writer_inputs(bits, has_palette, palette_count, width, height,
                              (int(has_options != 0), tagged, int(compress != 0), int(top_down != 0),
                               layout), depth, rows):
        save(root, "writer", seed)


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
