"""Files written by ImageMagick and Pillow, and hand-made RLE4 files (neither peer writes RLE4),
read through the plug-in and compared pixel for pixel with the peers' own decodes. None of them
meets the truncation rule, and the Windows build, under Wine, reads each the same: the Windows
tree runs WindowsReadsPeerFiles, which records its driver's answers to the same files
(tests/support/windows_answers.py), and a Linux tree's ReadPeerFiles compares its own with them.
The header's description of each file from its first bytes agrees with the header read here and
with what bmphost's info says.

Masked channels of fewer than 8 bits are compared after reducing both sides to the channel's bits,
since the plug-in scales a channel of n bits by a left shift (5 bits: c * 8) and the peers
replicate or round; the plug-in's exact values are checked against the raw bit fields. Alpha is
not carried, so only RGB is compared.
"""
import json
import os
import shutil
import unittest
from collections import namedtuple
from concurrent.futures import ThreadPoolExecutor

from PIL import Image

import interop_support as s
import windows_answers  # tests/support, put on the path by interop_support

# ImageMagick variants: name -> (source image, arguments, output prefix). BMP3 is the 40-byte info
# header, BMP the 108/124-byte successors, BMP2 the 12-byte core header.
MAGICK_VARIANTS = {
    "magick_bmp3_rgb24": ("rgb", [], "BMP3:"),
    "magick_bmp_rgb24": ("rgb", [], "BMP:"),
    "magick_bmp2_rgb24": ("rgb", [], "BMP2:"),
    "magick_bmp_rgb24_depth4": ("rgb", ["-depth", "4"], "BMP:"),
    "magick_bmp_rgb565": ("rgb", ["-define", "bmp:subtype=RGB565"], "BMP:"),
    "magick_bmp_rgb555": ("rgb", ["-define", "bmp:subtype=RGB555"], "BMP:"),
    "magick_bmp_argb8888": ("rgba", ["-define", "bmp:subtype=ARGB8888"], "BMP:"),
    "magick_bmp_argb4444": ("rgba", ["-define", "bmp:subtype=ARGB4444"], "BMP:"),
    "magick_bmp_argb1555": ("rgba", ["-define", "bmp:subtype=ARGB1555"], "BMP:"),
    "magick_bmp3_alpha32": ("rgba", ["-define", "bmp3:alpha=true"], "BMP3:"),
    "magick_bmp_palette_quantized": ("rgb", ["-type", "Palette"], "BMP:"),
    "magick_bmp_bilevel": ("rgb", ["-type", "Bilevel"], "BMP:"),
    "magick_bmp3_bilevel": ("rgb", ["-type", "Bilevel"], "BMP3:"),
    "magick_bmp_grayscale_rle8": ("gray", ["-type", "Grayscale"], "BMP:"),
    "magick_bmp3_grayscale": ("gray", ["-type", "Grayscale", "-compress", "None"], "BMP3:"),
    "magick_bmp3_pal2": ("pal2", ["-compress", "None"], "BMP3:"),
    "magick_bmp_pal2": ("pal2", ["-compress", "None"], "BMP:"),
    "magick_bmp2_pal2": ("pal2", [], "BMP2:"),
    "magick_bmp3_pal2_rle8": ("pal2", ["-compress", "RLE"], "BMP3:"),
    "magick_bmp3_pal16": ("pal16", ["-compress", "None"], "BMP3:"),
    "magick_bmp_pal16_depth4": ("pal16", ["-depth", "4", "-compress", "None"], "BMP:"),
    "magick_bmp2_pal16": ("pal16", [], "BMP2:"),
    "magick_bmp3_pal16_rle8": ("pal16", ["-compress", "RLE"], "BMP3:"),
    "magick_bmp3_pal200_rle8": ("pal200", [], "BMP3:"),
    "magick_bmp_pal200_rle8": ("pal200", ["-compress", "RLE"], "BMP:"),
    "magick_bmp3_pal200": ("pal200", ["-compress", "None"], "BMP3:"),
    "magick_bmp2_pal200": ("pal200", [], "BMP2:"),
}

# Pillow variants: name -> (source image, save arguments). Pillow writes these five modes to BMP.
PILLOW_VARIANTS = {
    "pillow_1": ("bilevel", {}),
    "pillow_L": ("gray", {}),
    "pillow_P2": ("pal2", {}),
    "pillow_P16": ("pal16", {}),
    "pillow_P200": ("pal200", {}),
    "pillow_RGB": ("rgb", {"dpi": (300, 150)}),
    "pillow_RGBA": ("rgba", {}),
}

# Hand-made RLE4 files: name -> whether absolute runs may have odd pixel counts.
RLE4_VARIANTS = {
    "handmade_rle4_even_absolute_runs": False,
    "handmade_rle4_odd_absolute_runs": True,
}

