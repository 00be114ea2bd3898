"""End-to-end tests of bmphost on Linux: decoding peer-made bitmaps against Pillow, encoding
every layout and reading it back, what info reports, and how errors are reported."""

import json
import os
import pty
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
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
                    pillows = support.pillow_sixteen_bit_as_bmphost(pillows, support.SIXTEEN_BIT[name])
                self.assertEqual(ours, pillows)

    def test_ppm_keeps_colours_and_pgm_holds_grey_levels(self):
        self.ok("decode", "pil_p.bmp", "p.ppm")
        self.ok("decode", "pil_rgb.bmp", "rgb.pgm")
        self.assertEqual(support.rgb_pixels(self.path("p.ppm")), support.rgb_pixels(self.path("pil_p.bmp")))
        with Image.open(self.path("rgb.pgm")) as grey:
            self.assertEqual(grey.mode, "L")
            self.assertEqual(list(grey.getdata()),
                             [support.luma(p) for p in support.rgb_pixels(self.path("pil_rgb.bmp"))])

    def test_compression_trades_size_for_time_and_keeps_the_pixels(self):
        # A photo's crop, which ImageMagick writes at its default (zlib level 7).
        with Image.open("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg") as photo:
            photo.convert("RGB").crop((100, 100, 260, 220)).save(self.path("photo.bmp"))
        subprocess.run([support.CONVERT, "photo.bmp", "magick.png"], cwd=self.dir, check=True)
        sizes = {}
        for level in ("0", "9", None):
            name = "photo%s.png" % (level or "")
            self.ok("decode", "photo.bmp", name, *(["--compression", level] if level else []))
            self.assertEqual(support.rgb_pixels(self.path(name)), support.rgb_pixels(self.path("photo.bmp")))
            sizes[level] = os.path.getsize(self.path(name))
        self.assertLess(sizes["9"], sizes[None])
        self.assertLess(sizes[None], sizes["0"])
        self.assertLessEqual(sizes["9"], os.path.getsize(self.path("magick.png")))

    def test_progress_line_is_drawn_on_a_terminal_only(self):
        os.mkdir(self.path("out"))
        controller, terminal = pty.openpty()
        self.addCleanup(os.close, controller)
        with open(terminal, "wb") as stderr:
            subprocess.run(support.linux_command() + ["decode", "-o", "out", "pil_1.bmp", "pil_l.bmp"],
                           cwd=self.dir, stderr=stderr, check=True, timeout=60)
        # Files finish in any order on several threads; the count reaches the total.
        self.assertRegex(os.read(controller, 4096), rb"\[2/2\] pil_[1l]\.bmp")
        quiet = self.bmphost("decode", "-f", "-o", "out", "pil_1.bmp", "pil_l.bmp")
        self.assertRegex(quiet.stderr.decode(), r"^bmphost: 2 files, 0 failed, 0 warnings, \d+\.\d\d s\n$")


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
    # An odd-width RLE4 row often ends with an absolute run of odd length, whose last pixel
    # Pillow drops; ImageMagick reads it.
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
                        pillows = support.pillow_sixteen_bit_as_bmphost(pillows, bits)
                    self.assertEqual(pillows, expected, "read by Pillow")
                if peer == "convert":
                    subprocess.run([support.CONVERT, "out.bmp", "-depth", "8", "peer.ppm"], cwd=self.dir, check=True)
                    imagemagicks = support.rgb_pixels(self.path("peer.ppm"))
                    if bits is not None:
                        # ImageMagick widens 4-bit channels by a shift, 5- and 6-bit ones by
                        # repeating their bits: their codes, brought to the full range.
                        imagemagicks = support.quantised(imagemagicks, bits)
                    self.assertEqual(imagemagicks, expected, "read by ImageMagick")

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
  file size:    740 bytes
  width:        38
  height:       21
  stored depth: 4 bits per pixel
  compression:  BI_RLE4 (2)
  header:       info header, 40 bytes
  palette:      12 entries in use
  rows:         8-bit palette indices, bottom-up
  stored row:   run-length encoded
  pixel data:   at offset 118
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
                          "rows:         24-bit blue, green, red, bottom-up", "stored row:   112 bytes"],
            "im_565.bmp": ["stored depth: 16 bits per pixel",
                           "compression:  BI_BITFIELDS (3), masks 0xF800 0x07E0 0x001F"],
            "pil_1.bmp": ["stored depth: 1 bit per pixel", "palette:      2 entries in use",
                          "rows:         8-bit palette indices, bottom-up", "stored row:   8 bytes"],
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
        self.assertIn("  file size:    78 bytes\n", blocks["two_bit.bmp"])
        self.assertIn("  stored depth: 2 bits per pixel\n", blocks["two_bit.bmp"])
        self.assertIn("  refused:      an unsupported bit count (2): unsupported format (-60)\n", blocks["two_bit.bmp"])
        self.assertEqual(result.stderr.decode().splitlines(), [
            "bmphost: two_bit.bmp: an unsupported bit count (2): unsupported format (-60)",
            'bmphost: notes.txt: not a BMP file (no "BM" signature, nor a bitmap header)',
            "bmphost: missing.bmp: No such file or directory",
        ])


