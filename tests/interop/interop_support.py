"""Shared pieces of the interoperability tests: the driver's file formats, the peers (Pillow and
ImageMagick) as black-box decoders, hand-made files (through the shared bitmap builder,
tests/support/bmp_builder.py), and seeded images.

The driver (interop_driver.cpp) is found through INTEROP_DRIVER, the plug-in through
INTEROP_PLUGIN, bmphost through INTEROP_BMPHOST and ImageMagick's convert through
INTEROP_CONVERT; in the Windows tree, the driver and the plug-in are the Windows builds, run under
BMPPLUG_EMULATOR (Wine), and bmphost is not run. CTest sets them all.

Dump written by `decode` (little-endian): b"BPD1"; int32 created, readHeader, status, width,
height, colorType, bitsPerPixel, hasPalette, paletteCount, isCompressed, rowOrder, rowSize, xDpi,
yDpi; 1024 palette bytes (blue, green, red, fourth byte); then, when the header was read, the
pixels top row first as RGB after the palette, and for indexed rows the indices.

Raw image read by `encode`: b"BPE1"; int32 bitsPerPixel, hasPalette, paletteCount, width,
height, hasOptions, tag, depth, compress, topDown, layout, pitch (0: the bytes WriteRows reads),
rowsPerCall; 1024 palette bytes; then the rows, width * bitsPerPixel / 8 bytes each, in the order they are handed over.
"""
import hashlib
import json
import os
import random
import struct
import subprocess
import sys
import tempfile
from collections import namedtuple

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bmp_builder import bitmap_file, palette_bytes  # noqa: E402,F401  (palette_bytes: the driver's images too)
import windows_answers  # noqa: E402

DRIVER = os.environ.get("INTEROP_DRIVER", "")
BMPHOST = os.environ.get("INTEROP_BMPHOST", "")
PLUGIN = os.environ.get("INTEROP_PLUGIN", "")
CONVERT = os.environ.get("INTEROP_CONVERT", "/usr/bin/convert")
# The words that start the Windows driver (Wine); none in a Linux tree, whose driver runs as it is.
EMULATOR = windows_answers.emulator() if os.environ.get("BMPPLUG_EMULATOR") else []

# Widths around the byte, nibble and 32-bit boundaries of every depth.
WIDTHS = (1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 33, 255, 256, 257)
HEIGHTS = (1, 2, 3, 5, 8, 4)
# One larger image per case, whose RLE data runs past the reader's 8192-byte read-ahead.
LARGE_SIZE = (257, 96)

WRITE_OPTIONS_TAG = 0x31424944
COLOR_RGB, COLOR_INDEXED = 2, 8
ROW_ORDER_TOP_DOWN, ROW_ORDER_BOTTOM_UP = 1, 2


def sizes_for(case_index):
    """(width, height) of every awkward width, the height varying with the case and the width so
    that every width meets several heights, then the large size."""
    return [(width, HEIGHTS[(case_index + w) % len(HEIGHTS)]) for w, width in enumerate(WIDTHS)] \
        + [LARGE_SIZE]


def check_environment():
    needed = [("INTEROP_DRIVER", DRIVER), ("INTEROP_PLUGIN", PLUGIN), ("INTEROP_CONVERT", CONVERT)]
    if not EMULATOR:
        needed.append(("INTEROP_BMPHOST", BMPHOST))
    missing = [name for name, path in needed if not os.path.isfile(path)]
    if missing:
        raise RuntimeError("interop tests need " + ", ".join(missing) + " (run them through ctest)")


def scratch_folder(add_cleanup, prefix):
    """A fresh folder for a suite's files, removed by the cleanup `add_cleanup` registers (a test
    class's addClassCleanup, a test's addCleanup); the environment is checked first."""
    check_environment()
    scratch = tempfile.TemporaryDirectory(prefix="bmpplug-interop-" + prefix + "-")
    add_cleanup(scratch.cleanup)
    return scratch.name


# ---------------------------------------------------------------------------------------------
# The driver


