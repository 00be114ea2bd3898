"""End-to-end tests of bmphost on Linux: decoding peer-made bitmaps against Pillow, encoding
every layout and reading it back, what info reports, and how errors are reported."""

import os
import pty
import shutil
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bmphost_support as support  # noqa: E402

INPUTS = None


def setUpModule():
    global INPUTS
    INPUTS = tempfile.mkdtemp(prefix="bmphost-inputs-")
    support.make_sources(INPUTS)
    support.make_peer_bitmaps(INPUTS)


def tearDownModule():
    shutil.rmtree(INPUTS)


class CommandTest(unittest.TestCase):
    """Each test works in a fresh folder holding a copy of the inputs."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="bmphost-test-")
        self.addCleanup(shutil.rmtree, self.dir)
        support.copy_files(INPUTS, self.dir)

    def bmphost(self, *args, env=None):
        return support.run(support.linux_command(), *args, cwd=self.dir, env=env)

    def ok(self, *args):
        result = self.bmphost(*args)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return result

    def path(self, name):
        return os.path.join(self.dir, name)

    def listing(self):
        return sorted(os.listdir(self.dir))


class DecodeTest(CommandTest):
    def test_peer_bitmaps_decode_as_pillow_reads_them(self):
        os.mkdir(self.path("out"))
        names = sorted(support.PEER_BITMAPS)
        self.ok("decode", "-o", "out", *names)
        for name in names:
            with self.subTest(name):
                ours = support.rgb_pixels(self.path("out/" + name[:-4] + ".png"))
                pillows = support.rgb_pixels(self.path(name))
                if name in support.SIXTEEN_BIT:
                    pillows = support.pillow_sixteen_bit_as_plugin(pillows, support.SIXTEEN_BIT[name])
                self.assertEqual(ours, pillows)

    def test_ppm_keeps_colours_and_pgm_holds_grey_levels(self):
        self.ok("decode", "pil_p.bmp", "p.ppm")
        self.ok("decode", "pil_rgb.bmp", "rgb.pgm")
        self.assertEqual(support.rgb_pixels(self.path("p.ppm")), support.rgb_pixels(self.path("pil_p.bmp")))
        with Image.open(self.path("rgb.pgm")) as grey:
            self.assertEqual(grey.mode, "L")
            self.assertEqual(list(grey.getdata()),
                             [support.luma(p) for p in support.rgb_pixels(self.path("pil_rgb.bmp"))])

    def test_progress_line_is_drawn_on_a_terminal_only(self):
        os.mkdir(self.path("out"))
        controller, terminal = pty.openpty()
        self.addCleanup(os.close, controller)
        with open(terminal, "wb") as stderr:
            subprocess.run(support.linux_command() + ["decode", "-o", "out", "pil_1.bmp", "pil_l.bmp"],
                           cwd=self.dir, stderr=stderr, check=True, timeout=60)
        self.assertIn(b"[2/2] pil_l.bmp", os.read(controller, 4096))
        quiet = self.bmphost("decode", "-f", "-o", "out", "pil_1.bmp", "pil_l.bmp")
        self.assertEqual(quiet.stderr, b"")


# name, source, options, (biBitCount, biCompression, top-down), channel bits kept (None: all),
# the peer that reads the result besides bmphost ("pillow", "convert" or None), warning reason
# (None: no warning).
ENCODE_CASES = [
    ("24-bit", "colour.png", [], (24, 0, False), None, "pillow", None),
    ("24-bit from PPM", "colour.ppm", [], (24, 0, False), None, "pillow", None),
    ("24-bit top-down", "colour.png", ["--top-down"], (24, 0, True), None, "pillow", None),
    ("32-bit", "colour.png", ["--depth", "32"], (32, 0, False), None, "pillow", None),
    ("16-bit 5-5-5", "colour.png", ["--depth", "16"], (16, 0, False), (5, 5, 5), "pillow", None),
    ("16-bit 5-6-5", "colour.png", ["--layout", "565"], (16, 3, False), (5, 6, 5), "pillow", None),
    # Pillow reads no 4-4-4 bit fields.
    ("16-bit 4-4-4", "colour.png", ["--layout", "444", "--top-down"], (16, 3, True), (4, 4, 4), "convert", None),
    ("8-bit from a colour image", "few.png", ["--depth", "8"], (8, 0, False), None, "pillow", None),
    ("4-bit", "few.png", ["--depth", "4"], (4, 0, False), None, "pillow", None),
    ("RLE4", "few.png", ["--depth", "4", "--rle"], (4, 2, False), None, "pillow", None),
    # An odd-width RLE4 row holds one pixel more than the width, which Pillow carries into the
    # next row; ImageMagick drops it.
    ("RLE4 of odd width", "few_odd.png", ["--depth", "4", "--rle"], (4, 2, False), None, "convert", None),
    ("RLE8", "few.png", ["--depth", "8", "--rle"], (8, 1, False), None, "pillow", None),
    ("1-bit", "two.png", ["--depth", "1"], (1, 0, False), None, "pillow", None),
    ("grey", "grey.pgm", [], (8, 0, False), None, "pillow", None),
    ("grey RLE8", "grey.pgm", ["--rle"], (8, 1, False), None, "pillow", None),
    ("RLE asked top-down", "few.png", ["--depth", "8", "--rle", "--top-down"], (8, 0, True), None, "pillow",
     "top-down files are never run-length encoded"),
    ("RLE asked at 24 bits", "colour.png", ["--rle"], (24, 0, False), None, "pillow",
     "run-length encoding is for 4- and 8-bit files"),
    ("8 bits asked, too many colours", "colour.png", ["--depth", "8"], (24, 0, False), None, "pillow",
     "the image has more than 256 colours"),
    ("4 bits asked for grey", "grey.pgm", ["--depth", "4"], (8, 0, False), None, "pillow",
     "grey images are written at 8 bits"),
    ("1 bit asked, 12 colours", "few.png", ["--depth", "1"], (4, 0, False), None, "pillow",
     "the image uses 12 palette entries"),
]


class EncodeTest(CommandTest):
    def test_layouts(self):
        for name, source, options, layout, bits, peer, warning in ENCODE_CASES:
            with self.subTest(name):
                result = self.ok("encode", "-f", source, "out.bmp", *options)
                header = support.stored_header(self.path("out.bmp"))
                self.assertEqual((header["bit_count"], header["compression"], header["height"] < 0), layout)
                if warning is None:
                    self.assertEqual(result.stderr, b"")
                else:
                    self.assertRegex(result.stderr.decode(),
                                     r"^bmphost: warning: out\.bmp: asked for .*, the plug-in wrote .* \(%s\)\n$"
                                     % warning)

                expected = support.rgb_pixels(self.path(source))
                if bits is not None:
                    expected = support.quantised(expected, bits)
                self.ok("decode", "-f", "out.bmp", "back.png")
                self.assertEqual(support.rgb_pixels(self.path("back.png")), expected, "decoded by bmphost")
                if peer == "pillow":
                    pillows = support.rgb_pixels(self.path("out.bmp"))
                    if bits is not None:
                        pillows = support.pillow_sixteen_bit_as_plugin(pillows, bits)
                    self.assertEqual(pillows, expected, "read by Pillow")
                if peer == "convert":
                    subprocess.run([support.CONVERT, "out.bmp", "-depth", "8", "peer.ppm"], cwd=self.dir, check=True)
                    self.assertEqual(support.rgb_pixels(self.path("peer.ppm")), expected, "read by ImageMagick")

    def test_16_bit_masks_are_those_of_the_layout(self):
        for layout, masks in (("565", (0xF800, 0x07E0, 0x001F)), ("444", (0x0F00, 0x00F0, 0x000F))):
            with self.subTest(layout):
                self.ok("encode", "-f", "colour.png", "out.bmp", "--layout", layout)
                self.assertEqual(support.stored_header(self.path("out.bmp"))["masks"], masks)

    def test_bitmap_input_keeps_palette_indices_and_palette(self):
        self.ok("encode", "im_4.bmp", "same_depth.bmp")
        self.ok("encode", "im_4.bmp", "eight.bmp", "--depth", "8")
        self.assertEqual(support.stored_header(self.path("same_depth.bmp"))["bit_count"], 4)
        with Image.open(self.path("im_4.bmp")) as original, Image.open(self.path("eight.bmp")) as copy:
            self.assertEqual(copy.mode, "P")
            self.assertEqual(list(copy.getdata()), list(original.getdata()))
            self.assertEqual(copy.getpalette()[:48], original.getpalette()[:48])

    def test_resolution_is_set_or_carried_over(self):
        self.ok("encode", "colour.png", "dpi.bmp", "--dpi", "300x150")
        self.ok("encode", "colour.png", "square.bmp", "--dpi", "200")
        self.ok("encode", "pil_rgb.bmp", "carried.bmp")
        self.ok("encode", "colour.png", "default.bmp")
        resolution = {name: (h["x_ppm"], h["y_ppm"]) for name in ("dpi", "square", "carried", "default", "pil_rgb")
                      for h in [support.stored_header(self.path(name + ".bmp"))]}
        self.assertEqual(resolution["dpi"], (11811, 5906))
        self.assertEqual(resolution["square"], (7874, 7874))
        self.assertEqual(resolution["carried"], resolution["pil_rgb"])
        self.assertEqual(resolution["default"], (2835, 2835))


INFO_BLOCK = """out.bmp
  width:        38
  height:       21
  stored depth: 4 bits per pixel
  compression:  BI_RLE4 (2)
  header:       info header, 40 bytes
  palette:      12 entries in use
  rows:         8-bit palette indices, bottom-up
  row size:     72 bytes
  resolution:   300 x 150 dpi
