"""End-to-end tests of bmphost's pixels and files on Linux: netpbm and 16-bit PNG inputs scaled
as ImageMagick scales them, full-range channels, damage reported, resolution both ways, the
smallest layout, limits and memory; the truncation warning held to the table the examples are
held to."""

import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bmphost_support as support  # noqa: E402
from truncation_table import TRUNCATION_TABLE  # noqa: E402  (tests/support, put on the path by bmphost_support)

SANITIZED = os.environ.get("BMPHOST_SANITIZED", "OFF").upper() in ("ON", "1", "TRUE")


def samples_for(maxval):
    """Every sample of a small maximum, else a spread with the values around the halves."""
    if maxval <= 255:
        return list(range(maxval + 1))
    spread = set(range(0, maxval + 1, max(1, maxval // 300)))
    spread |= {1, 127, 128, 255, 256, 511, maxval // 2, maxval // 2 + 1, maxval - 1, maxval}
    return sorted(v for v in spread if v <= maxval)


def netpbm_file(kind, maxval, samples):
    """P2, P3 (ASCII, with a comment) or P5, P6 (binary) holding `samples`, one row."""
    channels = 3 if kind in "36" else 1
    samples = samples + [0] * (-len(samples) % channels)
    width = len(samples) // channels
    header = b"P%s\n# made by the test\n%d 1\n%d\n" % (kind.encode(), width, maxval)
    if kind in "23":
        return header + b" ".join(b"%d" % v for v in samples) + b"\n"
    size = 2 if maxval > 255 else 1
    return header + b"".join(v.to_bytes(size, "big") for v in samples)


def limited_memory(megabytes):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (megabytes << 20, megabytes << 20))
    return limit


class PixelTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="bmphost-pixels-")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def bmphost(self, *args, preexec_fn=None):
        return subprocess.run(support.linux_command() + list(args), cwd=self.dir, capture_output=True,
                              timeout=600, preexec_fn=preexec_fn)

    def ok(self, *args):
        result = self.bmphost(*args)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return result

    def imagemagick_pixels(self, name):
        """ImageMagick's own conversion of `name` to an 8-bit bitmap, as Pillow reads it."""
        subprocess.run([support.CONVERT, name, "bmp3:reference.bmp"], cwd=self.dir, check=True)
        return support.rgb_pixels(self.path("reference.bmp"))

    def encoded_pixels(self, name):
        self.ok("encode", "-f", name, "ours.bmp")
        return support.rgb_pixels(self.path("ours.bmp"))


# ImageMagick quirks left out: at maximum 254 it leaves samples unscaled, and at 65534 five
# samples of a spread come out one lower than rounding gives.
MAXVALS = [1, 2, 3, 7, 15, 100, 255, 256, 1000, 4095, 65535]


class InputScalingTest(PixelTest):
    def test_netpbm_samples_of_every_form_and_maximum_are_scaled_as_imagemagick_scales_them(self):
        for maxval in MAXVALS:
            for kind in "2356":
                with self.subTest(kind="P" + kind, maxval=maxval):
                    self.write("in.pnm", netpbm_file(kind, maxval, samples_for(maxval)))
                    self.assertEqual(self.encoded_pixels("in.pnm"), self.imagemagick_pixels("in.pnm"))

    def test_netpbm_bitmaps_ascii_and_binary(self):
        bits = [1, 0, 0, 1, 1, 1, 0, 1, 0, 0, 1]
        packed = bytes([int("".join(map(str, bits[:8])), 2), int("".join(map(str, bits[8:])).ljust(8, "0"), 2)])
        for name, data in (("p1.pbm", b"P1\n# bits\n11 1\n" + "".join(map(str, bits)).encode() + b"\n"),
                           ("p4.pbm", b"P4\n11 1\n" + packed)):
            with self.subTest(name):
                self.write(name, data)
                self.assertEqual(self.encoded_pixels(name), [(0, 0, 0) if b else (255, 255, 255) for b in bits])
                self.assertEqual(self.encoded_pixels(name), self.imagemagick_pixels(name))

    def test_16_bit_png_samples_are_rounded_as_imagemagick_rounds_them(self):
        grey = [0, 0x1234, 0x7FFF, 0x8000, 0x8080, 0xFFFF, 127, 128, 383, 384, 511, 65407]
        cases = {
            "grey": (0, grey),
            "colour": (2, grey + grey[1:] + grey[:1] + grey[2:] + grey[:2]),
            "colour and alpha": (6, [v for i, g in enumerate(grey) for v in (g, grey[-1 - i], g ^ 0xFF, 0xFFFF)]),
        }
        for name, (colour_type, samples) in cases.items():
            with self.subTest(name):
                self.write("in.png", support.png_file(len(grey), 1, 16, colour_type, samples))
                self.assertEqual(self.encoded_pixels("in.png"), self.imagemagick_pixels("in.png"))

    def test_every_row_filter_is_undone_on_pixels_of_every_size(self):
        # Pixels of 3 bytes or more are unfiltered a pixel at a time in vector registers but
        # the last, the others a byte at a time.
        def noise(count, seed):
            return [(i * 83 + seed * 29 + (i * i) % 7 * 40) % 256 for i in range(count)]
        width, height = 17, 3
        for colour_type, bits, channels in ((2, 8, 3), (6, 8, 4), (4, 16, 2), (0, 8, 1), (2, 16, 3), (4, 8, 2),
                                            (6, 16, 4)):
            for kind in range(5):
                with self.subTest(colour_type=colour_type, bits=bits, filter=kind):
                    samples = [v * 257 if bits == 16 else v for v in noise(width * height * channels, kind)]
                    self.write("in.png", support.png_file(width, height, bits, colour_type, samples,
                                                          filter_kind=kind))
                    colours = [tuple(samples[i:i + min(channels, 3)]) for i in range(0, len(samples), channels)]
                    expected = [(c[0],) * 3 if len(c) < 3 else c for c in colours]
                    if bits == 16:
                        expected = [tuple(v // 257 for v in c) for c in expected]
                    self.assertEqual(self.encoded_pixels("in.png"), expected)

    def test_interlaced_pngs_read_as_pillow_reads_them(self):
        support.colour_image().save(self.path("colour.png"))
        for name, options in (("colour", []), ("4-bit grey", ["-colorspace", "gray", "-depth", "4"]),
                              ("colour and alpha", ["-alpha", "on", "-define", "png:color-type=6"]),
                              ("2-bit palette", ["-colors", "3"]), ("4-bit palette", ["-colors", "12"]),
                              ("8-bit palette", ["-colors", "200"])):
            with self.subTest(name):
                subprocess.run([support.CONVERT, "colour.png"] + options + ["-interlace", "PNG", "in.png"],
                               cwd=self.dir, check=True)
                self.assertEqual(self.encoded_pixels("in.png"), support.rgb_pixels(self.path("in.png")))

    def test_netpbm_files_that_end_early_or_break_their_maximum_are_refused(self):
        cases = [
            ("short.pgm", b"P5\n4 2\n255\n\1\2\3", "PGM file ends before its 2 rows of 4 pixels are complete"),
            ("ascii.ppm", b"P3\n2 1\n255\n1 2 3 4 5\n", "PPM file ends before its 1 rows of 2 pixels are complete"),
            ("above.pgm", b"P2\n2 1\n15\n3 16\n", "sample 16 is above the file's maximum value 15"),
            ("nomax.pgm", b"P5\n2 1\n65536\n", "PGM header without a maximum value from 1 to 65535"),
            ("nosize.ppm", b"P6\n0 1\n255\n", "PPM header without a width and height from 1 to 2147483647"),
        ]
        for name, data, cause in cases:
            with self.subTest(name):
                self.write(name, data)
                result = self.bmphost("encode", name, "out.bmp")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(), "bmphost: %s: %s\n" % (name, cause))
                self.assertFalse(os.path.exists(self.path("out.bmp")))

    def test_alpha_that_is_not_fully_opaque_is_reported(self):
        opaque = [v for i in range(4) for v in (i * 60, 20, 30, 255)]
        self.write("opaque.png", support.png_file(4, 1, 8, 6, opaque))
        self.write("clear.png", support.png_file(4, 1, 8, 6, opaque[:-1] + [254]))
        self.assertEqual(self.ok("encode", "opaque.png", "opaque.bmp").stderr, b"")
        self.assertEqual(self.ok("encode", "clear.png", "clear.bmp").stderr.decode(),
                         "bmphost: warning: clear.png: alpha is not fully opaque and is dropped; "
                         "bitmaps are written opaque\n")
        # Palette files: only an entry some pixel uses counts.
        palette = (b"PLTE", bytes(range(9))), (b"tRNS", b"\xff\x80")
        self.write("unused.png", support.png_file(2, 1, 8, 3, [0, 2], chunks=palette))
        self.write("used.png", support.png_file(2, 1, 8, 3, [0, 1], chunks=palette))
        self.assertEqual(self.ok("encode", "unused.png", "unused.bmp").stderr, b"")
        self.assertIn(b"used.png: alpha is not fully opaque", self.ok("encode", "used.png", "used.bmp").stderr)


class FullRangeTest(PixelTest):
    def test_narrow_channels_reach_255(self):
        white = {16: b"\xff\xff\0\0", 32: b"\xff\xff\xff\xff"}
        cases = [("5-5-5", 16, None), ("5-6-5", 16, (0xF800, 0x07E0, 0x001F)), ("4-4-4", 16, (0xF00, 0xF0, 0xF)),
                 ("3-3-2 in 32 bits", 32, (0xE0, 0x1C, 0x3)), ("10-bit channels", 32, (0x3FF00000, 0xFFC00, 0x3FF))]
        for name, bits, masks in cases:
            with self.subTest(name):
                self.write("white.bmp", support.bitmap_file(1, 1, bits, white[bits], compression=3 if masks else 0,
                                                            masks=masks))
                self.ok("decode", "-f", "white.bmp", "white.png")
                self.assertEqual(support.rgb_pixels(self.path("white.png")), [(255, 255, 255)])

    def test_every_5_and_6_bit_code_is_rounded_to_its_nearest_8_bit_value(self):
        # A 5-6-5 row holding the codes 0 to 63 in green and 0 to 31 in red and blue.
        pixels = b"".join(struct.pack("<H", (c % 32) << 11 | c << 5 | (31 - c % 32)) for c in range(64))
        self.write("ramp.bmp", support.bitmap_file(64, 1, 16, pixels, compression=3, masks=(0xF800, 0x07E0, 0x001F)))
        self.ok("decode", "ramp.bmp", "ramp.ppm")
        expected = [(support.full_range(c % 32, 5), support.full_range(c, 6), support.full_range(31 - c % 32, 5))
                    for c in range(64)]
        self.assertEqual(support.rgb_pixels(self.path("ramp.ppm")), expected)
        self.assertEqual(expected[31][0], 255)
        self.assertEqual(expected[1][1], 4)


GREYS = [(i * 40, i * 40, i * 40) for i in range(6)]


def eight_bit_rows(width, height, index_of):
    stride = (width + 3) // 4 * 4
    return b"".join(bytes(index_of(x, y) for x in range(width)).ljust(stride, b"\0") for y in range(height))


def rle8_rows(width, height, index_of):
    """One absolute run per row (width 3 or more), each ended by an end of line; then the end."""
    data = b""
    for y in range(height):
        run = bytes(index_of(x, y) for x in range(width))
        data += b"\0" + bytes([width]) + run + (b"\0" if width % 2 else b"") + b"\0\0"
    return data + b"\0\1"


class DamageTest(PixelTest):
    def decode(self, name):
        result = self.ok("decode", "-f", name, "out.png")
        return result.stderr.decode(), support.rgb_pixels(self.path("out.png"))

    def test_a_file_that_ends_early_is_reported_once_with_the_missing_rows(self):
        width, height = 5, 6
        index = lambda x, y: (x + y) % 5 + 1  # noqa: E731
        stored = eight_bit_rows(width, height, index)
        rle = rle8_rows(width, height, index)
        rle_row = len(rle[:-2]) // height
        cases = [
            # name, bitmap, whole rows the file holds, pixels of the next one
            ("cut inside row 1", support.bitmap_file(width, height, 8, stored, GREYS)[:14 + 40 + 24 + 3], 0, 3),
            ("cut inside row 4", support.bitmap_file(width, height, 8, stored, GREYS)[:14 + 40 + 24 + 8 * 3 + 2], 3, 2),
            ("RLE8 cut after row 2", support.bitmap_file(width, height, 8, rle, GREYS, compression=1)
             [:14 + 40 + 24 + 2 * rle_row], 2, 0),
            ("RLE8 cut inside row 5", support.bitmap_file(width, height, 8, rle, GREYS, compression=1)
             [:14 + 40 + 24 + 4 * rle_row + 3], 4, 1),
        ]
        black = (0, 0, 0)
        for name, data, kept, partial in cases:
            with self.subTest(name):
                self.write("cut.bmp", data)
                missing = height - kept
                warning = "bmphost: warning: cut.bmp: truncated: the last %d rows are missing and come out as " \
                          "index 0\n" % missing
                stderr, pixels = self.decode("cut.bmp")
                self.assertEqual(stderr, warning)
                # Bottom-up: the rows the file holds are the bottom ones.
                expected = [GREYS[index(x, row)] if row < kept or (row == kept and x < partial) else black
                            for row in reversed(range(height)) for x in range(width)]
                self.assertEqual(pixels, expected)
                self.assertEqual(self.ok("info", "cut.bmp").stderr.decode(), warning)

    def test_truncated_is_said_as_the_headers_rule_tells(self):
        for name, data, truncated in TRUNCATION_TABLE:
            with self.subTest(name):
                self.write("in.bmp", data)
                for args in (["decode", "-f", "in.bmp", "out.png"], ["info", "in.bmp"]):
                    if not support.holds_pixel_data(data):
                        # Nothing of the picture is there: refused, as files without pixel data are.
                        self.assertIn(b": has no pixel data: ", self.bmphost(*args).stderr)
                        continue
                    stderr = self.ok(*args).stderr.decode()
                    self.assertEqual("bmphost: warning: in.bmp: truncated: " in stderr, truncated, stderr)

    def test_a_24_bit_file_cut_short_comes_out_black_where_rows_are_missing(self):
        width, height = 3, 4
        rows = b"".join(bytes([10 * y, 20, 30] * width) + b"\0\0\0" for y in range(height))
        self.write("cut.bmp", support.bitmap_file(width, height, 24, rows)[:-12])
        stderr, pixels = self.decode("cut.bmp")
        self.assertEqual(stderr, "bmphost: warning: cut.bmp: truncated: the last row is missing and comes out black\n")
        self.assertEqual(pixels, [(0, 0, 0)] * width + [(30, 20, 10 * y) for y in (2, 1, 0) for _ in range(width)])

    def test_indices_beyond_the_palette_are_reported(self):
        self.write("beyond.bmp", support.bitmap_file(4, 1, 8, bytes([0, 1, 7, 9]), GREYS[:2]))
        stderr, pixels = self.decode("beyond.bmp")
        self.assertEqual(stderr, "bmphost: warning: beyond.bmp: 2 pixels have palette indices beyond the 2 palette "
                                 "entries and come out black\n")
        self.assertEqual(pixels, [GREYS[0], GREYS[1], (0, 0, 0), (0, 0, 0)])

    def test_whole_files_give_no_warning(self):
        index = lambda x, y: x % 6  # noqa: E731
        for name, data in (("stored", support.bitmap_file(7, 3, 8, eight_bit_rows(7, 3, index), GREYS)),
                           ("RLE8", support.bitmap_file(7, 3, 8, rle8_rows(7, 3, index), GREYS, compression=1))):
            with self.subTest(name):
                self.write("whole.bmp", data)
                self.assertEqual(self.decode("whole.bmp")[0], "")
                self.assertEqual(self.ok("info", "whole.bmp").stderr, b"")


class ResolutionTest(PixelTest):
    def test_bitmap_resolution_goes_into_the_png_and_dpi_overrides_it(self):
        self.write("dpi.bmp", support.bitmap_file(2, 1, 24, b"\0" * 8, ppm=(2835, 1417)))
        self.ok("decode", "dpi.bmp", "dpi.png")
        self.assertEqual(support.png_resolution(self.path("dpi.png")), (2835, 1417))
        with Image.open(self.path("dpi.png")) as png:
            self.assertEqual(tuple(round(v) for v in png.info["dpi"]), (72, 36))
        self.ok("decode", "--dpi", "300x150", "dpi.bmp", "given.png")
        self.assertEqual(support.png_resolution(self.path("given.png")), (11811, 5906))
        # The most a bitmap holds comes back as the most a PNG holds, 2^31 - 1.
        self.write("most.bmp", support.bitmap_file(2, 1, 24, b"\0" * 8, ppm=(0x7FFFFFFF, 0x7FFFFFFF)))
        self.ok("decode", "most.bmp", "most.png")
        self.assertEqual(support.png_resolution(self.path("most.png")), (0x7FFFFFFF, 0x7FFFFFFF))

    def test_png_resolution_goes_into_the_bitmap(self):
        self.write("dpi.png", support.png_file(2, 1, 8, 0, [0, 255], dpi=(300, 600)))
        self.write("plain.ppm", b"P6\n1 1\n255\n\1\2\3")
        self.ok("encode", "dpi.png", "dpi.bmp")
        self.ok("encode", "--dpi", "96", "dpi.png", "given.bmp")
        self.ok("encode", "plain.ppm", "plain.bmp")
        ppm = {name: (h["x_ppm"], h["y_ppm"]) for name in ("dpi", "given", "plain")
               for h in [support.stored_header(self.path(name + ".bmp"))]}
        self.assertEqual(ppm, {"dpi": (11811, 23622), "given": (3780, 3780), "plain": (2835, 2835)})


class SmallestLayoutTest(PixelTest):
    def test_without_depth_the_smallest_lossless_layout_is_written(self):
        grey_levels = lambda n: Image.frombytes("L", (n, 2), bytes(range(0, 256, 256 // n)[:n]) * 2)  # noqa: E731
        cases = [
            ("two colours", support.few_colour_image(colours=2), (1, 2)),
            ("twelve colours", support.few_colour_image(), (4, 12)),
            ("200 colours", Image.frombytes("RGB", (200, 2), bytes(v for i in range(400)
                                                                for v in (i % 200, 255 - i % 200, 7))), (8, 200)),
            ("many colours", support.colour_image(), (24, 0)),
            ("three grey levels", grey_levels(3), (4, 3)),
            # Grey levels, with the plug-in's grey ramp palette.
            ("two hundred grey levels", grey_levels(200), (8, 0)),
        ]
        for name, image, (bits, colours) in cases:
            with self.subTest(name):
                image.save(self.path("in.png"))
                self.assertEqual(self.ok("encode", "-f", "in.png", "out.bmp").stderr, b"")
                header = support.stored_header(self.path("out.bmp"))
                self.assertEqual((header["bit_count"], header["clr_used"]), (bits, colours))
                self.assertEqual(support.rgb_pixels(self.path("out.bmp")), list(image.convert("RGB").getdata()))


    def test_palette_pngs_take_the_layout_of_the_colours_their_pixels_use(self):
        # Entries 1 and 2 are one colour; index 3 lies past the entries, and is black.
        red, grey = (200, 0, 0), (9, 9, 9)
        handmade = support.png_file(5, 1, 2, 3, [0b11010001, 0b10000000],
                                    chunks=[(b"PLTE", bytes(grey + red + red))])
        photo = support.colour_image()
        cases = [
            ("1-bit", photo.quantize(2), 1),
            ("4-bit", support.few_colour_image().quantize(12), 4),
            ("8-bit", photo.quantize(200, dither=Image.Dither.NONE), 8),
            ("duplicate entries, an index past them", handmade, 4),
        ]
        for name, image, bits in cases:
            with self.subTest(name):
                if isinstance(image, bytes):
                    self.write("in.png", image)
                    expected = [(0, 0, 0), red, grey, red, red]
                else:
                    image.save(self.path("in.png"))
                    expected = list(image.convert("RGB").getdata())
                self.assertEqual(self.ok("encode", "-f", "in.png", "out.bmp").stderr, b"")
                header = support.stored_header(self.path("out.bmp"))
                self.assertEqual((header["bit_count"], header["clr_used"]), (bits, len(set(expected))))
                self.assertEqual(support.rgb_pixels(self.path("out.bmp")), expected)


class LimitTest(PixelTest):
    def test_declared_sizes_above_the_limits_are_refused_before_reading(self):
        huge = support.bitmap_file(30000, 30000, 8, b"", GREYS)
        self.write("huge.bmp", huge)
        self.write("huge.pgm", b"P5\n30000 30000\n255\n")
        self.write("wide.pgm", b"P5\n40000 30000\n255\n")
        self.write("huge.png", support.png_file(1, 1, 8, 0, [0]).replace(
            struct.pack(">II", 1, 1), struct.pack(">II", 30000, 30000), 1))
        self.write("small.ppm", b"P6\n11 10\n255\n" + b"\0" * 330)
        limit = "image of 30000 x 30000 pixels is above the limit of 128000000 pixels (--max-pixels)"
        cases = [
            (["decode", "huge.bmp", "out.png"], "huge.bmp: " + limit + "; its 78 bytes hold 0 of its 30000 rows"),
            (["encode", "huge.bmp", "out.bmp"], "huge.bmp: " + limit),
            (["encode", "huge.pgm", "out.bmp"], "huge.pgm: " + limit),
            (["encode", "huge.png", "out.bmp"], "huge.png: " + limit),
            (["encode", "--max-pixels", "100", "small.ppm", "out.bmp"],
             "small.ppm: image of 11 x 10 pixels is above the limit of 100 pixels (--max-pixels)"),
            (["encode", "--max-pixels", "2000000000", "--depth", "32", "wide.pgm", "out.bmp"],
             "wide.pgm: image of 40000 x 30000 pixels is too large for a 32-bit bitmap file"),
        ]
        for args, line in cases:
            with self.subTest(" ".join(args)):
                result = self.bmphost(*args)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(), "bmphost: %s\n" % line)
                self.assertFalse(os.path.exists(self.path("out.png")) or os.path.exists(self.path("out.bmp")))

    def test_png_image_data_must_inflate_to_exactly_its_rows(self):
        # A small image's data is inflated whole, a large one's (72 MB of rows) a row at a time:
        # both take the same streams and refuse the same faults, without inflating more than the
        # rows need.
        import zlib

        def rezipped(data, change):
            return zlib.compress(change(zlib.decompress(data)), 9)

        def bad_checksum(data):
            return data[:-1] + bytes([data[-1] ^ 1])

        cases = [
            ("exact", lambda data: data, None),
            ("one byte more", lambda data: rezipped(data, lambda rows: rows + b"\0"), "IDAT stream too long"),
            ("64 MB more", lambda data: rezipped(data, lambda rows: rows + b"\0" * (64 << 20)),
             "IDAT stream too long"),
            ("a byte after the stream", lambda data: data + b"\0", "IDAT stream too long"),
            ("one byte less", lambda data: rezipped(data, lambda rows: rows[:-1]), "IDAT stream too short"),
            ("cut", lambda data: data[:len(data) // 2], "IDAT stream error"),
            ("bad checksum", bad_checksum, "IDAT stream error"),
        ]
        memory = None if SANITIZED else limited_memory(200)
        for size in ((4, 4), (6000, 4000)):
            for name, stream, refusal in cases:
                with self.subTest(size=size, stream=name):
                    self.write("in.png", support.black_png(*size, 8, 2, stream=stream))
                    result = self.bmphost("encode", "-f", "in.png", "out.bmp", preexec_fn=memory)
                    if refusal is None:
                        self.assertEqual(result.returncode, 0, result.stderr.decode())
                        self.assertEqual(support.stored_header(self.path("out.bmp"))["width"], size[0])
                    else:
                        self.assertEqual(result.stderr.decode(),
                                         "bmphost: in.png: cannot read the PNG file: %s\n" % refusal)
        small = support.png_file(4, 4, 8, 2, [0] * 48)
        at = small.index(b"IDAT") - 4
        self.write("claims.png", small[:at] + struct.pack(">I", 0x70000000) + small[at + 4:])
        result = self.bmphost("encode", "claims.png", "claims.bmp", preexec_fn=memory)
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr.decode(), r"^bmphost: claims\.png: cannot read the PNG file: [^\n]+\n$")

    def test_chunks_after_the_image_data_are_checked_up_to_the_end(self):
        import zlib

        png = support.png_file(2, 1, 8, 0, [10, 20])
        image, end = png[:-12], png[-12:]
        text = support.png_chunk(b"tEXt", b"Comment\0after the image")
        cases = [
            ("text", image + text + end, None),
            ("text after the end", image + end + text, None),
            ("bad checksum", image + text[:-1] + bytes([text[-1] ^ 1]) + end, "invalid chunk checksum"),
            ("image data after text", image + text + support.png_chunk(b"IDAT", zlib.compress(b"")) + end,
             "invalid chunk position"),
            ("palette", image + support.png_chunk(b"PLTE", bytes(3)) + end, "invalid chunk position"),
            ("unknown critical", image + support.png_chunk(b"ABCD", b"") + end, "unknown critical chunk"),
            ("end with data", image + support.png_chunk(b"IEND", b"x"), "invalid chunk length"),
            ("no end", image + text, "end of stream"),
        ]
        for name, data, refusal in cases:
            with self.subTest(name):
                self.write("in.png", data)
                result = self.bmphost("encode", "-f", "in.png", "out.bmp")
                if refusal is None:
                    self.assertEqual(result.returncode, 0, result.stderr.decode())
                    self.assertEqual(support.rgb_pixels(self.path("out.bmp")), [(10,) * 3, (20,) * 3])
                else:
                    self.assertEqual(result.stderr.decode(), "bmphost: in.png: cannot read the PNG file: %s\n" % refusal)

    @unittest.skipIf(SANITIZED, "the sanitizers' shadow memory does not fit an address-space limit")
    def test_decoding_streams_rows_in_little_memory(self):
        # 8000 x 4000 pixels, bottom-up, stored and RLE8: held whole, 96 MB each as colour;
        # streamed, a few rows (RLE8 one byte a pixel). In colour, their PNG's 96 MB of rows are
        # deflated a row at a time too.
        width, height = 8000, 4000
        palette = [(0, 0, 0), (200, 100, 50)]
        colours = bytes(v for x in range(width) for v in (x % 256, x // 256, 50))
        # name, bitmap, its bottom row's first and last pixels
        cases = [
            ("big.bmp", support.bitmap_file(width, height, 8, b"\1" * width * 3, palette),
             [(200, 100, 50)] * 2),
            ("big_rle.bmp", support.bitmap_file(width, height, 8, b"\xff\1" * 3 + b"\0\0", palette, compression=1),
             [(200, 100, 50), (0, 0, 0)]),
            ("big_colour.bmp", support.bitmap_file(width, height, 24, colours),
             [(50, 0, 0), (50, (width - 1) // 256, (width - 1) % 256)]),
        ]
        for name, data, bottom in cases:
            with self.subTest(name):
                self.write(name, data)
                result = self.bmphost("decode", "-f", name, "big.png", preexec_fn=limited_memory(120))
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                self.assertIn(b"truncated", result.stderr)
                with Image.open(self.path("big.png")) as png, png.convert("RGB") as rgb:
                    self.assertEqual(png.size, (width, height))
                    self.assertEqual([rgb.getpixel((0, height - 1)), rgb.getpixel((width - 1, height - 1))], bottom)
                    self.assertEqual(rgb.getpixel((0, 0)), (0, 0, 0))

    @unittest.skipIf(SANITIZED, "the sanitizers' shadow memory does not fit an address-space limit")
    def test_encoding_holds_the_image_and_a_row(self):
        # 48 MB of pixels from 128 MB of 16-bit samples, and 144 MB of grey levels that make a
        # 1-bit file: neither the samples nor the palette indices are held whole.
        cases = [("16-bit interlaced colour", support.black_png(4000, 4000, 16, 2, interlaced=True), [], 120),
                 ("grey", support.black_png(12000, 12000, 8, 0), ["--max-pixels", "200000000"], 200)]
        for name, png, options, megabytes in cases:
            with self.subTest(name):
                self.write("in.png", png)
                result = self.bmphost("encode", "-f", *options, "in.png", "out.bmp",
                                      preexec_fn=limited_memory(megabytes))
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                header = support.stored_header(self.path("out.bmp"))
                self.assertEqual((header["width"], header["height"], header["bit_count"]),
                                 struct.unpack_from(">II", png, 16) + (1,))

    @unittest.skipIf(SANITIZED, "the sanitizers' shadow memory does not fit an address-space limit")
    def test_an_allocation_that_fails_is_one_line_naming_the_file(self):
        self.write("bomb.png", support.black_png(12000, 12000, 8, 0))
        self.assertIn(b"above the limit", self.bmphost("encode", "bomb.png", "out.bmp").stderr)
        # The image alone takes 144 MB.
        result = self.bmphost("encode", "--max-pixels", "200000000", "bomb.png", "out.bmp",
                              preexec_fn=limited_memory(128))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "bmphost: bomb.png: out of memory\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["bomb.png"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