def run_driver(commands, workdir):
    """Runs (command, input, output) triples in one driver process; returns one line per triple."""
    list_path = os.path.join(workdir, "commands.txt")
    with open(list_path, "w") as listing:
        for command in commands:
            listing.write(" ".join(command) + "\n")
    # Under Wine the paths are read on drive Z:, the Unix root, as the current folder is.
    done = subprocess.run([*EMULATOR, DRIVER, PLUGIN, "batch", list_path], cwd=workdir, capture_output=True,
                          text=True)
    lines = done.stdout.splitlines()
    if done.returncode != 0:
        failing = " ".join(commands[len(lines)]) if len(lines) < len(commands) else "after the last command"
        raise AssertionError("driver failed (exit %d) on %s: %s"
                             % (done.returncode, failing, done.stderr[-4000:]))
    if len(lines) != len(commands):
        raise AssertionError("driver answered %d of %d commands: %s"
                             % (len(lines), len(commands), done.stderr[-4000:]))
    record_transcripts(commands, lines, workdir, "wine" if EMULATOR else "linux")
    return lines


def record_transcripts(commands, lines, workdir, host_name):
    """With BMPPLUG_INTEROP_TRANSCRIPTS naming a file, one line per command: the host, the command
    and the input's hash, then the driver's answer and its output's hash, so that two builds'
    answers to the same peer files can be compared (fuzz/compare_transcripts.py)."""
    path = os.environ.get("BMPPLUG_INTEROP_TRANSCRIPTS")
    if not path:
        return

    def digest(name):
        full = os.path.join(workdir, name)
        if not os.path.isfile(full):
            return "none"
        with open(full, "rb") as f:
            return hashlib.sha1(f.read()).hexdigest()

    with open(path, "a") as transcripts:
        for (command, source, output), line in zip(commands, lines):
            transcripts.write("%s:%s:%s %s %s\n" % (host_name, command, digest(source), line, digest(output)))


def bmphost_info(paths, workdir):
    """bmphost's `info --json` of each file, by path."""
    done = subprocess.run([BMPHOST, "info", "--json"] + list(paths), cwd=workdir, capture_output=True, text=True)
    described = [json.loads(line) for line in done.stdout.splitlines()]
    if len(described) != len(paths):
        raise AssertionError("bmphost info described %d of %d files: %s"
                             % (len(described), len(paths), done.stderr[-4000:]))
    return {entry["file"]: entry for entry in described}


def parse_result_line(line):
    """'ok key=value ...' -> dict of ints; raises on an 'error ...' line."""
    words = line.split()
    if not words or words[0] != "ok":
        raise AssertionError("driver: " + line)
    return {key: int(value) for key, value in (word.split("=") for word in words[1:])}


Dump = namedtuple("Dump", "created read_header status width height color_type bits_per_pixel "
                          "has_palette palette_count is_compressed row_order row_size x_dpi y_dpi "
                          "palette rgb indices")


def read_dump(path):
    with open(path, "rb") as dump_file:
        data = dump_file.read()
    if data[:4] != b"BPD1":
        raise AssertionError("not a dump: " + path)
    fields = struct.unpack_from("<14i", data, 4)
    palette = data[60:60 + 1024]
    width, height, bits = fields[3], fields[4], fields[6]
    pixels = data[60 + 1024:]
    count = width * height if fields[1] == 1 and pixels else 0
    rgb = pixels[:3 * count]
    indices = pixels[3 * count:3 * count + count] if bits == 8 else b""
    return Dump(*fields, palette, rgb, indices)


def write_raw(path, bits_per_pixel, has_palette, palette_count, palette, width, height, options,
              pitch, rows_per_call, rows):
    """options: None or (tag, depth, compress, topDown, layout); rows in hand-over order."""
    has_options = 0 if options is None else 1
    tag, depth, compress, top_down, layout = options or (0, 0, 0, 0, 0)
    header = struct.pack("<4s13i", b"BPE1", bits_per_pixel, has_palette, palette_count, width,
                         height, has_options, tag - (1 << 32) if tag >= 1 << 31 else tag, depth,
                         compress, top_down, layout, pitch, rows_per_call)
    with open(path, "wb") as raw:
        raw.write(header + palette.ljust(1024, b"\0") + b"".join(rows))


# ---------------------------------------------------------------------------------------------
# Bitmap headers and hand-made files


BmpHeader = namedtuple("BmpHeader", "file_size off_bits header_size width height planes bpp "
                                    "compression size_image x_ppm y_ppm clr_used masks alpha_mask")


