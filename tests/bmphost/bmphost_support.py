"""Shared pieces of the bmphost end-to-end tests: running the tool, making input files with
Pillow and ImageMagick (independent peers) or byte by byte (bitmaps through the shared builder,
tests/support/bmp_builder.py), and reading what a bitmap file's header says."""

import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

from PIL import Image

# The suites' shared Python (tests/support), for this module and the test scripts.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bmp_builder import bitmap_file  # noqa: E402,F401  (the tests call support.bitmap_file)

CONVERT = "/usr/bin/convert"

# Pillow expands an n-bit channel value c to c * 255 // (2^n - 1), rounding down; bmphost
# rounds to the nearest. These tables turn Pillow's value back into c.
_FROM_PILLOW = {bits: {c * 255 // ((1 << bits) - 1): c for c in range(1 << bits)} for bits in (4, 5, 6)}


def linux_command():
    return [os.environ["BMPHOST"]]


def run(command, *args, cwd, env=None, stdin=b""):
    """Runs bmphost (`command` is the list that starts it) in `cwd` with `stdin` as its standard
    input; output as bytes."""
    return subprocess.run(command + list(args), cwd=cwd, env=env, input=stdin, capture_output=True, timeout=600)


# --- input files -------------------------------------------------------------------------------

def colour_image(width=37, height=23):
    """More than 256 colours, an odd width so rows need padding at every depth."""
    image = Image.new("RGB", (width, height))
    image.putdata([(x * 7 % 256, y * 11 % 256, (x * y * 3 + 40) % 256)
                   for y in range(height) for x in range(width)])
    return image


def few_colour_image(width=38, height=21, colours=12):
    palette = [((i * 53) % 256, (i * 97 + 30) % 256, (255 - i * 21) % 256) for i in range(colours)]
    image = Image.new("RGB", (width, height))
    # Runs of one colour and stretches of changing ones, for both kinds of RLE record.
    image.putdata([palette[(x // 5 + y) % colours] if (x + y) % 11 < 7 else palette[(x * y) % colours]
                   for y in range(height) for x in range(width)])
    return image


def grey_image(width=29, height=17):
    image = Image.new("L", (width, height))
    image.putdata([(x * 9 + y * 5) % 256 for y in range(height) for x in range(width)])
    return image


def two_bit_bitmap():
    """An info-header file of depth 2, which the plug-in refuses."""
    return bitmap_file(4, 2, 2, bytes([0x1B, 0xE4, 0, 0]) * 2, [(v, v, v) for v in (0, 85, 170, 255)])


def empty_bitmap():
    """A 24-bit info-header file of width 4 and height 0."""
    return bitmap_file(4, 0, 24, b"")


def wide_bitmap(width=40000000, height=2):
    """An 8-bit file cut after its palette, whose rows need far more memory than its size."""
    return bitmap_file(width, height, 8, b"", [(v, v, v) for v in range(256)])


def without_batch_time(stderr):
    """Standard error with the time of a batch's summary line taken out, as runs differ in it."""
    return re.sub(r"(?m)^(bmphost: \d+ files?, \d+ failed, \d+ warnings?), \d+\.\d\d s$", r"\1, T s", stderr)


def make_sources(folder):
    """The picture files encode starts from."""
    colour_image().save(os.path.join(folder, "colour.png"))
    colour_image().save(os.path.join(folder, "colour.ppm"))
    few_colour_image().save(os.path.join(folder, "few.png"))
    few_colour_image(width=37).save(os.path.join(folder, "few_odd.png"))
    few_colour_image(colours=2).save(os.path.join(folder, "two.png"))
    grey_image().save(os.path.join(folder, "grey.pgm"))
    with open(os.path.join(folder, "two_bit.bmp"), "wb") as f:
        f.write(two_bit_bitmap())
    with open(os.path.join(folder, "empty.bmp"), "wb") as f:
        f.write(empty_bitmap())
    with open(os.path.join(folder, "notes.txt"), "w") as f:
        f.write("not an image\n")


# Bitmaps of the layouts Pillow and ImageMagick write: name -> (maker, how).
PEER_BITMAPS = {
    "pil_1.bmp": ("pillow", "1"),
    "pil_l.bmp": ("pillow", "L"),
    "pil_p.bmp": ("pillow", "P"),
    "pil_rgb.bmp": ("pillow", "RGB"),
    "pil_rgba.bmp": ("pillow", "RGBA"),
    "im_4.bmp": ("convert", ["-colors", "12", "-type", "Palette", "bmp3:"]),
    "im_rle8.bmp": ("convert", ["-colors", "200", "-type", "Palette", "-compress", "RLE", "bmp3:"]),
    "im_core8.bmp": ("convert", ["-colors", "100", "-type", "Palette", "bmp2:"]),
    "im_core24.bmp": ("convert", ["bmp2:"]),
    "im_v5.bmp": ("convert", ["bmp:"]),
    "im_565.bmp": ("convert", ["-define", "bmp:subtype=RGB565", "bmp:"]),
    "im_555.bmp": ("convert", ["-define", "bmp:subtype=RGB555", "bmp:"]),
    "im_32.bmp": ("convert", ["-type", "TrueColorAlpha", "bmp:"]),
}

# Channel widths of the 16-bit peers, whose values Pillow scales differently.
SIXTEEN_BIT = {"im_565.bmp": (5, 6, 5), "im_555.bmp": (5, 5, 5)}


def make_peer_bitmaps(folder):
    source = colour_image()
    source_png = os.path.join(folder, "peer_source.png")
    source.save(source_png)
    for name, (maker, how) in PEER_BITMAPS.items():
        path = os.path.join(folder, name)
        if maker == "pillow":
            image = source.convert("RGBA") if how == "RGBA" else source.convert(how)
            image.save(path)
        else:
            prefix, = [a for a in how if a.endswith(":")]
            options = [a for a in how if not a.endswith(":")]
            subprocess.run([CONVERT, source_png] + options + [prefix + path], check=True)
    os.remove(source_png)


def copy_files(source, target):
    for name in os.listdir(source):
        shutil.copy(os.path.join(source, name), os.path.join(target, name))


# --- what files hold ---------------------------------------------------------------------------

def holds_pixel_data(data):
    """Whether a bitmap file (with its file header) holds any byte from its pixel data offset on."""
    return len(data) > struct.unpack_from("<I", data, 10)[0]


def stored_header(path):
    """The fields of a bitmap's file and info headers that say how it is stored."""
    with open(path, "rb") as f:
        data = f.read(66)
    (size, width, height, _planes, bit_count, compression, _image_size,
     x_ppm, y_ppm, clr_used, _important) = struct.unpack_from("<IiiHHIIiiII", data, 14)
    masks = struct.unpack_from("<III", data, 54) if compression == 3 else None
    return {"size": size, "width": width, "height": height, "bit_count": bit_count,
            "compression": compression, "x_ppm": x_ppm, "y_ppm": y_ppm, "clr_used": clr_used,
            "masks": masks, "off_bits": struct.unpack_from("<I", data, 10)[0]}


def rgb_pixels(path):
    with Image.open(path) as image:
        return list(image.convert("RGB").getdata())


def full_range(code, bits):
    """An n-bit channel code scaled to 0-255 with rounding."""
    largest = (1 << bits) - 1
    return (code * 510 + largest) // (2 * largest)


def quantised(pixels, bits):
    """What a file of `bits` per channel (red, green, blue) keeps of 8-bit pixels, brought back
    to the full range."""
    return [tuple(full_range(v >> (8 - b), b) for v, b in zip(p, bits)) for p in pixels]


def pillow_sixteen_bit_as_bmphost(pixels, bits):
    """Pillow's decode of a 16-bit file, with each channel expanded bmphost's way."""
    return [tuple(full_range(_FROM_PILLOW[b][v], b) for v, b in zip(p, bits)) for p in pixels]


def luma(pixel):
    r, g, b = pixel
    return (299 * r + 587 * g + 114 * b + 500) // 1000


# --- files built byte by byte ------------------------------------------------------------------

def filtered_row(kind, row, previous, pixel_bytes):
    """`row` under PNG filter `kind` (0 none, 1 sub, 2 up, 3 average, 4 Paeth), its filter byte first."""
    out = bytearray([kind])
    for i, x in enumerate(row):
        a = row[i - pixel_bytes] if i >= pixel_bytes else 0
        b, c = previous[i], previous[i - pixel_bytes] if i >= pixel_bytes else 0
        p = a + b - c
        paeth = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c
        out.append((x - (0, a, b, (a + b) // 2, paeth)[kind]) & 0xFF)
    return bytes(out)


def png_chunk(kind, body):
    """A PNG chunk: the length of `body`, the type `kind`, `body`, and the CRC-32 of type and body."""
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png_file(width, height, bit_depth, colour_type, samples, dpi=None, ppm=None, chunks=(), filter_kind=0):
    """A PNG of `samples` (a flat list, row after row; bytes as packed for depths below 8), its
    rows under `filter_kind`; 16-bit samples big-endian. `dpi` (x, y) adds a physical-size chunk
    in pixels per metre, `ppm` (x, y) one of those figures; `chunks` (type, data) go before the
    image data."""
    size = 2 if bit_depth == 16 else 1
    per_row = len(samples) // height
    pixel_bytes = max(1, {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type] * bit_depth // 8)
    rows, previous = b"", bytes(per_row * size)
    for y in range(height):
        row = b"".join(v.to_bytes(size, "big") for v in samples[y * per_row:(y + 1) * per_row])
        rows += filtered_row(filter_kind, row, previous, pixel_bytes)
        previous = row

    header = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
    if dpi is not None:
        ppm = (round(dpi[0] / 0.0254), round(dpi[1] / 0.0254))
    if ppm is not None:
        data += png_chunk(b"pHYs", struct.pack(">IIB", ppm[0], ppm[1], 1))
    data += b"".join(png_chunk(kind, body) for kind, body in chunks)
    return data + png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b"")


def black_png(width, height, bit_depth, colour_type, interlaced=False, stream=lambda data: data):
    """A PNG of one colour, black (samples of 0), made without holding its rows: a large image
    in a small file, Adam7-interlaced when asked. `stream` may change its image data."""
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour_type]
    row_bytes = lambda w: 1 + (w * channels * bit_depth + 7) // 8  # noqa: E731
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    subimages = [((width - x + dx - 1) // dx, (height - y + dy - 1) // dy) for x, y, dx, dy in passes] \
        if interlaced else [(width, height)]
    compressor = zlib.compressobj(9)
    data = b"".join(compressor.compress(b"\0" * row_bytes(w)) for w, h in subimages if w and h for _ in range(h))
    data = stream(data + compressor.flush())
    header = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 1 if interlaced else 0)
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", data) + png_chunk(b"IEND", b"")


def png_header(path):
    """(colour type, bit depth) of a PNG file."""
    with open(path, "rb") as f:
        data = f.read(33)
    return data[25], data[24]


def png_chunks(path):
    """The chunk types of a PNG file, in order, with their data: [(b"IHDR", data), ...]."""
    with open(path, "rb") as f:
        data = f.read()
    chunks, at = [], 8
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        chunks.append((kind, data[at + 8:at + 8 + length]))
        at += 12 + length
    return chunks


def rgba_pixels(path):
    with Image.open(path) as image:
        return list(image.convert("RGBA").getdata())


def png_resolution(path):
    """(x, y) pixels per metre from a PNG's physical-size chunk, or None."""
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(b"pHYs")
    if at < 0:
        return None
    x, y, unit = struct.unpack_from(">IIB", data, at + 4)
    return (x, y) if unit == 1 else None