"""


class InfoTest(CommandTest):
    def blocks(self, stdout):
        return {block.split("\n", 1)[0]: block.rstrip("\n") + "\n" for block in stdout.decode().split("\n\n")}

    def test_block_of_one_file(self):
        self.ok("encode", "few.png", "out.bmp", "--depth", "4", "--rle", "--dpi", "300x150")
        self.assertEqual(self.ok("info", "out.bmp").stdout.decode(), INFO_BLOCK)

    def test_header_kinds_layouts_and_row_order(self):
        self.ok("encode", "colour.png", "top.bmp", "--top-down", "--depth", "32")
        names = ["im_core8.bmp", "im_v5.bmp", "im_565.bmp", "pil_1.bmp", "top.bmp"]
        blocks = self.blocks(self.ok("info", *names).stdout)
        expectations = {
            "im_core8.bmp": ["header:       core header, 12 bytes", "palette:      256 entries in use",
                             "resolution:   72 x 72 dpi"],
            "im_v5.bmp": ["header:       version 5 header, 124 bytes",
                          "rows:         24-bit blue, green, red, bottom-up", "row size:     144 bytes"],
            "im_565.bmp": ["stored depth: 16 bits per pixel",
                           "compression:  BI_BITFIELDS (3), masks 0xF800 0x07E0 0x001F"],
            "pil_1.bmp": ["stored depth: 1 bit per pixel", "palette:      2 entries in use",
                          "rows:         8-bit palette indices, bottom-up", "row size:     72 bytes"],
            "top.bmp": ["stored depth: 32 bits per pixel", "rows:         24-bit blue, green, red, top-down"],
        }
        for name, lines in expectations.items():
            with self.subTest(name):
                for line in lines:
                    self.assertIn("\n  " + line + "\n", blocks[name])

    def test_refusals_name_the_status_and_the_others_are_still_described(self):
        result = self.bmphost("info", "pil_rgb.bmp", "two_bit.bmp", "notes.txt", "missing.bmp")
        self.assertEqual(result.returncode, 1)
        blocks = self.blocks(result.stdout)
        self.assertEqual(sorted(blocks), ["pil_rgb.bmp", "two_bit.bmp"])
        self.assertIn("  stored depth: 2 bits per pixel\n", blocks["two_bit.bmp"])
        self.assertIn("  refused:      unsupported format (-60)\n", blocks["two_bit.bmp"])
        self.assertEqual(result.stderr.decode().splitlines(), [
            "bmphost: two_bit.bmp: unsupported format (-60)",
            'bmphost: notes.txt: not a BMP file (no "BM" signature)',
            "bmphost: missing.bmp: No such file or directory",
        ])


# command line, exit code, the one line on standard error
ERROR_CASES = [
    (["decode", "missing.bmp", "out.png"], 1, "bmphost: missing.bmp: No such file or directory"),
    (["decode", "colour.png", "out.png"], 1, 'bmphost: colour.png: not a BMP file (no "BM" signature)'),
    (["decode", "two_bit.bmp", "out.png"], 1, "bmphost: two_bit.bmp: unsupported format (-60)"),
    (["decode", "empty.bmp", "out.png"], 1, "bmphost: empty.bmp: has no pixels (4 x 0)"),
    (["decode", "pil_rgb.bmp", "no_such_folder/out.png"], 1,
     "bmphost: no_such_folder/out.png: No such file or directory"),
    (["decode", "pil_rgb.bmp", "out.gif"], 2,
     "bmphost: decode: OUT must end in .png, .ppm or .pgm: out.gif (see bmphost decode --help)"),
    (["encode", "notes.txt", "out.bmp"], 1, "bmphost: notes.txt: cannot read the image: unknown image type"),
    (["encode", "two_bit.bmp", "out.bmp"], 1, "bmphost: two_bit.bmp: unsupported format (-60)"),
    (["encode", "colour.png", "out.png"], 2,
     "bmphost: encode: OUT must end in .bmp, .rle or .dib: out.png (see bmphost encode --help)"),
    (["encode", "colour.png", "out.bmp", "--depth", "2"], 2,
     "bmphost: encode: --depth takes 1, 4, 8, 16, 24 or 32, not 2 (see bmphost encode --help)"),
    (["encode", "colour.png", "out.bmp", "--depth", "24", "--layout", "565"], 2,
     "bmphost: encode: --layout is for 16-bit files, not --depth 24 (see bmphost encode --help)"),
    (["encode", "colour.png", "out.bmp", "--dpi", "0"], 2,
     'bmphost: encode: --dpi takes a whole number from 1 to 1000000, not "0" (see bmphost encode --help)'),
    (["encode", "colour.png", "out.bmp", "--fast"], 2,
     "bmphost: encode: unknown option --fast (see bmphost encode --help)"),
    (["convert", "a", "b"], 2, "bmphost: unknown command convert (see bmphost --help)"),
]


class ErrorTest(CommandTest):
    def test_one_line_naming_the_file_and_no_output_left(self):
        before = self.listing()
        for args, code, line in ERROR_CASES:
            with self.subTest(" ".join(args)):
                result = self.bmphost(*args)
                self.assertEqual(result.returncode, code)
                self.assertEqual(result.stderr.decode(), line + "\n")
                self.assertEqual(result.stdout, b"")
                self.assertEqual(self.listing(), before)

    def test_existing_output_is_kept_unless_forced(self):
        with open(self.path("out.png"), "wb") as f:
            f.write(b"keep")
        refused = self.bmphost("decode", "pil_rgb.bmp", "out.png")
        self.assertEqual(refused.returncode, 1)
        self.assertEqual(refused.stderr.decode(), "bmphost: out.png: already exists (use -f to overwrite it)\n")
        with open(self.path("out.png"), "rb") as f:
            self.assertEqual(f.read(), b"keep")
        self.ok("decode", "-f", "pil_rgb.bmp", "out.png")
        self.assertEqual(support.rgb_pixels(self.path("out.png")), support.rgb_pixels(self.path("pil_rgb.bmp")))

    def test_input_is_never_overwritten(self):
        with open(self.path("pil_p.bmp"), "rb") as f:
            original = f.read()
        for output in ("pil_p.bmp", "./pil_p.bmp", os.path.join(self.dir, "pil_p.bmp")):
            with self.subTest(output):
                result = self.bmphost("encode", "-f", "pil_p.bmp", output, "--depth", "8")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(),
                                 "bmphost: %s: is the input file; it is never overwritten\n" % output)
        with open(self.path("pil_p.bmp"), "rb") as f:
            self.assertEqual(f.read(), original)

    def test_many_files_go_on_after_a_failure(self):
        os.mkdir(self.path("out"))
        result = self.bmphost("decode", "-o", "out", "pil_l.bmp", "two_bit.bmp", "im_rle8.bmp")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "bmphost: two_bit.bmp: unsupported format (-60)\n")
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["im_rle8.png", "pil_l.png"])


class HelpAndPluginTest(CommandTest):
    def test_help_for_each_command_and_version(self):
        for command in ("info", "decode", "encode"):
            with self.subTest(command):
                self.assertTrue(self.ok(command, "--help").stdout.startswith(b"usage: bmphost " + command.encode()))
        self.assertTrue(self.ok("--help").stdout.startswith(b"usage: bmphost"))
        version = self.ok("--version").stdout.decode().splitlines()
        self.assertRegex(version[0], r"^bmphost \d+\.\d+\.\d+$")
        self.assertRegex(version[1], r"^plug-in: .*libbmpplug\.so, BMP\(\*\.BMP;\*\.RLE;\*\.DIB\)$")

    def test_plugin_named_by_option_or_environment(self):
        library = os.path.join(os.path.dirname(os.environ["BMPHOST"]), "libbmpplug.so")
        shutil.copy(library, self.path("copy.so"))
        shutil.copy(os.path.join(os.path.dirname(library), "libkroPltfm.so"), self.path("libkroPltfm.so"))
        chosen = self.ok("--plugin", self.path("copy.so"), "--version").stdout.decode()
        self.assertIn("plug-in: %s, BMP(" % self.path("copy.so"), chosen)
        environment = dict(os.environ, BMPHOST_PLUGIN=self.path("copy.so"))
        self.assertIn(b"copy.so", self.bmphost("--version", env=environment).stdout)
        self.assertEqual(self.bmphost("info", "pil_1.bmp", env=environment).returncode, 0)
        missing = self.bmphost("info", "--plugin", "absent.so", "pil_1.bmp")
        self.assertEqual(missing.returncode, 1)
        self.assertTrue(missing.stderr.decode().startswith("bmphost: absent.so: "))


if __name__ == "__main__":
    unittest.main(verbosity=2)