# command line, exit code, the one line on standard error
ERROR_CASES = [
    (["decode", "missing.bmp", "out.png"], 1, "bmphost: missing.bmp: No such file or directory"),
    (["decode", "colour.png", "out.png"], 1, 'bmphost: colour.png: not a BMP file (no "BM" signature, nor a bitmap header)'),
    (["decode", "two_bit.bmp", "out.png"], 1, "bmphost: two_bit.bmp: an unsupported bit count (2): unsupported format (-60)"),
    (["decode", "empty.bmp", "out.png"], 1, "bmphost: empty.bmp: has no pixels (4 x 0)"),
    (["decode", "pil_rgb.bmp", "no_such_folder/out.png"], 1,
     "bmphost: no_such_folder/out.png: No such file or directory"),
    (["decode", "pil_rgb.bmp", "out.gif"], 2,
     "bmphost: decode: OUT must end in .png, .ppm, .pgm or .bmp: out.gif (see bmphost decode --help)"),
    (["decode", "pil_rgb.bmp", "-"], 2,
     "bmphost: decode: OUT - (standard output) needs --format png, ppm, pgm or bmp (see bmphost decode --help)"),
    (["decode", "--format", "gif", "pil_rgb.bmp", "out.gif"], 2,
     "bmphost: decode: --format takes png, ppm, pgm or bmp, not gif (see bmphost decode --help)"),
    (["decode", "-o", "out", "-j", "0", "pil_rgb.bmp"], 2,
     'bmphost: decode: -j takes a whole number from 1 to 64, not "0" (see bmphost decode --help)'),
    (["decode", "-o", "out", "-"], 2,
     "bmphost: decode: standard input (-) has no name for -o; give IN and OUT instead "
     "(see bmphost decode --help)"),
    (["encode", "-o", "colour.png", "few.png"], 1, "bmphost: colour.png: not a directory"),
    (["encode", "notes.txt", "out.bmp"], 1, "bmphost: notes.txt: not an image bmphost reads (expected PNG, "
                                            "PBM, PGM or PPM (P1 to P6, any maximum value), or BMP)"),
    (["encode", "two_bit.bmp", "out.bmp"], 1, "bmphost: two_bit.bmp: an unsupported bit count (2): unsupported format (-60)"),
    (["encode", "colour.png", "out.png"], 2,
     "bmphost: encode: OUT must end in .bmp, .rle or .dib: out.png (see bmphost encode --help)"),
    (["encode", "colour.png", "out.bmp", "--depth", "2"], 2,
     "bmphost: encode: --depth takes 1, 4, 8, 16, 24 or 32, not 2 (see bmphost encode --help)"),
    (["encode", "colour.png", "out.bmp", "--depth", "24", "--layout", "565"], 2,
     "bmphost: encode: --layout is for 16-bit files, not --depth 24 (see bmphost encode --help)"),
    (["encode", "colour.png", "out.bmp", "--dpi", "0"], 2,
     'bmphost: encode: --dpi takes a whole number from 1 to 1000000, not "0" (see bmphost encode --help)'),
    (["encode", "colour.png", "out.bmp", "--max-pixels", "many"], 2,
     'bmphost: encode: --max-pixels takes a whole number of pixels from 1, not "many" (see bmphost encode --help)'),
    (["encode", "colour.png", "out.bmp", "--dpi", "9" * 24], 2,
     'bmphost: encode: --dpi takes a whole number from 1 to 1000000, not "%s" (see bmphost encode --help)' % ("9" * 24)),
    (["decode", "--alpha", "clear", "pil_rgba.bmp", "out.png"], 2,
     "bmphost: decode: --alpha takes keep or drop, not clear (see bmphost decode --help)"),
    (["decode", "--compression", "10", "pil_rgb.bmp", "out.png"], 2,
     'bmphost: decode: --compression takes a whole number from 0 to 9, not "10" (see bmphost decode --help)'),
    (["decode", "--dpi", "0", "pil_rgb.bmp", "out.png"], 2,
     'bmphost: decode: --dpi takes a whole number from 1 to 1000000, not "0" (see bmphost decode --help)'),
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
        self.assertEqual(support.without_batch_time(result.stderr.decode()),
                         "bmphost: two_bit.bmp: an unsupported bit count (2): unsupported format (-60)\n"
                         "bmphost: 3 files, 1 failed, 0 warnings, T s\n")
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["im_rle8.png", "pil_l.png"])