# Hand-made BI_BITFIELDS files behind a 40-byte header (ImageMagick writes its bit fields behind
# the longer headers only): name -> (depth, red, green and blue masks).
BITFIELD_VARIANTS = {
    "handmade_bitfields16_565": (16, (0xF800, 0x07E0, 0x001F)),
    "handmade_bitfields16_555": (16, (0x7C00, 0x03E0, 0x001F)),
    "handmade_bitfields16_444": (16, (0x0F00, 0x00F0, 0x000F)),
    "handmade_bitfields32_swapped": (32, (0x0000FF, 0x00FF00, 0xFF0000)),
    "handmade_bitfields32_10bit": (32, (0x3FF00000, 0x000FFC00, 0x000003FF)),
}

PALETTE_SIZES = {"pal2": 2, "pal16": 16, "pal200": 200}


def source_image(kind, width, height):
    rng = s.rng_for("read-source", kind, width, height)
    if kind == "rgb":
        return Image.frombytes("RGB", (width, height), s.random_rgb(rng, width, height))
    if kind == "rgba":
        return Image.frombytes("RGBA", (width, height), bytes(rng.randrange(256) for _ in range(width * height * 4)))
    if kind == "gray":
        return Image.frombytes("L", (width, height), bytes(rng.randrange(256) for _ in range(width * height)))
    if kind == "bilevel":
        return Image.frombytes("L", (width, height), bytes(rng.choice((0, 255)) for _ in range(width * height))).convert("1")
    count = PALETTE_SIZES[kind]
    image = Image.new("P", (width, height))
    image.putpalette(bytes(c for color in s.random_palette(rng, count) for c in color))
    image.putdata([v for _ in range(height) for v in s.runny_indices(rng, width, count)])
    return image


def expected_palette_count(header):
    full = 1 << header.bpp
    return header.clr_used if 1 <= header.clr_used <= full else full


class PeerFiles:
    """The files of every variant, made in `folder`."""

    def __init__(self, folder):
        self.dir = folder
        self.files = {}        # variant -> [(width, path)]
        self.made = {}         # path -> indices top row first, for hand-made files
        self.write_errors = {}  # path -> why the peer could not write it
        self.make_magick_files()
        self.make_pillow_files()
        self.make_rle4_files()
        self.make_bitfield_files()
        self.paths = [path for entries in self.files.values() for _, path in entries
                      if path not in self.write_errors]

    def source_path(self, kind, width, height):
        path = os.path.join(self.dir, "src-%s-%d-%d.png" % (kind, width, height))
        if not os.path.exists(path):
            source_image(kind, width, height).save(path)
        return path

    def make_magick_files(self):
        jobs = []
        for v, (name, (kind, args, prefix)) in enumerate(MAGICK_VARIANTS.items()):
            self.files[name] = []
            for width, height in s.sizes_for(v):
                source = self.source_path(kind, width, height)
                path = os.path.join(self.dir, "%s-%dx%d.bmp" % (name, width, height))
                self.files[name].append((width, path))
                jobs.append((source, args, prefix + path))
        with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            errors = list(pool.map(lambda job: s.magick_write(*job), jobs))
        for (_, _, target), error in zip(jobs, errors):
            if error:
                self.write_errors[target.split(":", 1)[1]] = error

    def make_pillow_files(self):
        for v, (name, (kind, save_args)) in enumerate(PILLOW_VARIANTS.items()):
            self.files[name] = []
            for width, height in s.sizes_for(v):
                path = os.path.join(self.dir, "%s-%dx%d.bmp" % (name, width, height))
                source_image(kind, width, height).save(path, "BMP", **save_args)
                self.files[name].append((width, path))

    def make_rle4_files(self):
        for v, (name, odd_literals) in enumerate(RLE4_VARIANTS.items()):
            self.files[name] = []
            for width, height in s.sizes_for(v):
                rng = s.rng_for(name, width, height)
                palette = s.random_palette(rng, 16)
                rows = [s.runny_indices(rng, width, 16) for _ in range(height)]
                path = os.path.join(self.dir, "%s-%dx%d.bmp" % (name, width, height))
                with open(path, "wb") as bmp:
                    bmp.write(s.rle4_bmp(rows[::-1], width, palette, odd_literals))
                self.files[name].append((width, path))
                self.made[path] = bytes(index for row in rows for index in row)

    def make_bitfield_files(self):
        for v, (name, (depth, masks)) in enumerate(BITFIELD_VARIANTS.items()):
            self.files[name] = []
            for width, height in s.sizes_for(v):
                path = os.path.join(self.dir, "%s-%dx%d.bmp" % (name, width, height))
                with open(path, "wb") as bmp:
                    bmp.write(s.bitfield_bmp(s.rng_for(name, width, height), width, height, depth, masks))
                self.files[name].append((width, path))


