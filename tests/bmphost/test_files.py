"""End-to-end tests of bmphost on real-world files on Linux: the smallest PNG and bitmap that
hold a decoded file's pixels, pixel offsets inside the headers, headerless DIBs (and the masks
the clipboard repeats after their header), alpha and colour spaces into PNG, files without pixel
data, what info shows of cut and odd headers, the reasons for refusals, sizes that info checks,
and resolution rounded as the plug-in rounds it."""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

from PIL import Image, ImageCms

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


def png_row_filters(path):
    """The filter type of each row of a non-interlaced PNG."""
    chunks = support.png_chunks(path)
    width, height, depth, colour_type = struct.unpack_from(">IIBB", chunks[0][1])
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    data = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    row = 1 + (width * channels * depth + 7) // 8
    return [data[y * row] for y in range(height)]


class SmallestOutputTest(FileTest):
    def test_png_takes_the_smallest_colour_type_that_holds_the_pixels(self):
        for name, data, layout in PNG_CASES:
            with self.subTest(name):
                self.write("in.bmp", data)
                self.ok("decode", "-f", "in.bmp", "out.png")
                self.assertEqual(support.png_header(self.path("out.png")), layout)
                self.assertEqual(support.rgb_pixels(self.path("out.png")), support.rgb_pixels(self.path("in.bmp")))
                # ImageMagick, which takes a warning (a bad checksum, data after the stream) as a
                # failure, reads the same pixels.
                subprocess.run([support.CONVERT, "-regard-warnings", "out.png", "bmp3:magick.bmp"], cwd=self.dir,
                               check=True)
                self.assertEqual(support.rgb_pixels(self.path("magick.bmp")), support.rgb_pixels(self.path("in.bmp")))
                # Palette indices and packed grey levels only grow when filtered.
                if layout[0] == 3 or layout[1] < 8:
                    self.assertEqual(set(png_row_filters(self.path("out.png"))), {0})

    def test_a_plain_bitmap_takes_the_smallest_lossless_layout(self):
        # Pillow misreads a black and white picture stored at 8 bits with two palette entries.
        for name, data, bits in (("black and white", PNG_CASES[0][1], 1), ("sixteen colours", PNG_CASES[5][1], 4),
                                 ("few colours at 24 bits", PNG_CASES[-1][1], 4)):
            with self.subTest(name):
                self.write("in.bmp", data)
                self.ok("decode", "-f", "in.bmp", "out.bmp")
                self.assertEqual(support.stored_header(self.path("out.bmp"))["bit_count"], bits)
                self.assertEqual(support.rgb_pixels(self.path("out.bmp")), support.rgb_pixels(self.path("in.bmp")))


def with_field(data, offset, value):
    """`data` with the 32-bit little-endian field at `offset` set to `value` (a negative one in
    two's complement, as the signed fields store it)."""
    return data[:offset] + struct.pack("<i" if value < 0 else "<I", value) + data[offset + 4:]


def with_offset(data, offset):
    """`data` with the file header's pixel data offset set to `offset`."""
    return with_field(data, 10, offset)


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


# Colour space types of version 4 and 5 headers.
LCS_CALIBRATED_RGB, LCS_SRGB, LCS_WINDOWS_COLOR_SPACE = 0, 0x73524742, 0x57696E20
PROFILE_LINKED, PROFILE_EMBEDDED = 0x4C494E4B, 0x4D424544
ARGB = (0xFF0000, 0xFF00, 0xFF, 0xFF000000)
ARGB4444 = (0xF00, 0xF0, 0xF, 0xF000)
ARGB1555 = (0x7C00, 0x3E0, 0x1F, 0x8000)


def colour_fields(cs_type, endpoints=(0,) * 9, gamma=(0, 0, 0), intent=4, profile=(0, 0)):
    """The fields of a version 4 and 5 header from its offset 56: type, endpoints, gamma, intent,
    and the profile's offset (from the header's start) and size."""
    return struct.pack("<I9i3I4I", cs_type, *endpoints, *gamma, intent, profile[0], profile[1], 0)