SUMMARY = r"bmphost: %d files?, %d failed, %d warnings?, \d+\.\d\d s"


class BatchTest(CommandTest):
    def folder_contents(self, folder):
        contents = {}
        for name in os.listdir(self.path(folder)):
            with open(os.path.join(self.path(folder), name), "rb") as f:
                contents[name] = f.read()
        return contents

    def test_a_file_that_runs_out_of_memory_is_named_and_the_batch_goes_on(self):
        if os.environ.get("BMPHOST_SANITIZED") == "1":
            self.skipTest("the sanitizers' runtime cannot work under an address-space limit")
        with open(self.path("wide.bmp"), "wb") as f:
            f.write(support.wide_bitmap())
        limit = 64 << 20
        result = subprocess.run(support.linux_command() + ["decode", "-o", "out", "pil_l.bmp", "wide.bmp",
                                                           "im_rle8.bmp"],
                                cwd=self.dir, capture_output=True, timeout=120,
                                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.decode().splitlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertTrue(lines[0].startswith("bmphost: wide.bmp: "), lines)
        self.assertRegex(lines[1], "^" + SUMMARY % (3, 1, 0) + "$")
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["im_rle8.png", "pil_l.png"])

    def test_outputs_go_into_a_folder_made_when_missing_in_the_format_asked(self):
        names = ["pil_p.bmp", "im_rle8.bmp", "im_565.bmp"]
        for fmt in ("png", "ppm", "pgm", "bmp"):
            with self.subTest(fmt):
                folder = "new/" + fmt
                result = self.ok("decode", "--format", fmt, "-o", folder, *names)
                self.assertRegex(result.stderr.decode(), "^" + SUMMARY % (3, 0, 0) + "\n$")
                self.assertEqual(sorted(os.listdir(self.path(folder))),
                                 sorted(n[:-4] + "." + fmt for n in names))
                for name in names:
                    ours = Image.open(self.path("%s/%s.%s" % (folder, name[:-4], fmt)))
                    self.assertEqual(ours.mode, "L" if fmt == "pgm" else ours.mode)
                    expected = support.rgb_pixels(self.path("new/png/" + name[:-4] + ".png"))
                    if fmt == "pgm":
                        self.assertEqual(list(ours.getdata()), [support.luma(p) for p in expected])
                    else:
                        self.assertEqual(list(ours.convert("RGB").getdata()), expected)
        self.ok("decode", "pil_p.bmp", "single.bmp")
        self.assertEqual(support.stored_header(self.path("single.bmp"))["bit_count"], 8)

        result = self.ok("encode", "-o", "bitmaps", "--depth", "8", "few.png", "grey.pgm", "colour.ppm")
        self.assertEqual(sorted(os.listdir(self.path("bitmaps"))), ["colour.bmp", "few.bmp", "grey.bmp"])
        self.assertRegex(result.stderr.decode(), r"the plug-in wrote 24-bit .*\n" + SUMMARY % (3, 0, 1) + "\n$")
        for name in ("few.png", "grey.pgm", "colour.ppm"):
            self.assertEqual(support.rgb_pixels(self.path("bitmaps/" + name[:-4] + ".bmp")),
                             support.rgb_pixels(self.path(name)))

    def test_files_in_parallel_come_out_as_one_at_a_time(self):
        names = sorted(support.PEER_BITMAPS) + ["two_bit.bmp", "notes.txt", "empty.bmp"]
        runs = {jobs: self.bmphost("decode", "-j", jobs, "-o", "out" + jobs, *names) for jobs in ("1", "6")}
        for jobs, result in runs.items():
            self.assertEqual(result.returncode, 1)
            lines = result.stderr.decode().splitlines()
            self.assertRegex(lines[-1], "^" + SUMMARY % (len(names), 3, 0) + "$")
            self.assertEqual(sorted(lines[:-1]), sorted(runs["1"].stderr.decode().splitlines()[:-1]))
        self.assertEqual(self.folder_contents("out6"), self.folder_contents("out1"))
        self.assertEqual(len(self.folder_contents("out1")), len(support.PEER_BITMAPS))

    def test_an_output_inputs_share_is_made_by_the_first(self):
        os.mkdir(self.path("copy"))
        shutil.copy(self.path("colour.png"), self.path("copy/colour.png"))
        for forced in ([], ["-f"]):
            with self.subTest(forced=forced):
                result = self.bmphost("encode", *forced, "-j", "4", "-o", "shared", "colour.png", "colour.ppm",
                                      "copy/colour.png")
                self.assertEqual(result.returncode, 1)
                # Each input that loses the output is named once, with the output it lost.
                self.assertEqual(sorted(result.stderr.decode().splitlines()[:-1]),
                                 ["bmphost: colour.ppm: shared/colour.bmp is already the output of colour.png",
                                  "bmphost: copy/colour.png: shared/colour.bmp is already the output of colour.png"])
        self.assertEqual(os.listdir(self.path("shared")), ["colour.bmp"])

    def test_an_output_that_is_another_input_is_refused(self):
        os.mkdir(self.path("shared"))
        shutil.copy(self.path("pil_p.bmp"), self.path("shared/colour.bmp"))
        with open(self.path("shared/colour.bmp"), "rb") as f:
            original = f.read()
        result = self.bmphost("encode", "-f", "-o", "shared", "colour.png", "shared/colour.bmp")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(sorted(result.stderr.decode().splitlines()[:-1]),
                         ["bmphost: colour.png: shared/colour.bmp is the input shared/colour.bmp; an input is never "
                          "overwritten",
                          "bmphost: shared/colour.bmp: shared/colour.bmp is already the output of colour.png"])
        with open(self.path("shared/colour.bmp"), "rb") as f:
            self.assertEqual(f.read(), original)

    def test_a_backslash_ending_the_folder_is_part_of_its_name(self):
        self.ok("decode", "-o", "out\\", "pil_p.bmp")
        self.assertEqual(os.listdir(self.path("out\\")), ["pil_p.png"])
        self.assertNotIn("out\\pil_p.png", self.listing())