def read_bmp_header(data):
    """The header's fields, read here on their own (the tests check the plug-in's header helper
    against them); the alpha mask is that of a header of 56 bytes or more, else 0."""
    file_size, off_bits = struct.unpack_from("<I4xI", data, 2)
    header_size = struct.unpack_from("<I", data, 14)[0]
    if header_size == 12:
        width, height, planes, bpp = struct.unpack_from("<HHHH", data, 18)
        return BmpHeader(file_size, off_bits, 12, width, height, planes, bpp, 0, 0, 0, 0, 0, None, 0)
    (width, height, planes, bpp, compression, size_image, x_ppm, y_ppm,
     clr_used) = struct.unpack_from("<iiHHIIiiI", data, 18)
    masks = None
    alpha_mask = 0
    if compression == 3:
        masks = struct.unpack_from("<III", data, 54)
        if header_size >= 56:
            alpha_mask = struct.unpack_from("<I", data, 66)[0]
    elif bpp == 16:
        masks = (0x7C00, 0x03E0, 0x001F)
    elif bpp == 32:
        masks = (0xFF0000, 0xFF00, 0xFF)
    return BmpHeader(file_size, off_bits, header_size, width, height, planes, bpp, compression,
                     size_image, x_ppm, y_ppm, clr_used, masks, alpha_mask)


def encode_rle4_row(pixels, odd_literals):
    """RLE4 records of one row: runs of three or more equal pixels as encoded runs, the rest as
    absolute runs of up to 8 pixels (7 with odd_literals; otherwise always an even count) or,
    for a single pixel, an encoded run of one; closed by an end of line."""
    out = bytearray()
    x = 0
    while x < len(pixels):
        run = 1
        while x + run < len(pixels) and pixels[x + run] == pixels[x] and run < 255:
            run += 1
        if run >= 3:
            out += bytes((run, pixels[x] << 4 | pixels[x]))
            x += run
            continue
        count = min(len(pixels) - x, 7 if odd_literals else 8)
        if not odd_literals and count > 2 and count % 2:
            count -= 1
        if count < 3:
            for value in pixels[x:x + count]:
                out += bytes((1, value << 4))
        else:
            chunk = list(pixels[x:x + count]) + [0]
            packed = bytes(chunk[i] << 4 | chunk[i + 1] for i in range(0, count, 2))
            out += bytes((0, count)) + packed + (b"\0" if len(packed) % 2 else b"")
        x += count
    return bytes(out + b"\0\0")


def rle4_bmp(rows_bottom_up, width, palette, odd_literals):
    data = b"".join(encode_rle4_row(row, odd_literals) for row in rows_bottom_up) + b"\0\1"
    return bitmap_file(width, len(rows_bottom_up), 4, data, palette, compression=2, colours_used=0)


def bitfield_bmp(rng, width, height, bpp, masks):
    """A BI_BITFIELDS file with a 40-byte header, the masks behind it, and random pixel values."""
    size = bpp // 8
    stride = (bpp * width + 31) // 32 * 4
    rows = b"".join(bytes(rng.randrange(256) for _ in range(size * width)).ljust(stride, b"\0")
                    for _ in range(height))
    return bitmap_file(width, height, bpp, rows, compression=3, masks=masks)


RleFacts = namedtuple("RleFacts", "odd_absolute_run absolute_overrun overrun")


def rle_facts(data, header):
    """What a peer's RLE reader may stumble on: an RLE4 absolute run of odd pixel count, an
    absolute run that reaches past the row's end, and the most pixels by which one row's records
    reach past the row's end."""
    pos, x, overrun, odd, absolute_overrun = header.off_bits, 0, 0, False, False
    rle4 = header.compression == 2
    while pos + 1 < len(data):
        first, second = data[pos], data[pos + 1]
        pos += 2
        if first:
            x += first
        elif second in (0, 1):
            overrun = max(overrun, x - header.width)
            x = 0
            if second == 1:
                break
        elif second == 2:
            x += data[pos]
            pos += 2
        else:
            odd |= rle4 and second % 2 == 1
            size = (second + 1) // 2 if rle4 else second
            pos += size + size % 2
            x += second
            absolute_overrun |= x > header.width
    return RleFacts(odd, absolute_overrun, overrun)


# ---------------------------------------------------------------------------------------------
# Peers


def pillow_rgb(path):
    """Pillow's decode as (size, RGB bytes); raises whatever Pillow raises."""
    with Image.open(path) as image:
        image.load()
        return image.size, image.convert("RGB").tobytes()


