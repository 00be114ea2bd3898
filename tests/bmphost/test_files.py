"""End-to-end tests of bmphost on real-world files on Linux: the smallest PNG and bitmap that
hold a decoded file's pixels, pixel offsets inside the headers, headerless DIBs, alpha that
is dropped, the reasons for refusals, sizes that info checks, and resolution rounded as the
plug-in rounds it."""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bmphost_support as support  # noqa: E402
from test_pixels import SANITIZED, PixelTest as FileTest  # noqa: E402


def rows(width, height, bits, index_of):
    """Uncompressed rows of palette indices, bottom row first, packed and padded."""
    stride = (width * bits + 31) // 32 * 4
    data = b""
    for y in reversed(range(height)):
        value = 0
        for x in range(width):
            value = value << bits | index_of(x, y)
        value <<= stride * 8 - width * bits
        data += value.to_bytes(stride, "big")
    return data


def indexed(width, height, bits, palette, index_of):
    return support.bitmap_file(width, height, bits, rows(width, height, bits, index_of), palette)


GREY_RAMP = [(v, v, v) for v in range(256)]
COLOURS = [((i * 53) % 256, (i * 97 + 30) % 256, (255 - i * 21) % 256) for i in range(256)]

# name, bitmap, (PNG colour type, bit depth)
PNG_CASES = [
    ("black and white", indexed(13, 5, 1, [(0, 0, 0), (255, 255, 255)], lambda x, y: (x + y) % 2), (0, 1)),
    ("two colours", indexed(13, 5, 1, [(200, 0, 0), (0, 0, 200)], lambda x, y: x % 2), (3, 1)),
    ("four grey levels of 2 bits", indexed(9, 4, 4, [(v, v, v) for v in (0, 85, 170, 255)], lambda x, y: x % 4),
     (0, 2)),
    ("sixteen grey levels", indexed(16, 3, 8, GREY_RAMP, lambda x, y: 17 * x), (0, 4)),
    ("three colours in a 256-entry palette", indexed(7, 3, 8, COLOURS, lambda x, y: 5 * (x % 3)), (3, 2)),
    ("sixteen colours", indexed(16, 3, 4, COLOURS[:16], lambda x, y: x), (3, 4)),
    ("200 colours", indexed(200, 2, 8, COLOURS, lambda x, y: x), (3, 8)),
    ("grey ramp", indexed(256, 2, 8, GREY_RAMP, lambda x, y: x), (0, 8)),
    ("many colours", support.bitmap_file(300, 1, 24, bytes(v for x in range(300) for v in (x % 256, x // 2, 7)) +
                                         b"\0" * 0), (2, 8)),
    ("few colours at 24 bits", support.bitmap_file(4, 1, 24, bytes([0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 255])),
     (3, 2)),
]


class SmallestOutputTest(FileTest):
    def test_png_takes_the_smallest_colour_type_that_holds_the_pixels(self):
        for name, data, layout in PNG_CASES:
            with self.subTest(name):
                self.write("in.bmp", data)
                self.ok("decode", "-f", "in.bmp", "out.png")
                self.assertEqual(support.png_header(self.path("out.png")), layout)
                self.assertEqual(support.rgb_pixels(self.path("out.png")), support.rgb_pixels(self.path("in.bmp")))

    def test_a_plain_bitmap_takes_the_smallest_lossless_layout(self):
        # Pillow misreads a black and white picture stored at 8 bits with two palette entries.
        for name, data, bits in (("black and white", PNG_CASES[0][1], 1), ("sixteen colours", PNG_CASES[5][1], 4),
                                 ("few colours at 24 bits", PNG_CASES[-1][1], 4)):
            with self.subTest(name):
                self.write("in.bmp", data)
                self.ok("decode", "-f", "in.bmp", "out.bmp")
                self.assertEqual(support.stored_header(self.path("out.bmp"))["bit_count"], bits)
                self.assertEqual(support.rgb_pixels(self.path("out.bmp")), support.rgb_pixels(self.path("in.bmp")))


def with_offset(data, offset):
    return data[:10] + struct.pack("<I", offset) + data[14:]


class PixelOffsetTest(FileTest):
    def test_an_offset_inside_the_headers_or_palette_is_reported(self):
        palette = COLOURS[:252]
        cases = [
            ("inside the palette", with_offset(indexed(8, 2, 8, palette, lambda x, y: x), 54),
             "pixel data offset 54 lies inside the file's headers and palette, which end at offset 1062"),
            ("at 0", with_offset(support.bitmap_file(2, 2, 24, b"\1\2\3\4\5\6\0\0" * 2), 0),
             "pixel data offset 0 lies inside the file's headers, which end at offset 54"),
        ]
        for name, data, warning in cases:
            with self.subTest(name):
                self.write("in.bmp", data)
                for args in (["decode", "-f", "in.bmp", "out.png"], ["info", "in.bmp"]):
                    # Whatever the plug-in then reads as pixels.
                    self.assertIn("bmphost: warning: in.bmp: %s" % warning, self.ok(*args).stderr.decode().splitlines())
        self.write("right.bmp", indexed(8, 2, 8, palette, lambda x, y: x))
        self.assertEqual(self.ok("decode", "right.bmp", "right.png").stderr, b"")

    def test_a_short_palette_the_header_only_implies_leaves_the_offset_as_stored(self):
        # The pixel data offset alone tells how many of the 256 entries the file stores.
        pixels = rows(8, 2, 8, lambda x, y: x + y)
        for name, data in (("core header, 252 entries", support.bitmap_file(8, 2, 8, pixels, COLOURS[:252],
                                                                            header_size=12)),
                           ("no palette count, 53 entries", support.bitmap_file(8, 2, 8, pixels, COLOURS[:53],
                                                                                colours_used=0))):
            with self.subTest(name):
                self.write("in.bmp", data)
                self.assertEqual(self.ok("decode", "-f", "in.bmp", "out.png").stderr, b"")
                self.assertEqual(support.rgb_pixels(self.path("out.png")), support.rgb_pixels(self.path("in.bmp")))


class HeaderlessDibTest(FileTest):
    def test_a_dib_reads_as_the_file_with_its_header(self):
        cases = {
            "8-bit": indexed(9, 3, 8, COLOURS[:20], lambda x, y: x + y),
            "4-bit core header": support.bitmap_file(3, 2, 4, b"\x01\x23\0\0" * 2, COLOURS[:16], header_size=12),
            "16-bit bit fields": support.bitmap_file(2, 2, 16, b"\x1f\0\xe0\x07" * 2, compression=3,
                                                     masks=(0xF800, 0x07E0, 0x001F)),
            "24-bit": support.bitmap_file(3, 2, 24, bytes(range(12)) * 2),
        }
        for name, data in cases.items():
            with self.subTest(name):
                self.write("with.bmp", data)
                self.write("without.dib", data[14:])
                self.ok("decode", "-f", "with.bmp", "with.png")
                self.ok("decode", "-f", "without.dib", "without.png")
                with open(self.path("with.png"), "rb") as a, open(self.path("without.png"), "rb") as b:
                    self.assertEqual(a.read(), b.read())
                self.assertIn("  header:       headerless DIB, ", self.ok("info", "without.dib").stdout.decode())
                described = json.loads(self.ok("info", "--json", "without.dib").stdout)
                self.assertTrue(described["headerlessDib"])
        self.write("text.dib", b"(\0\0\0 not a header at all")
        self.assertIn(b"not a BMP file", self.bmphost("decode", "text.dib", "text.png").stderr)


def alpha_bitmap(bits, masks, alphas):
    pixel = {32: lambda a: bytes([10, 20, 30, a]), 16: lambda a: struct.pack("<H", 0x7C00 | (0x8000 if a else 0))}
    data = b"".join(pixel[bits](a) for a in alphas)
    return support.bitmap_file(len(alphas), 1, bits, data.ljust((len(data) + 3) // 4 * 4, b"\0"), compression=3,
                               masks=masks, header_size=124)


class AlphaTest(FileTest):
    def test_alpha_the_host_drops_is_reported_and_info_shows_its_mask(self):
        argb = (0xFF0000, 0xFF00, 0xFF, 0xFF000000)
        cases = [
            ("32-bit translucent", alpha_bitmap(32, argb, [255, 128]), "0xFF000000"),
            ("32-bit opaque", alpha_bitmap(32, argb, [255, 255]), None),
            ("16-bit translucent", alpha_bitmap(16, (0x7C00, 0x3E0, 0x1F, 0x8000), [1, 0]), "0x8000"),
        ]
        for name, data, mask in cases:
            with self.subTest(name):
                self.write("in.bmp", data)
                warning = "" if mask is None else \
                    "bmphost: warning: in.bmp: alpha (mask %s) is not fully opaque and is dropped; the pixels come " \
                    "out opaque\n" % mask
                self.assertEqual(self.ok("decode", "-f", "in.bmp", "out.png").stderr.decode(), warning)
                self.assertEqual(self.ok("encode", "-f", "in.bmp", "out.bmp").stderr.decode(), warning)
                info = self.ok("info", "in.bmp")
                self.assertEqual(info.stderr, b"")
                self.assertRegex(info.stdout.decode(), r"compression:  BI_BITFIELDS \(3\), masks .*, alpha 0x")
                self.assertIn("alphaMask", json.loads(self.ok("info", "--json", "in.bmp").stdout))


def with_field(data, offset, value):
    return data[:offset] + struct.pack("<I", value) + data[offset + 4:]


# name, bitmap, the reason bmphost gives (the plug-in's cause, with the values it concerns)
REFUSALS = [
    ("2-bit", support.bitmap_file(4, 2, 2, b"\0" * 8), "an unsupported bit count (2)"),
    ("JPEG", support.bitmap_file(4, 2, 0, b"\xff\xd8\xff", compression=4), "JPEG data inside (compression 4)"),
    ("PNG", support.bitmap_file(4, 2, 0, b"\x89PNG", compression=5), "PNG data inside (compression 5)"),
    ("OS/2 RLE24", support.bitmap_file(4, 2, 24, b"\0" * 32, compression=4, header_size=64),
     "OS/2 RLE24 data (compression 4)"),
    ("OS/2 Huffman 1D", support.bitmap_file(4, 2, 1, b"\0" * 8, [(0, 0, 0), (255, 255, 255)], compression=3,
                                            header_size=64), "OS/2 Huffman 1D data (compression 3)"),
    ("compression 6", support.bitmap_file(4, 2, 32, b"\0" * 32, compression=6),
     "an unsupported compression (compression 6)"),
    ("30000 bits", support.bitmap_file(4, 2, 30000, b"\0" * 32), "an unsupported bit count (30000)"),
    # A header size of 0 makes a core header, whose bit count (0 here) is where the height's top half is.
    ("header size 0", with_field(support.bitmap_file(4, 2, 1, b"\0" * 8, [(0, 0, 0)] * 2), 14, 0),
     "an unsupported bit count (0, in a header of 0 bytes, read as a 12-byte core header)"),
    ("bit fields at 8 bits", support.bitmap_file(4, 2, 8, b"\0" * 8, [(0, 0, 0)], compression=3),
     "a compression unsupported at its depth (compression 3 at 8 bits)"),
    ("width 0", support.bitmap_file(0, 2, 24, b""), "a width of 0 or less (width 0)"),
    ("32-bit, width 536870911", support.bitmap_file(536870911, 2, 32, b""),
     "rows too large for 32-bit sizes (width 536870911 at 32 bits)"),
    ("height -2^31", support.bitmap_file(4, -2 ** 31, 24, b""), "a height of -2^31"),
    ("pixel data at 2^31", with_field(support.bitmap_file(4, 2, 24, b"\0" * 32), 10, 2 ** 31),
     "pixel data beyond offset 2^31 - 1 (at 2147483648)"),
    # The width's bytes are missing: it reads as 0.
    ("cut after 20 bytes", support.bitmap_file(4, 2, 24, b"")[:20], "the header is cut short (a file of 20 bytes)"),
]


class RefusalTest(FileTest):
    def test_each_refusal_gives_the_reason_its_header_shows(self):
        for name, data, reason in REFUSALS:
            with self.subTest(name):
                self.write("in.bmp", data)
                cause = "%s: unsupported format (-60)" % reason
                result = self.bmphost("decode", "in.bmp", "out.png")
                self.assertEqual((result.returncode, result.stderr.decode()), (1, "bmphost: in.bmp: %s\n" % cause))
                info = self.bmphost("info", "in.bmp")
                self.assertIn("  refused:      %s\n" % cause, info.stdout.decode())
                described = json.loads(self.bmphost("info", "--json", "in.bmp").stdout)
                self.assertEqual(described["refused"], cause)
                width, height = struct.unpack_from("<ii", data.ljust(26, b"\0"), 18)
                # Info headers state both as 32-bit values (info shows a height of -2^31's magnitude).
                if len(data) >= 54 and struct.unpack_from("<I", data, 14)[0] > 12 and height != -2 ** 31:
                    self.assertIn("  width:        %d\n  height:       %d\n" % (width, height),
                                  info.stdout.decode())
                    self.assertEqual((described["width"], described["height"]), (width, height))


class InfoSizeTest(FileTest):
    def test_info_checks_declared_sizes_as_decode_does(self):
        # 57 bytes declaring 3,158,064 x 48 pixels.
        self.write("tiny.bmp", support.bitmap_file(3158064, 48, 24, b"\0\0\0"))
        self.write("small.bmp", support.bitmap_file(20, 10, 24, b"\0" * 600))
        refusal = "tiny.bmp: image of 3158064 x 48 pixels is above the limit of 128000000 pixels (--max-pixels); " \
                  "its 57 bytes hold 0 of its 48 rows"
        for args in (["info", "tiny.bmp"], ["decode", "tiny.bmp", "out.png"]):
            with self.subTest(args[0]):
                result = self.bmphost(*args)
                self.assertEqual((result.returncode, result.stderr.decode()), (1, "bmphost: %s\n" % refusal))
        for limit, text in (("199", b"199 pixels"), ("1", b"1 pixel")):
            limited = self.bmphost("info", "--max-pixels", limit, "small.bmp")
            self.assertEqual(limited.returncode, 1)
            self.assertIn(b"image of 20 x 10 pixels is above the limit of " + text + b" (--max-pixels)", limited.stderr)
        self.assertEqual(self.ok("info", "--max-pixels", "200", "small.bmp").stderr, b"")


@unittest.skipIf(SANITIZED, "6.5 GB of pixels take a minute under the sanitizers; the default build reads and writes "
                            "them with the same file offsets")
class LargeFileTest(FileTest):
    """Files past 2 and 4 GiB, sparse so that they take next to no disk: opened, sized, read and
    written with 64-bit file offsets (the plug-in's own stream never seeks past the headers)."""

    MAX_PIXELS = "5000000000"

    def sparse_bitmap(self, name, width, height, palette, last_index):
        """A top-down 8-bit bitmap of index 0 but for its last pixel, `last_index`, made sparse;
        skips the test where the file system cannot hold it. Returns its size."""
        header = support.bitmap_file(width, -height, 8, b"", palette)
        size = len(header) + width * height
        try:
            with open(self.path(name), "wb") as f:
                f.write(header)
                f.seek(size - 1)
                f.write(bytes([last_index]))
        except OSError as error:
            self.skipTest("the file system holds no file of %d bytes: %s" % (size, error))
        if os.stat(self.path(name)).st_blocks * 512 > 1 << 20:
            self.skipTest("the file system holds no sparse files")
        return size

    def need_free_space(self, needed):
        for folder in (self.dir, tempfile.gettempdir()):
            free = shutil.disk_usage(folder).free
            if free < needed + (1 << 30):
                self.skipTest("%s has %d bytes free, %d are needed" % (folder, free, needed))

    def test_a_file_past_4_gib_is_read_to_its_last_row(self):
        # 65536 x 65540 pixels in 2 palette entries: the index 5 of the last pixel lies past
        # 2^32 bytes into the file.
        size = self.sparse_bitmap("huge.bmp", 65536, 65540, [(0, 0, 0), (255, 255, 255)], 5)
        self.assertGreater(size, 1 << 32)
        result = self.ok("info", "--max-pixels", self.MAX_PIXELS, "huge.bmp")
        self.assertIn("  file size:    %d bytes\n" % size, result.stdout.decode())
        self.assertEqual(result.stderr.decode(), "bmphost: warning: huge.bmp: 1 pixel has a palette index beyond the "
                                                 "2 palette entries and comes out black\n")

    def test_standard_input_and_an_output_past_2_gib(self):
        width, height = 48000, 46000  # 2,208,000,000 pixels: a grey PGM of as many bytes
        size = self.sparse_bitmap("big.bmp", width, height, [(v, v, v) for v in range(256)], 200)
        self.need_free_space(2 * size)  # standard input's copy and the output
        with open(self.path("big.bmp"), "rb") as bitmap:
            result = subprocess.run(support.linux_command() + ["decode", "--max-pixels", self.MAX_PIXELS, "-",
                                                               "out.pgm"], cwd=self.dir, stdin=bitmap,
                                    capture_output=True, timeout=600)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        pgm_header = b"P5\n%d %d\n255\n" % (width, height)
        self.assertEqual(os.path.getsize(self.path("out.pgm")), len(pgm_header) + width * height)
        with open(self.path("out.pgm"), "rb") as f:
            self.assertEqual(f.read(len(pgm_header)), pgm_header)
            f.seek(-2, os.SEEK_END)
            self.assertEqual(f.read(), b"\0\xc8")
        self.assertEqual(sorted(os.listdir(self.dir)), ["big.bmp", "out.pgm"])


class ResolutionRoundingTest(FileTest):
    def test_png_resolution_reaches_the_bitmap_as_the_plugin_rounds_it(self):
        # Pixels per metre around the halves of a dot per inch, where roundings part: a PNG's
        # resolution gives the bitmap that the plug-in's own dots per inch for it give.
        for ppm in (1437, 1438, 1456, 1457, 3937 * 3 // 2, 11811, 11830, 2835):
            with self.subTest(ppm=ppm):
                self.write("in.bmp", support.bitmap_file(1, 1, 24, b"\0" * 4, ppm=(ppm, ppm)))
                self.write("in.png", support.png_file(1, 1, 8, 0, [0], ppm=(ppm, ppm)))
                dpi = json.loads(self.ok("info", "--json", "in.bmp").stdout)["xDpi"]
                self.ok("decode", "-f", "in.bmp", "from_bmp.png")
                self.ok("encode", "-f", "in.png", "from_png.bmp")
                self.ok("encode", "-f", "--dpi", str(dpi), "in.png", "from_dpi.bmp")
                expected = support.stored_header(self.path("from_dpi.bmp"))["x_ppm"]
                self.assertEqual(support.stored_header(self.path("from_png.bmp"))["x_ppm"], expected)
                self.assertEqual(support.png_resolution(self.path("from_bmp.png"))[0], expected)


if __name__ == "__main__":
    unittest.main(verbosity=2)