# What stands at the output path, made in the test folder, and whether -f is given.
def _dangling(path):
    os.symlink("nowhere.png", path)


def _to_device(path):
    os.symlink("/dev/null", path)


def _to_regular_file(path):
    os.symlink("pil_l.bmp", path)


OUTPUT_KINDS = [
    ("dangling symbolic link", _dangling, [], "is a symbolic link; only a regular file is replaced"),
    ("dangling symbolic link, forced", _dangling, ["-f"], "is a symbolic link; only a regular file is replaced"),
    ("link to a device, forced", _to_device, ["-f"], "is a symbolic link; only a regular file is replaced"),
    ("link to a regular file, forced", _to_regular_file, ["-f"],
     "is a symbolic link; only a regular file is replaced"),
    ("named pipe, forced", os.mkfifo, ["-f"], "is not a regular file; only a regular file is replaced"),
]


class OutputPathTest(CommandTest):
    def test_only_a_regular_file_is_replaced(self):
        for name, make, options, reason in OUTPUT_KINDS:
            with self.subTest(name):
                target = self.path("target.png")
                make(target)
                before = os.lstat(target)
                listing = self.listing()
                result = self.bmphost("decode", *options, "pil_rgb.bmp", "target.png")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(), "bmphost: target.png: %s\n" % reason)
                after = os.lstat(target)
                self.assertEqual((after.st_mode, after.st_ino), (before.st_mode, before.st_ino))
                self.assertEqual(self.listing(), listing)
                os.remove(target)