def pillow_rgb_or_error(path):
    """Pillow's RGB bytes, or the exception of a file Pillow cannot read."""
    try:
        return pillow_rgb(path)[1]
    except Exception as error:  # whatever Pillow refuses is its limitation, reported as such
        return error


def imagemagick_rgb(paths, workdir):
    """ImageMagick's decode of each file as RGB bytes, or the exception text when it fails.

    All files go through one convert process; should that fail, each file gets its own, so that
    the failing ones are named."""
    results = {}
    pattern = os.path.join(tempfile.mkdtemp(dir=workdir), "magick-%06d.rgb")
    done = subprocess.run([CONVERT] + list(paths) + ["-depth", "8", "+adjoin", "rgb:" + pattern],
                          capture_output=True)
    outputs = [pattern % i for i in range(len(paths))]
    if done.returncode == 0 and all(os.path.exists(p) for p in outputs) \
            and not os.path.exists(pattern % len(paths)):
        for path, output in zip(paths, outputs):
            with open(output, "rb") as rgb:
                results[path] = rgb.read()
        return results
    for path in paths:
        single = subprocess.run([CONVERT, path, "-depth", "8", "rgb:-"], capture_output=True)
        if single.returncode == 0:
            results[path] = single.stdout
        else:
            results[path] = RuntimeError(single.stderr.decode(errors="replace").strip())
    return results


PeerQuirks = namedtuple("PeerQuirks", "pillow_drops_odd_rle4_absolute "
                                       "pillow_spills_absolute_overrun magick_spills_rle_overrun")


def probe_peer_quirks(workdir):
    """Known weaknesses of the peers' RLE readers, looked for on tiny hand-made files, so that a
    peer release that mends one is compared in full again."""
    grey = [(i, i, i) for i in range(256)]
    probes = {
        # RLE4, width 4: an absolute run of 3 gives 1, 2, 3, then 0 to the end of the row.
        "odd_rle4_absolute": (bitmap_file(4, 1, 4, bytes((0, 3, 0x12, 0x30, 0, 0, 0, 1)), grey[:16], compression=2,
                                          colours_used=0),
                              bytes((1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0))),
        # RLE8, width 3: an absolute run of 4 in the bottom row, whose fourth pixel is beyond it.
        "absolute_overrun": (bitmap_file(3, 2, 8, bytes((0, 4, 1, 2, 3, 4, 0, 0, 3, 11, 0, 0, 0, 1)), grey,
                                         compression=1, colours_used=0),
                             bytes((11,) * 9 + (1,) * 3 + (2,) * 3 + (3,) * 3)),
        # RLE8, width 2: each row followed by a run of 2 pixels beyond it.
        "run_overrun": (bitmap_file(2, 2, 8, bytes((2, 10, 2, 99, 0, 0, 2, 11, 2, 99, 0, 0, 0, 1)), grey,
                                    compression=1, colours_used=0),
                        bytes((11,) * 6 + (10,) * 6)),
    }
    paths = {}
    for name, (data, _) in probes.items():
        paths[name] = os.path.join(workdir, "probe-%s.bmp" % name)
        with open(paths[name], "wb") as probe:
            probe.write(data)

    def pillow_wrong(name):
        try:
            return pillow_rgb(paths[name])[1] != probes[name][1]
        except Exception:
            return True

    magick = imagemagick_rgb([paths["run_overrun"]], workdir)[paths["run_overrun"]]
    return PeerQuirks(pillow_wrong("odd_rle4_absolute"), pillow_wrong("absolute_overrun"),
                      magick != probes["run_overrun"][1])


def known_misreads(quirks, data, header):
    """Peers known to misread this file, each with the reason."""
    if header.compression not in (1, 2) or header.bpp > 8:
        return {}
    facts = rle_facts(data, header)
    misreads = {}
    if quirks.pillow_drops_odd_rle4_absolute and facts.odd_absolute_run:
        misreads["Pillow"] = "drops the last pixel of RLE4 absolute runs of odd length"
    elif quirks.pillow_spills_absolute_overrun and facts.absolute_overrun:
        misreads["Pillow"] = "lets absolute runs that reach past the row's end spill into the next row"
    if quirks.magick_spills_rle_overrun and facts.overrun >= header.width:
        misreads["ImageMagick"] = ("misplaces rows whose RLE records run past the row's end by "
                                   "the row's width or more")
    return misreads


LIMITATIONS_SEEN = set()