# The Windows driver's answer to each file: the input's digest, the result line, the dump.
WindowsRead = namedtuple("WindowsRead", "digest line dump")


class WindowsReadsPeerFiles(unittest.TestCase):
    """The Windows tree's part: its driver, under Wine, reads every file; its answers are left
    for the Linux trees (answers.json: file name -> the input's digest and the result line; the
    dumps beside it)."""

    def test_answers(self):
        peers = PeerFiles(s.scratch_folder(self.addCleanup, "read"))
        commands = [("decode", path, path + ".dump") for path in peers.paths]
        lines = s.run_driver(commands, peers.dir)
        answers = windows_answers.fresh_folder("read_peers")
        record = {}
        for path, line in zip(peers.paths, lines):
            name = os.path.basename(path)
            record[name] = [windows_answers.file_digest(path), line]
            shutil.move(path + ".dump", os.path.join(answers, name + ".dump"))
        with open(os.path.join(answers, "answers.json"), "w") as f:
            json.dump(record, f, indent=1)


def windows_reads():
    """The Windows tree's answers by file name, in a Linux tree that has them; else None (under
    valgrind)."""
    if not windows_answers.comparing():
        return None
    folder = windows_answers.recorded_folder("read_peers")
    with open(os.path.join(folder, "answers.json")) as f:
        record = json.load(f)
    return {name: WindowsRead(digest, line, os.path.join(folder, name + ".dump"))
            for name, (digest, line) in record.items()}