# Signals whose default ends the process, sent while a temporary file exists.
ENDING_SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE, signal.SIGXFSZ, signal.SIGUSR1,
                  signal.SIGQUIT, signal.SIGALRM, signal.SIGRTMIN]


def no_core_files():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class InterruptionTest(CommandTest):
    def noise(self, name, side=2500):
        with Image.frombytes("RGB", (side, side), os.urandom(side * side * 3)) as noise:
            noise.save(self.path(name))

    def temporary_files(self, folder="."):
        return [n for n in os.listdir(self.path(folder)) if n.endswith(".tmp")]

    def start_and_wait_for_a_temporary_file(self, args, folder=".", **options):
        process = subprocess.Popen(support.linux_command() + args, cwd=self.dir, preexec_fn=no_core_files, **options)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        deadline = time.monotonic() + 60
        while not self.temporary_files(folder) and process.poll() is None:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.002)
        return process

    def test_no_temporary_file_is_left_by_a_signal(self):
        self.noise("noise.bmp")
        for number in ENDING_SIGNALS:
            with self.subTest(signal.Signals(number).name):
                process = self.start_and_wait_for_a_temporary_file(["decode", "-f", "noise.bmp", "noise.png"],
                                                                   stderr=subprocess.DEVNULL)
                process.send_signal(number)
                self.assertEqual(process.wait(timeout=60), -number)
                self.assertEqual(self.temporary_files(), [])

    def test_a_signal_ignored_from_the_start_stays_ignored(self):
        # As nohup starts a program.
        self.noise("noise.bmp", 1500)

        def hangups_ignored():
            signal.signal(signal.SIGHUP, signal.SIG_IGN)
        process = subprocess.Popen(support.linux_command() + ["decode", "noise.bmp", "noise.png"], cwd=self.dir,
                                   preexec_fn=hangups_ignored)
        time.sleep(0.05)
        process.send_signal(signal.SIGHUP)
        self.assertEqual(process.wait(timeout=60), 0)
        self.assertEqual(support.rgb_pixels(self.path("noise.png")), support.rgb_pixels(self.path("noise.bmp")))

    def test_an_interrupted_batch_says_how_far_it_got(self):
        self.noise("noise.bmp", 700)
        names = ["n%02d.bmp" % i for i in range(40)]
        for name in names:
            shutil.copy(self.path("noise.bmp"), self.path(name))
        os.mkdir(self.path("out"))
        process = subprocess.Popen(support.linux_command() + ["decode", "-j", "2", "-o", "out"] + names, cwd=self.dir,
                                   stderr=subprocess.PIPE)
        def outputs():
            return len([n for n in os.listdir(self.path("out")) if n.endswith(".png")])
        deadline = time.monotonic() + 60
        while outputs() < 3 and process.poll() is None:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.002)
        process.send_signal(signal.SIGINT)
        stderr = process.communicate(timeout=60)[1].decode()
        self.assertEqual(process.returncode, -signal.SIGINT)
        done = re.fullmatch(r"bmphost: interrupted: (\d+) of 40 files done, 0 failed, 0 warnings, \d+\.\d\d s\n",
                            stderr)
        self.assertIsNotNone(done, stderr)
        # Files are counted once their output is made; two were in the making.
        made = outputs()
        self.assertTrue(3 <= made and int(done.group(1)) <= made <= int(done.group(1)) + 2, (done.group(1), made))
        self.assertEqual(self.temporary_files("out"), [])

    def test_a_reader_of_the_reports_that_goes_away_ends_the_batch_as_sigpipe(self):
        # As "bmphost decode -o out ... 2>&1 | head -c 1": reports of failing files are written
        # while other files are being converted.
        self.noise("noise.bmp", 1200)
        names = []
        for i in range(12):
            shutil.copy(self.path("noise.bmp"), self.path("n%02d.bmp" % i))
            shutil.copy(self.path("notes.txt"), self.path("t%02d.bmp" % i))
            names += ["n%02d.bmp" % i, "t%02d.bmp" % i]
        process = subprocess.Popen(support.linux_command() + ["decode", "-j", "4", "-o", "out"] + names,
                                   cwd=self.dir, stderr=subprocess.PIPE)
        process.stderr.read(1)
        process.stderr.close()
        self.assertEqual(process.wait(timeout=60), -signal.SIGPIPE)
        self.assertEqual(self.temporary_files("out"), [])