def masked_file(codes, width, masks, bits=32, header_size=124, fields=b"", trailer=b""):
    """A BI_BITFIELDS file of pixels given as channel codes (red, green, blue, alpha), `width` a
    row, top row first, packed into `masks`."""
    def pixel(code):
        value = sum(c << ((m & -m).bit_length() - 1) for c, m in zip(code, masks))
        return value.to_bytes(bits // 8, "little")
    rows = [b"".join(pixel(c) for c in codes[y:y + width]) for y in range(0, len(codes), width)]
    data = b"".join(row.ljust((len(row) + 3) // 4 * 4, b"\0") for row in reversed(rows))
    return support.bitmap_file(width, len(rows), bits, data, compression=3, masks=masks, header_size=header_size,
                               colour_fields=fields, trailer=trailer)


def full_range_pixels(codes, masks):
    """The codes of masked_file scaled to 8 bits, c x 255 / (2^n - 1) rounded for n bits."""
    return [tuple(support.full_range(c, bin(m).count("1")) for c, m in zip(code, masks)) for code in codes]


def with_repeated_masks(data):
    """A bitmap's headerless DIB as the clipboard holds those of version 4 and 5 headers: with
    the three masks repeated after the header."""
    header_end = 14 + struct.unpack_from("<I", data, 14)[0]
    return data[14:header_end] + data[54:66] + data[header_end:]


def srgb_profile():
    return ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()


def imagemagick_bitmap(folder, name, image, options=()):
    """`image` written by ImageMagick as a bitmap of its default (version 5) header."""
    source = os.path.join(folder, name + ".source.png")
    image.save(source)
    subprocess.run([support.CONVERT, source] + list(options) + ["bmp:" + os.path.join(folder, name)], check=True,
                   cwd=folder)
    os.remove(source)
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def alpha_image():
    """More than 256 colours, every alpha from 0 to 255 among them."""
    image = support.colour_image().convert("RGBA")
    image.putalpha(Image.linear_gradient("L").resize(image.size))
    return image


# 4 x 2 pixels of few colours, as channel codes of 4 bits, every alpha among them.
FEW = [(15, 0, 0, 15), (0, 15, 0, 8), (0, 0, 15, 0), (15, 0, 0, 15), (1, 2, 3, 4), (1, 2, 3, 4), (15, 15, 15, 15),
       (0, 0, 0, 0)]
FIVE_BITS = [(c, 31 - c, c, c & 1) for c in range(32)]
# Grey and alpha of many values: 20 x 15 pixels of 8-bit codes.
GREY_ALPHA = [(v % 256, v % 256, v % 256, (v * 7 + v // 256) % 256) for v in range(300)]
OPAQUE = [(i * 30, 255 - i * 30, 7, 255) for i in range(8)]
UNSET = [(i * 30, 255 - i * 30, 7, 0) for i in range(8)]

# name, bitmap made in a folder, PNG colour type, pixels as red, green, blue, alpha (None:
# ImageMagick's own reading of the file)
ALPHA_CASES = [
    ("32-bit, ImageMagick", lambda folder: imagemagick_bitmap(folder, "im.bmp", alpha_image()), 6, None),
    ("16-bit 4-4-4-4, 124-byte header", lambda folder: masked_file(FEW, 4, ARGB4444, 16), 3,
     full_range_pixels(FEW, ARGB4444)),
    ("16-bit 1-5-5-5, 56-byte header", lambda folder: masked_file(FIVE_BITS, 8, ARGB1555, 16, 56), 3,
     full_range_pixels(FIVE_BITS, ARGB1555)),
    ("32-bit grey and alpha, 108-byte header", lambda folder: masked_file(GREY_ALPHA, 20, ARGB, 32, 108), 4,
     GREY_ALPHA),
    ("every alpha 255", lambda folder: masked_file(OPAQUE, 4, ARGB), 3, OPAQUE),
    # Writers that leave the alpha unset store 0 in every pixel: read as opaque.
    ("every alpha 0", lambda folder: masked_file(UNSET, 4, ARGB), 3, [p[:3] + (255,) for p in UNSET]),
]


class HeaderlessDibTest(FileTest):
    def test_a_dib_reads_as_the_file_with_its_header(self):
        v5 = masked_file([(i * 20, 255 - i * 20, i, 255) for i in range(12)], 3, ARGB, fields=colour_fields(LCS_SRGB))
        v4 = masked_file([(i, 31 - i, i, 1) for i in range(6)], 3, ARGB1555, 16, 108)
        cases = {
            "8-bit": (indexed(9, 3, 8, COLOURS[:20], lambda x, y: x + y), None),
            "4-bit core header": (support.bitmap_file(3, 2, 4, b"\x01\x23\0\0" * 2, COLOURS[:16], header_size=12), None),
            "16-bit bit fields": (support.bitmap_file(2, 2, 16, b"\x1f\0\xe0\x07" * 2, compression=3,
                                                      masks=(0xF800, 0x07E0, 0x001F)), None),
            "24-bit": (support.bitmap_file(3, 2, 24, bytes(range(12)) * 2), None),
            "32-bit version 5": (v5, None),
            "32-bit version 5, masks repeated": (v5, with_repeated_masks(v5)),
            "16-bit version 4, masks repeated": (v4, with_repeated_masks(v4)),
        }
        for name, (data, dib) in cases.items():
            with self.subTest(name):
                self.write("with.bmp", data)
                self.write("without.dib", data[14:] if dib is None else dib)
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
    """One row of one colour behind a version 5 header, a pixel for each of `alphas`: at 32 bits
    red 30, green 20, blue 10 with the alpha as given; at 16 bits full red, its alpha bit set for
    a non-zero alpha."""
    code = {32: lambda a: (30, 20, 10, a), 16: lambda a: (31, 0, 0, 1 if a else 0)}[bits]
    return masked_file([code(a) for a in alphas], len(alphas), masks, bits)


class AlphaTest(FileTest):
    def test_alpha_goes_into_the_png_in_the_smallest_layout(self):
        for name, make, colour_type, expected in ALPHA_CASES:
            with self.subTest(name):
                self.write("in.bmp", make(self.dir))
                self.assertEqual(self.ok("decode", "-f", "in.bmp", "out.png").stderr, b"")
                self.assertEqual(support.png_header(self.path("out.png"))[0], colour_type)
                if expected is None:
                    subprocess.run([support.CONVERT, "in.bmp", "magick.png"], cwd=self.dir, check=True)
                    expected = support.rgba_pixels(self.path("magick.png"))
                self.assertEqual(support.rgba_pixels(self.path("out.png")), expected)
        # The fourth byte of a 32-bit BI_RGB file means nothing (Pillow writes its RGBA so).
        alpha_image().save(self.path("pil_rgba.bmp"))
        self.ok("decode", "-f", "pil_rgba.bmp", "out.png")
        self.assertEqual(support.png_header(self.path("out.png")), (2, 8))

    def test_alpha_dropped_is_reported_and_info_shows_its_mask_and_values(self):
        cases = [
            ("32-bit translucent", alpha_bitmap(32, ARGB, [255, 128]), "0xFF000000", "8 bits, from 128 to 255 of 255"),
            ("32-bit opaque", alpha_bitmap(32, ARGB, [255, 255]), None, "8 bits, opaque in every pixel"),
            ("32-bit alpha unset", alpha_bitmap(32, ARGB, [0, 0]), None,
             "8 bits, 0 in every pixel: read as opaque (writers that leave alpha unset store 0)"),
            ("16-bit translucent", alpha_bitmap(16, ARGB1555, [1, 0]), "0x8000", "1 bit, from 0 to 255 of 255"),
        ]
        colour = {32: (30, 20, 10, 255), 16: (255, 0, 0, 255)}
        for name, data, mask, values in cases:
            with self.subTest(name):
                self.write("in.bmp", data)
                warning = "" if mask is None else \
                    "bmphost: warning: in.bmp: alpha (mask %s) is not fully opaque and is dropped; the pixels come " \
                    "out opaque\n" % mask
                for args in (["decode", "-f", "in.bmp", "out.ppm"], ["decode", "-f", "in.bmp", "out.pgm"],
                             ["decode", "-f", "--alpha", "drop", "in.bmp", "out.png"],
                             ["decode", "-f", "in.bmp", "out.bmp"], ["encode", "-f", "in.bmp", "out.bmp"]):
                    self.assertEqual(self.ok(*args).stderr.decode(), warning, args)
                self.assertEqual(support.rgba_pixels(self.path("out.png")), [colour[data[28]]] * 2)
                self.assertEqual(self.ok("decode", "-f", "in.bmp", "out.png").stderr, b"")
                info = self.ok("info", "in.bmp")
                self.assertEqual(info.stderr, b"")
                self.assertRegex(info.stdout.decode(), r"compression:  BI_BITFIELDS \(3\), masks .*, alpha 0x")
                self.assertIn("\n  alpha:        %s\n" % values, info.stdout.decode())
                self.assertIn("alphaMask", json.loads(self.ok("info", "--json", "in.bmp").stdout))


PIXELS = [(200, 10, 10, 255), (10, 200, 10, 255), (10, 10, 200, 255), (90, 90, 90, 255)]
# The sRGB primaries as CIE XYZ in fixed point 2.30, and a gamma of 2.2 in 16.16.
SRGB_ENDPOINTS = [round(v * (1 << 30)) for v in (0.4124, 0.2126, 0.0193, 0.3576, 0.7152, 0.1192, 0.1805, 0.0722, 0.9505)]
GAMMA_22 = round(2.2 * 65536)


def embedded_profile_file(offset, size, trailer):
    """PIXELS behind a version 5 header whose profile, `size` bytes at `offset` from the header's
    start, follows the pixels as `trailer`; None for `offset`: right after the pixels."""
    pixels = len(masked_file(PIXELS, 2, ARGB)) - 138
    offset = 124 + pixels if offset is None else offset
    return masked_file(PIXELS, 2, ARGB, fields=colour_fields(PROFILE_EMBEDDED, profile=(offset, size)), trailer=trailer)


def linked_profile_file(name):
    pixels = len(masked_file(PIXELS, 2, ARGB)) - 138
    return masked_file(PIXELS, 2, ARGB, trailer=name,
                       fields=colour_fields(PROFILE_LINKED, intent=2, profile=(124 + pixels, len(name))))


class ColourSpaceTest(FileTest):
    def decoded(self, data):
        """Standard error of decoding `data` to a PNG, its chunks as Pillow reads them, and its chunk types."""
        self.write("in.bmp", data)
        result = self.ok("decode", "-f", "in.bmp", "out.png")
        with Image.open(self.path("out.png")) as png:
            info = dict(png.info)
        return result.stderr.decode(), info, [kind for kind, _data in support.png_chunks(self.path("out.png"))]

    def test_an_embedded_profile_goes_into_the_png(self):
        profile = srgb_profile()
        self.write("srgb.icc", profile)
        # ImageMagick embeds the profile after the pixels.
        stderr, info, chunks = self.decoded(imagemagick_bitmap(self.dir, "im.bmp", support.few_colour_image(),
                                                               ["-profile", "srgb.icc"]))
        self.assertEqual((stderr, info.get("icc_profile")), ("", profile))
        self.assertNotIn(b"sRGB", chunks)
        text = self.ok("info", "in.bmp").stdout.decode()
        self.assertIn("\n  colour space: embedded profile (PROFILE_EMBEDDED)\n", text)
        self.assertIn("\n  intent:       perceptual (LCS_GM_IMAGES)\n", text)
        self.assertIn('\n  profile:      %d bytes, RGB data, "sRGB built-in"\n' % len(profile), text)
        described = json.loads(self.ok("info", "--json", "in.bmp").stdout)
        self.assertEqual((described["colourSpace"], described["renderingIntent"], described["profileBytes"],
                          described["profileDescription"]),
                         ("embedded profile (PROFILE_EMBEDDED)", "perceptual (LCS_GM_IMAGES)", len(profile),
                          "sRGB built-in"))

    def test_srgb_and_the_windows_colour_space_give_srgb_with_the_intent(self):
        # bV5Intent, and PNG's number for the same intent
        for cs_type in (LCS_SRGB, LCS_WINDOWS_COLOR_SPACE):
            for intent, png_intent in ((1, 2), (2, 1), (4, 0), (8, 3), (0, 0)):
                with self.subTest(cs_type=cs_type, intent=intent):
                    _stderr, info, chunks = self.decoded(masked_file(PIXELS, 2, ARGB,
                                                                     fields=colour_fields(cs_type, intent=intent)))
                    self.assertEqual(info.get("srgb"), png_intent)
                    self.assertNotIn(b"iCCP", chunks)

    def test_calibrated_rgb_gives_chromaticities_and_gamma(self):
        _stderr, info, _chunks = self.decoded(masked_file(PIXELS, 2, ARGB, fields=colour_fields(
            LCS_CALIBRATED_RGB, SRGB_ENDPOINTS, (GAMMA_22,) * 3)))
        # The white point is that of the primaries together.
        self.assertEqual(info["chromaticity"], (0.31272, 0.329, 0.64007, 0.32997, 0.3, 0.6, 0.15002, 0.06001))
        self.assertEqual(info["gamma"], 0.45455)
        text = self.ok("info", "in.bmp").stdout.decode()
        self.assertIn("\n  primaries:    red 0.64007 0.32997, green 0.30000 0.60000, blue 0.15002 0.06001, "
                      "white 0.31272 0.32900\n  gamma:        2.2000 2.2000 2.2000\n", text)
        # Endpoints left 0, as many writers leave them, and gammas that differ give nothing.
        _stderr, info, chunks = self.decoded(masked_file(PIXELS, 2, ARGB, fields=colour_fields(
            LCS_CALIBRATED_RGB, gamma=(GAMMA_22, GAMMA_22, GAMMA_22 + 1))))
        self.assertEqual([c for c in chunks if c in (b"cHRM", b"gAMA", b"sRGB", b"iCCP")], [])

    def test_a_profile_the_file_does_not_hold_whole_is_left_out(self):
        profile = srgb_profile()
        lab = ImageCms.ImageCmsProfile(ImageCms.createProfile("LAB")).tobytes()
        end = len(embedded_profile_file(None, 0, b""))  # where a profile after the pixels starts
        cases = [
            ("past the end", embedded_profile_file(None, len(profile), profile[:-1]),
             "the embedded profile (%d bytes at offset %d) goes past the end of the file" % (len(profile), end)),
            ("inside the header", embedded_profile_file(56, len(profile), profile),
             "the embedded profile (%d bytes at offset 70) lies inside the bitmap header" % len(profile)),
            ("not a profile", embedded_profile_file(None, 200, bytes(200)),
             "the embedded profile (200 bytes at offset %d) is not an ICC profile" % end),
            ("of Lab data", embedded_profile_file(None, len(lab), lab),
             "the embedded profile describes Lab data, not the bitmap's red, green and blue"),
            ("larger than bmphost reads", embedded_profile_file(None, 1 << 27, profile),
             "the embedded profile (134217728 bytes at offset %d) is larger than the 64 MB bmphost reads" % end),
        ]
        for name, data, reason in cases:
            with self.subTest(name):
                stderr, _info, chunks = self.decoded(data)
                warning = "bmphost: warning: in.bmp: %s, and is left out\n" % reason
                self.assertEqual(stderr, warning)
                self.assertNotIn(b"iCCP", chunks)
                self.assertEqual(support.rgba_pixels(self.path("out.png")), PIXELS)
                self.assertEqual(self.ok("info", "in.bmp").stderr.decode(), warning)
                self.assertEqual(json.loads(self.ok("info", "--json", "in.bmp").stdout)["profileLeftOut"], reason)

    def test_a_linked_profile_is_named_and_never_opened(self):
        self.write("srgb.icc", srgb_profile())
        # A NUL ends the name; the name is Windows-1252.
        _stderr, _info, chunks = self.decoded(linked_profile_file(b"\xe9 srgb.icc\0junk"))
        self.assertEqual([c for c in chunks if c in (b"cHRM", b"gAMA", b"sRGB", b"iCCP")], [])
        self.assertIn('\n  profile:      linked, the file "\u00e9 srgb.icc" (not opened)\n',
                      self.ok("info", "in.bmp").stdout.decode())
        described = json.loads(self.ok("info", "--json", "in.bmp").stdout)
        self.assertEqual((described["linkedProfile"], described["renderingIntent"]),
                         ("\u00e9 srgb.icc", "relative colorimetric (LCS_GM_GRAPHICS)"))


# name, file without a byte of pixel data, where its pixel data would start
NO_PIXEL_DATA = [
    ("offset at the end", support.bitmap_file(4, 2, 24, b""), 54),
    ("offset past the end", with_offset(support.bitmap_file(4, 2, 24, bytes(24)), 200), 200),
    ("palette cut", indexed(4, 2, 8, GREY_RAMP, lambda x, y: x)[:600], 1078),
    ("masks cut", support.bitmap_file(2, 2, 16, b"\0" * 8, compression=3, masks=(0xF800, 0x07E0, 0x001F))[:60], 66),
    ("version 5 header cut", masked_file(FEW, 4, ARGB)[:40], 138),
    ("run-length data missing", support.bitmap_file(4, 2, 8, b"", COLOURS[:4], compression=1), 70),
]


class NoPixelDataTest(FileTest):
    def test_a_file_without_pixel_data_fails_and_leaves_no_output(self):
        for name, data, start in NO_PIXEL_DATA:
            with self.subTest(name):
                self.write("in.bmp", data)
                for args in (["decode", "in.bmp", "out.png"], ["decode", "in.bmp", "out.ppm"],
                             ["encode", "in.bmp", "out.bmp"], ["info", "in.bmp"]):
                    result = self.bmphost(*args)
                    self.assertEqual(result.returncode, 1)
                    self.assertRegex(result.stderr.decode(),
                                     r"^bmphost: in\.bmp: has no pixel data: its %d bytes end (before its first row "
                                     r"\(\d+ bytes at|where its run-length data should begin, at) offset %d\)?\n$"
                                     % (len(data), start))
                self.assertEqual(sorted(os.listdir(self.dir)), ["in.bmp"])
                self.assertIn("  refused:      has no pixel data: ", self.bmphost("info", "in.bmp").stdout.decode())


class InfoDisplayTest(FileTest):
    def test_info_shows_the_header_as_its_bytes_state_it(self):
        argb = masked_file(FEW, 4, ARGB)
        most_negative = with_field(support.bitmap_file(1, 1, 2, b"\0" * 4), 22, -(1 << 31))
        cases = [
            ("masks at the width of 32-bit pixels", argb,
             ["compression:  BI_BITFIELDS (3), masks 0x00FF0000 0x0000FF00 0x000000FF, alpha 0xFF000000"]),
            ("masks at the width of 16-bit pixels", masked_file(FEW, 4, ARGB4444, 16),
             ["compression:  BI_BITFIELDS (3), masks 0x0F00 0x00F0 0x000F, alpha 0xF000"]),
            ("a height of -2^31 as stored", most_negative, ["height:       -2147483648"]),
            ("a header cut after its compression", argb[:36],
             ["width:        4", "height:       2", "stored depth: 32 bits per pixel",
              "compression:  BI_BITFIELDS (3), masks cut short",
              "header:       version 5 header, 124 bytes, cut short: the file ends after 36 bytes"]),
            ("a header cut in its width", argb[:20],
             ["header:       version 5 header, 124 bytes, cut short: the file ends after 20 bytes"]),
        ]
        for name, data, lines in cases:
            with self.subTest(name):
                self.write("in.bmp", data)
                text = self.bmphost("info", "in.bmp").stdout.decode()
                for line in lines:
                    self.assertIn("\n  %s\n" % line, text)
        self.write("short.bmp", argb[:13])
        self.assertEqual(self.bmphost("info", "short.bmp").stderr.decode(),
                         "bmphost: short.bmp: the header is cut short (a file of 13 bytes)\n")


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
                # Info headers state both as 32-bit values, which info shows as stored.
                if len(data) >= 54 and struct.unpack_from("<I", data, 14)[0] > 12:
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