class ReadPeerFiles(unittest.TestCase):
    """One test per kind of peer file; each checks every width."""

    @classmethod
    def setUpClass(cls):
        peers = PeerFiles(s.scratch_folder(cls.addClassCleanup, "read"))
        cls.dir, cls.files, cls.made, cls.write_errors = peers.dir, peers.files, peers.made, peers.write_errors
        cls.quirks = s.probe_peer_quirks(cls.dir)
        paths = peers.paths
        commands = [("decode", path, path + ".dump") for path in paths]
        cls.driver_lines = dict(zip(paths, s.run_driver(commands, cls.dir)))
        cls.windows = windows_reads()
        cls.magick = s.imagemagick_rgb(paths, cls.dir)
        cls.bmphost = s.bmphost_info(paths, cls.dir)

    # -----------------------------------------------------------------------------------------

    def check_variant(self, name):
        for width, path in self.files[name]:
            with self.subTest(file=os.path.basename(path)):
                if path in self.write_errors:
                    self.skipTest("the peer did not write this file: " + self.write_errors[path])
                self.check_file(path)

    def check_file(self, path):
        with open(path, "rb") as bmp:
            data = bmp.read()
        header = s.read_bmp_header(data)
        result = s.parse_result_line(self.driver_lines[path])
        dump = s.read_dump(path + ".dump")
        self.assertEqual((dump.created, dump.read_header), (1, 1),
                         "plug-in refused it, status %d" % dump.status)
        self.assertEqual(result["truncated"], 0, "a whole file meets the truncation rule")
        if self.windows is not None:
            windows = self.windows.get(os.path.basename(path))
            self.assertIsNotNone(windows, "the Windows tree did not read it")
            self.assertEqual(windows.digest, windows_answers.file_digest(path), "the Windows tree read another file")
            self.assertEqual(windows.line, self.driver_lines[path])
            with open(path + ".dump", "rb") as linux_dump, open(windows.dump, "rb") as windows_dump:
                self.assertTrue(linux_dump.read() == windows_dump.read(), "the Windows build reads it otherwise")
        self.check_summary(dump, header)
        self.check_stored_file(path, result, header)
        bits = self.channel_bits(header)
        ours = s.reduce_rgb(dump.rgb, bits)
        misreads = s.known_misreads(self.quirks, data, header)
        if header.masks is not None:
            self.assertEqual(dump.rgb, s.expand_masked_pixels(data, header),
                             "masked channels not expanded by a left shift")
        if path in self.made:
            self.assertEqual(dump.indices, self.made[path], "indices differ from those encoded")
        for peer, decoded in (("Pillow", s.pillow_rgb_or_error(path)), ("ImageMagick", self.magick[path])):
            if peer in misreads:
                s.skip_peer(self, peer, path, misreads[peer])
            else:
                self.compare_with_peer(peer, path, dump, header, bits, ours, decoded)

    def check_summary(self, dump, header):
        indexed = header.bpp <= 8
        expected = {
            "width": header.width,
            "height": abs(header.height),
            "colorType": s.COLOR_INDEXED if indexed else s.COLOR_RGB,
            "bitsPerPixel": 8 if indexed else 24,
            "hasPalette": 1 if indexed else 0,
            "isCompressed": 1 if header.compression in (1, 2) else 0,
            "rowOrder": s.ROW_ORDER_TOP_DOWN if header.height < 0 else s.ROW_ORDER_BOTTOM_UP,
        }
        actual = {
            "width": dump.width, "height": dump.height, "colorType": dump.color_type,
            "bitsPerPixel": dump.bits_per_pixel, "hasPalette": dump.has_palette,
            "isCompressed": dump.is_compressed, "rowOrder": dump.row_order,
        }
        if indexed:
            expected["paletteCount"] = expected_palette_count(header)
            actual["paletteCount"] = dump.palette_count
        self.assertEqual(actual, expected)

    def check_stored_file(self, path, result, header):
        """BmpDescribeStoredFile (the driver's stored* fields), against the header and bmphost."""
        stored = {key[len("stored"):]: value for key, value in result.items() if key.startswith("stored")}
        masks = list(header.masks or (0, 0, 0)) + [header.alpha_mask]
        palette_entries = expected_palette_count(header) if header.bpp <= 8 else 0
        top_down = header.height < 0
        self.assertEqual(stored, {
            "": 1, "Kind": 1 if header.header_size == 12 else 2, "HeaderSize": header.header_size,
            "Width": header.width, "Height": abs(header.height),
            "RowOrder": s.ROW_ORDER_TOP_DOWN if top_down else s.ROW_ORDER_BOTTOM_UP, "BitCount": header.bpp,
            "Compression": header.compression, "PaletteEntries": palette_entries,
            "MasksStored": 1 if header.compression == 3 else 0,
            "Mask0": masks[0], "Mask1": masks[1], "Mask2": masks[2], "Mask3": masks[3],
            # Peers place their pixel data behind what the headers declare.
            "PixelOffset": header.off_bits, "PixelDataOffset": header.off_bits})
        info = self.bmphost[path]
        shown = {"width": info["width"], "height": info["height"], "storedDepth": info["storedDepth"],
                 "compression": info["compression"], "headerSize": info["headerSize"],
                 "rowOrder": info["rowOrder"], "paletteEntries": info["paletteEntries"] or 0,
                 "masks": info.get("masks"), "alphaMask": info.get("alphaMask", 0),
                 "pixelOffset": info["pixelOffset"]}
        self.assertEqual(shown, {
            "width": stored["Width"], "height": stored["Height"], "storedDepth": stored["BitCount"],
            "compression": stored["Compression"], "headerSize": stored["HeaderSize"],
            "rowOrder": "top-down" if stored["RowOrder"] == s.ROW_ORDER_TOP_DOWN else "bottom-up",
            "paletteEntries": stored["PaletteEntries"],
            "masks": [stored["Mask0"], stored["Mask1"], stored["Mask2"]] if stored["MasksStored"] else None,
            "alphaMask": stored["Mask3"], "pixelOffset": stored["PixelOffset"]})

    @staticmethod
    def channel_bits(header):
        """Bits per channel, red, green, blue, as far as the 8-bit comparison can see them."""
        if header.masks is None:
            return (8, 8, 8)
        return tuple(min(8, s.mask_bits(mask)) for mask in header.masks)

    def compare_with_peer(self, peer, path, dump, header, bits, ours, theirs):
        if isinstance(theirs, Exception):
            s.skip_peer(self, peer, path, "cannot read it: " + str(theirs)[:160])
            return
        # Channels wider than 8 bits: the plug-in keeps the top 8 bits, the peers round.
        wide = [m is not None and s.mask_bits(m) > 8 for m in (header.masks or (None,) * 3)]
        difference = s.close_channels(ours, s.reduce_rgb(theirs, bits), wide, dump.width)
        self.assertIsNone(difference, "differs from %s (channel bits %s)" % (peer, bits))

    def test_resolution_matches_pillow(self):
        for width, path in self.files["pillow_RGB"]:
            with self.subTest(width=width):
                dump = s.read_dump(path + ".dump")
                with Image.open(path) as image:
                    expected = tuple(round(v) for v in image.info["dpi"])
                self.assertEqual((dump.x_dpi, dump.y_dpi), expected)


def make_variant_test(name):
    return lambda self: self.check_variant(name)


for variant in list(MAGICK_VARIANTS) + list(PILLOW_VARIANTS) + list(RLE4_VARIANTS) + list(BITFIELD_VARIANTS):
    setattr(ReadPeerFiles, "test_" + variant, make_variant_test(variant))


def load_tests(loader, _tests, _pattern):
    """The Windows tree's part in the Windows tree, the comparisons in a Linux tree."""
    return loader.loadTestsFromTestCase(WindowsReadsPeerFiles if s.EMULATOR else ReadPeerFiles)


def tearDownModule():
    s.print_limitations_seen()


if __name__ == "__main__":
    unittest.main()