class FileSizeLimitTest(CommandTest):
    def test_a_write_past_the_file_size_limit_is_one_error(self):
        limit = 100 << 10
        with Image.frombytes("RGB", (400, 400), os.urandom(400 * 400 * 3)) as noise:
            noise.save(self.path("noise.bmp"))
            noise.save(self.path("noise.png"))
        with open(self.path("noise.bmp"), "rb") as f:
            bitmap = f.read()
        too_large = "File too large"
        cases = [
            (["decode", "noise.bmp", "out.png"], b"", ["out.png: " + too_large]),
            (["decode", "noise.bmp", "out.ppm"], b"", ["out.ppm: " + too_large]),
            (["decode", "noise.bmp", "out.bmp"], b"", ["out.bmp: " + too_large]),
            (["encode", "noise.png", "out.bmp"], b"", ["out.bmp: " + too_large]),
            (["decode", "--format", "ppm", "noise.bmp", "-"], b"", ["standard output: " + too_large]),
            (["decode", "-", "out.png"], bitmap, ["standard input: " + too_large]),
            (["decode", "-o", "out", "noise.bmp", "pil_l.bmp", "im_v5.bmp"], b"",
             ["out/noise.png: " + too_large, re.compile(SUMMARY % (3, 1, 0))]),
        ]

        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        for args, stdin, lines in cases:
            with self.subTest(" ".join(args)):
                before = self.listing()
                result = subprocess.run(support.linux_command() + args, cwd=self.dir, input=stdin,
                                        capture_output=True, timeout=60, preexec_fn=limited)
                self.assertEqual(result.returncode, 1)
                reported = result.stderr.decode().splitlines()
                self.assertEqual(len(reported), len(lines), reported)
                for line, expected in zip(reported, lines):
                    if isinstance(expected, str):
                        self.assertEqual(line, "bmphost: " + expected)
                    else:
                        self.assertRegex(line, expected)
                made = [n for n in self.listing() if n not in before]
                self.assertEqual(made, ["out"] if "-o" in args else [])
                if "-o" in args:
                    self.assertEqual(sorted(os.listdir(self.path("out"))), ["im_v5.png", "pil_l.png"])
                    shutil.rmtree(self.path("out"))


class StrictTest(CommandTest):
    def test_a_warning_fails_the_file_and_leaves_no_output(self):
        result = self.bmphost("encode", "--strict", "colour.png", "out.bmp", "--rle")
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr.decode(), r"^bmphost: warning: out\.bmp: asked for .*\n"
                         r"bmphost: out\.bmp: failed under --strict: a warning was given\n$")
        self.assertFalse(os.path.exists(self.path("out.bmp")))
        batch = self.bmphost("encode", "--strict", "--depth", "8", "-o", "out", "few.png", "colour.png")
        self.assertEqual(batch.returncode, 1)
        self.assertRegex(batch.stderr.decode().splitlines()[-1], SUMMARY % (2, 1, 1))
        self.assertEqual(os.listdir(self.path("out")), ["few.bmp"])
        self.ok("encode", "colour.png", "out.bmp", "--rle")