def skip_peer(test, peer, path, reason):
    """Skips one peer's comparison of one file as a known limitation of that peer."""
    LIMITATIONS_SEEN.add("%s %s" % (peer, reason))
    with test.subTest(peer=peer):
        test.skipTest("known %s limitation, not compared: %s (%s)"
                      % (peer, reason, os.path.basename(path)))


def print_limitations_seen():
    for note in sorted(LIMITATIONS_SEEN):
        print("peer limitation: " + note, file=sys.stderr)


def magick_write(source, args, output):
    """Runs convert SOURCE ARGS OUTPUT; returns None or the error text."""
    done = subprocess.run([CONVERT, source] + list(args) + [output], capture_output=True)
    return None if done.returncode == 0 else done.stderr.decode(errors="replace").strip()


# ---------------------------------------------------------------------------------------------
# Comparing pixels


def top_bits_table(bits):
    keep = (0xFF << (8 - bits)) & 0xFF
    return bytes(v & keep for v in range(256))


def reduce_rgb(rgb, bits):
    """Keeps the top bits[c] bits of channel c (red, green, blue) of interleaved RGB bytes."""
    channels = [rgb[c::3].translate(top_bits_table(bits[c])) for c in range(3)]
    out = bytearray(len(rgb))
    for c in range(3):
        out[c::3] = channels[c]
    return bytes(out)


def close_channels(actual, expected, wide, width):
    """None when interleaved RGB buffers agree, channels marked wide within 1; else a note."""
    if len(actual) != len(expected):
        return "length %d, expected %d" % (len(actual), len(expected))
    for i, (a, e) in enumerate(zip(actual, expected)):
        if a != e and not (wide[i % 3] and abs(a - e) <= 1):
            pixel = i // 3
            return "first difference at x=%d y=%d: %s, expected %s" % (
                pixel % width, pixel // width, tuple(actual[3 * pixel:3 * pixel + 3]),
                tuple(expected[3 * pixel:3 * pixel + 3]))
    return None


def mask_bits(mask):
    return bin(mask).count("1")


def first_difference(actual, expected, width):
    """A readable note of the first pixel where two RGB buffers differ."""
    if len(actual) != len(expected):
        return "length %d, expected %d" % (len(actual), len(expected))
    for i in range(0, len(actual), 3):
        if actual[i:i + 3] != expected[i:i + 3]:
            pixel = i // 3
            return "first difference at x=%d y=%d: %s, expected %s" % (
                pixel % width, pixel // width, tuple(actual[i:i + 3]), tuple(expected[i:i + 3]))
    return "equal"


# An independent oracle: the masks' conversion worked out here on purpose, not taken from the plug-in.
def expand_masked_pixels(data, header):
    """RGB, top row first, of a 16- or 32-bit file decoded from its raw bit fields: a channel of
    n <= 8 bits becomes c << (8 - n), a wider one keeps its 8 most significant bits."""
    size = header.bpp // 8
    stride = (header.bpp * header.width + 31) // 32 * 4
    height = abs(header.height)
    fields = []
    for mask in header.masks:
        shift = (mask & -mask).bit_length() - 1 if mask else 0
        fields.append((mask, shift, mask_bits(mask)))
    out = bytearray()
    for y in range(height):
        file_row = y if header.height < 0 else height - 1 - y
        start = header.off_bits + file_row * stride
        for x in range(header.width):
            value = int.from_bytes(data[start + size * x:start + size * x + size], "little")
            for mask, shift, bits in fields:
                channel = (value & mask) >> shift
                out.append(((channel << (8 - bits)) if bits <= 8 else channel >> (bits - 8)) & 0xFF)
    return bytes(out)


# ---------------------------------------------------------------------------------------------
# Seeded images


def random_rgb(rng, width, height):
    return bytes(rng.randrange(256) for _ in range(width * height * 3))


def random_palette(rng, count):
    return [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(count)]


def runny_indices(rng, width, count):
    """One row of indices below count: either long runs (which RLE encodes, up to runs longer
    than an encoded run can hold) or mostly single pixels (absolute runs)."""
    lengths = rng.choice(((1, 1, 2, 3, 7, 40, 300), (1, 1, 1, 2, 3)))
    row = []
    while len(row) < width:
        row += [rng.randrange(count)] * rng.choice(lengths)
    return row[:width]


def rng_for(*keys):
    return random.Random(":".join(str(k) for k in keys))