class StandardStreamsTest(CommandTest):
    def piped(self, data, *args):
        result = subprocess.run(support.linux_command() + list(args), cwd=self.dir, input=data,
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return result.stdout

    def test_dash_reads_standard_input_and_writes_standard_output(self):
        with open(self.path("colour.png"), "rb") as f:
            png = f.read()
        with open(self.path("im_rle8.bmp"), "rb") as f:
            rle8 = f.read()
        self.ok("encode", "colour.png", "file.bmp")
        with open(self.path("file.bmp"), "rb") as f:
            self.assertEqual(self.piped(png, "encode", "-", "-"), f.read())
        for fmt in ("ppm", "png", "bmp"):
            with self.subTest(fmt):
                self.ok("decode", "-f", "im_rle8.bmp", "file." + fmt)
                with open(self.path("file." + fmt), "rb") as f:
                    self.assertEqual(self.piped(rle8, "decode", "--format", fmt, "-", "-"), f.read())
        self.assertEqual(self.piped(rle8, "decode", "-", "stdin.png"), b"")
        self.assertEqual(support.rgb_pixels(self.path("stdin.png")), support.rgb_pixels(self.path("file.png")))
        refused = subprocess.run(support.linux_command() + ["decode", "--format", "ppm", "-", "-"], cwd=self.dir,
                                 input=png, capture_output=True, timeout=60)
        self.assertEqual((refused.returncode, refused.stdout), (1, b""))


class NameTest(CommandTest):
    def test_outputs_may_have_names_of_up_to_255_bytes(self):
        for length in (241, 250, 255):
            with self.subTest(length=length):
                name = "x" * (length - 4) + ".png"
                self.ok("decode", "pil_l.bmp", name)
                self.assertEqual(support.rgb_pixels(self.path(name)), support.rgb_pixels(self.path("pil_l.bmp")))
                long_input = "y" * (length - 4) + ".bmp"
                shutil.copy(self.path("pil_l.bmp"), self.path(long_input))
                self.ok("decode", "-o", "out", long_input)
                self.assertEqual(os.listdir(self.path("out")), [long_input[:-4] + ".png"])
                shutil.rmtree(self.path("out"))
        self.assertEqual([n for n in self.listing() if n.endswith(".tmp")], [])

    def test_control_characters_in_names_are_escaped_in_reports(self):
        cases = [("new\nline.bmp", "new\\nline.bmp"), ("tab\tbed.bmp", "tab\\tbed.bmp"),
                 ("bell\a\x1b[7m.bmp", "bell\\x07\\x1b[7m.bmp"), ("cr\r.bmp", "cr\\r.bmp")]
        for name, shown in cases:
            with self.subTest(shown):
                result = self.bmphost("decode", name, "out.png")
                self.assertEqual(result.stderr.decode(), "bmphost: %s: No such file or directory\n" % shown)
                shutil.copy(self.path("pil_l.bmp"), self.path(name))
                self.assertTrue(self.ok("info", name).stdout.decode().startswith(shown + "\n  file size:"))
                os.remove(self.path(name))

    def test_json_holds_any_name_bytes(self):
        # os.fsencode gives a name's bytes back from what Python's JSON reader makes of it.
        names = [b"latin\xe9.bmp", b"cut\xe6\x97.bmp", b"surrogate\xed\xa0\x80.bmp", "日本.bmp".encode(),
                 b"control\x01.bmp", b"quote\"back\\slash.bmp"]
        for name in names:
            shutil.copy(self.path("pil_l.bmp"), os.path.join(self.dir.encode(), name))
        result = subprocess.run(support.linux_command() + ["info", "--json"] + names, cwd=self.dir,
                                capture_output=True, timeout=60, check=True)
        self.assertIn("日本.bmp".encode(), result.stdout)
        self.assertEqual([os.fsencode(json.loads(line)["file"]) for line in result.stdout.splitlines()], names)


class StandardInputTest(CommandTest):
    def test_a_refused_header_stops_reading_standard_input(self):
        huge_bitmap = support.bitmap_file(30000, 30000, 8, b"", [(v, v, v) for v in range(256)])
        huge_png = support.png_file(1, 1, 8, 0, [0]).replace(struct.pack(">II", 1, 1),
                                                             struct.pack(">II", 30000, 30000), 1)
        limit = "image of 30000 x 30000 pixels is above the limit of 128000000 pixels (--max-pixels)"
        cases = [
            (["info", "-"], b"", '-: not a BMP file (no "BM" signature, nor a bitmap header)'),
            (["decode", "-", "out.png"], b"", '-: not a BMP file (no "BM" signature, nor a bitmap header)'),
            (["decode", "-", "out.png"], huge_bitmap, "-: " + limit),
            (["info", "-"], huge_bitmap, "-: " + limit),
            (["encode", "-", "out.bmp"], huge_png[:33], "-: " + limit),
            (["encode", "-", "out.bmp"], b"P5\n30000 30000\n255\n", "-: " + limit),
            (["decode", "-", "out.png"], support.bitmap_file(4, 2, 2, b""),
             "-: an unsupported bit count (2): unsupported format (-60)"),
        ]
        for args, header, line in cases:
            with self.subTest(" ".join(args), header=header[:16]):
                process = subprocess.Popen(support.linux_command() + args, cwd=self.dir, stdin=subprocess.PIPE,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                self.addCleanup(process.stderr.close)
                written = 0
                try:
                    process.stdin.write(header)
                    # Up to 256 MB, which a copy of the whole stream would take in.
                    chunk = b"\0" * (1 << 20)
                    while written < 256 << 20:
                        process.stdin.write(chunk)
                        written += len(chunk)
                except BrokenPipeError:
                    pass
                try:
                    process.stdin.close()
                except BrokenPipeError:
                    pass
                stderr = process.stderr.read().decode()
                self.assertEqual(process.wait(timeout=60), 1)
                self.assertEqual(stderr, "bmphost: %s\n" % line)
                self.assertLess(written, 8 << 20)


class InfoJsonTest(CommandTest):
    def test_one_object_a_file_with_the_text_form_fields(self):
        self.ok("encode", "few.png", "out.bmp", "--depth", "4", "--rle", "--dpi", "300x150")
        result = self.bmphost("info", "--json", "out.bmp", "im_565.bmp", "two_bit.bmp", "notes.txt", "missing.bmp")
        self.assertEqual(result.returncode, 1)
        objects = [json.loads(line) for line in result.stdout.decode().splitlines()]
        self.assertEqual(objects[0], {
            "file": "out.bmp", "bytes": 740, "width": 38, "height": 21, "storedDepth": 4, "compression": 2,
            "compressionName": "BI_RLE4 (2)", "header": "info header, 40 bytes", "headerSize": 40,
            "paletteEntries": 12, "rows": "8-bit palette indices", "rowOrder": "bottom-up", "storedRowBytes": None,
            "pixelOffset": 118, "headerlessDib": False, "xDpi": 300, "yDpi": 150})
        self.assertEqual(objects[1]["masks"], [0xF800, 0x07E0, 0x001F])
        self.assertIsNone(objects[1]["paletteEntries"])
        self.assertEqual(objects[2], {
            "file": "two_bit.bmp", "bytes": 78, "storedDepth": 2, "compression": 0,
            "compressionName": "BI_RGB (0)", "header": "info header, 40 bytes", "headerSize": 40,
            "headerlessDib": False, "refused": "an unsupported bit count (2): unsupported format (-60)", "width": 4, "height": 2})
        self.assertEqual(objects[3], {"file": "notes.txt", "bytes": 13, "refused": 'not a BMP file (no "BM" signature, nor a bitmap header)'})
        self.assertEqual(objects[4], {"file": "missing.bmp", "refused": "No such file or directory"})
        self.assertEqual(len(result.stderr.decode().splitlines()), 3)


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
