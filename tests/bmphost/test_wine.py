"""bmphost.exe with bmpplug.dll under Wine gives the same bytes as the Linux build: the same
files, the same standard output and error, the same exit codes, for the commands and errors of
the Linux tests. The Windows tree runs WineTest: bmphost.exe under Wine, what only Windows does
(wildcards, names outside the ANSI code page, case, Ctrl-C, the address space), and the runs of
each comparison recorded (tests/support/windows_answers.py); a Linux tree runs LinuxMatchesWindows:
its bmphost over the same inputs with the same commands, whose answers must be those.
"""

import fcntl
import glob
import os
import pty
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bmphost_support as support  # noqa: E402
from test_commands import ENCODE_CASES, ERROR_CASES  # noqa: E402
from truncation_table import TRUNCATION_TABLE  # noqa: E402  (tests/support, put on the path by bmphost_support)
import windows_answers  # noqa: E402  (tests/support)


def wine_environment():
    # A UTF-8 locale, in which Wine hands the command line and file names to Windows as they are.
    environment = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", LANG="C.UTF-8")
    environment["WINEPREFIX"] = os.environ["BMPHOST_WINEPREFIX"]
    return environment


def windows_command():
    return windows_answers.emulator() + [os.environ["BMPHOST_EXE"]]


def start_wine_server():
    """A server that stays up between the runs: otherwise each run's server would linger for a
    few seconds holding the captured output pipes open. The first start also makes the prefix."""
    environment = wine_environment()
    os.makedirs(environment["WINEPREFIX"], exist_ok=True)
    subprocess.run(["wineserver", "-p"], env=environment, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=60)
    subprocess.run(windows_command() + ["--help"], env=environment, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=600)


def stop_wine_server():
    subprocess.run(["wineserver", "-k"], env=wine_environment(), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)


# The tests whose runs the Linux builds must answer alike, each one comparison of that name.
COMPARED = []


def compared(test):
    COMPARED.append(test.__name__)
    return test


class WineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        start_wine_server()
        cls.inputs = tempfile.mkdtemp(prefix="bmphost-wine-inputs-")
        support.make_sources(cls.inputs)
        support.make_peer_bitmaps(cls.inputs)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.inputs)
        stop_wine_server()

    def setUp(self):
        self.windows = tempfile.mkdtemp(prefix="bmphost-windows-")
        self.addCleanup(shutil.rmtree, self.windows)
        support.copy_files(self.inputs, self.windows)
        os.mkdir(os.path.join(self.windows, "out"))

    def runRecorded(self, commands):
        """Runs each command in the Windows folder and records the comparison of this test: the
        folder as they find it, each one's results and the files they leave. A command is a list
        of arguments, or a pair of them: as the Linux shell would expand them, and as given to
        bmphost.exe. Returns the Windows runs."""
        recording = windows_answers.Recording(self._testMethodName, self.windows)
        windows_runs = []
        for command in commands:
            linux_args, windows_args = command if isinstance(command, tuple) else (command, command)
            on_windows = support.run(windows_command(), *windows_args, cwd=self.windows, env=wine_environment())
            recording.add(linux_args, windows_args, on_windows,
                          stderr=support.without_batch_time(on_windows.stderr.decode()))
            windows_runs.append(on_windows)
        recording.finish(self.windows)
        return windows_runs

    @compared
    def test_decoding(self):
        self.runRecorded([
            ["decode", "-o", "out"] + sorted(support.PEER_BITMAPS),
            ["decode", "pil_p.bmp", "p.ppm"],
            ["decode", "pil_rgb.bmp", "rgb.pgm"],
            ["decode", "-j", "4", "--format", "bmp", "-o", "made/plain"] + sorted(support.PEER_BITMAPS),
        ])

    @compared
    def test_wildcards_are_expanded_by_bmphost_exe(self):
        def expanded(pattern):
            return sorted(os.path.basename(p) for p in glob.glob(os.path.join(self.inputs, pattern)))
        self.runRecorded([
            (["decode", "-j", "1", "-o", "wild"] + expanded("pil_*.bmp"), ["decode", "-j", "1", "-o", "wild", "pil_*.bmp"]),
            (["encode", "-o", "wild"] + expanded("*.p?m"), ["encode", "-o", "wild", "*.p?m"]),
            ["info", "nothing*.bmp"],
        ])

    @compared
    def test_encoding(self):
        commands = [["encode", source, "e%02d.bmp" % i] + options
                    for i, (_name, source, options, *_rest) in enumerate(ENCODE_CASES)]
        commands += [
            ["encode", "im_4.bmp", "indices.bmp", "--depth", "8"],
            ["encode", "pil_rgb.bmp", "carried.bmp"],
            ["encode", "colour.png", "dpi.bmp", "--dpi", "300x150"],
            ["decode", "-o", "out", "e09.bmp", "e10.bmp", "e12.bmp", "e06.bmp"],
        ]
        self.runRecorded(commands)

    @compared
    def test_pixels_and_files(self):
        """Netpbm and 16-bit PNG inputs, damage, resolution, full-range channels and limits."""
        from test_pixels import GREYS, netpbm_file, samples_for
        files = {
            "maxval.pgm": netpbm_file("5", 1000, samples_for(1000)),
            "ascii.ppm": netpbm_file("3", 15, samples_for(15)),
            "deep.png": support.png_file(4, 1, 16, 2, [0, 511, 0x8000, 0xFFFF] * 3, dpi=(300, 150)),
            "cut.bmp": support.bitmap_file(5, 6, 8, bytes(range(1, 6)) * 2 + b"\0" * 6, GREYS),
            "white565.bmp": support.bitmap_file(2, 1, 16, b"\xff\xff\x1f\0", compression=3,
                                                masks=(0xF800, 0x07E0, 0x001F)),
            "huge.bmp": support.bitmap_file(30000, 30000, 8, b"", GREYS),
            # The decompression bomb's header: 16000 x 16000 pixels.
            "bomb.png": support.png_file(1, 1, 8, 0, [0]).replace(struct.pack(">II", 1, 1),
                                                                  struct.pack(">II", 16000, 16000), 1),
        }
        for name, data in files.items():
            with open(os.path.join(self.windows, name), "wb") as f:
                f.write(data)
        self.runRecorded([
            ["encode", "maxval.pgm", "maxval.bmp"],
            ["encode", "ascii.ppm", "ascii.bmp"],
            ["encode", "deep.png", "deep.bmp"],
            ["decode", "deep.bmp", "deep_back.png"],
            ["decode", "cut.bmp", "cut.png"],
            ["info", "cut.bmp"],
            ["decode", "--dpi", "96x48", "white565.bmp", "white.png"],
            ["decode", "white565.bmp", "white.ppm"],
            ["decode", "huge.bmp", "huge.png"],
            ["encode", "bomb.png", "bomb.bmp"],
            ["encode", "--max-pixels", "300000000", "bomb.png", "bomb.bmp"],
        ])

    @compared
    def test_truncation_table(self):
        names = []
        for name, data, _truncated in TRUNCATION_TABLE:
            names.append(name + ".bmp")
            with open(os.path.join(self.windows, names[-1]), "wb") as f:
                f.write(data)
        decoded, described = self.runRecorded([["decode", "-j", "1", "-o", "out"] + names,
                                                        ["info"] + names])
        for run in (decoded, described):
            said = {line.split(": ")[2] for line in run.stderr.decode().splitlines() if ": truncated: " in line}
            self.assertEqual(said, {name + ".bmp" for name, data, truncated in TRUNCATION_TABLE
                                    if truncated and support.holds_pixel_data(data)})

    @compared
    def test_real_files(self):
        """The smallest outputs, pixel offsets inside the headers and a short palette the header
        only implies, headerless DIBs, alpha, refusals with their reasons, sizes info checks and
        resolution at the rounding edges."""
        import test_files as real
        files = {"case%02d.bmp" % i: data for i, (_name, data, _layout) in enumerate(real.PNG_CASES)}
        files.update({
            "offset54.bmp": real.with_offset(real.indexed(8, 2, 8, real.COLOURS[:252], lambda x, y: x), 54),
            "alpha32.bmp": real.alpha_bitmap(32, (0xFF0000, 0xFF00, 0xFF, 0xFF000000), [255, 128]),
            "alpha16.bmp": real.alpha_bitmap(16, (0x7C00, 0x3E0, 0x1F, 0x8000), [1, 0]),
            "two_bit.bmp": support.bitmap_file(4, 2, 2, b"\0" * 8),
            "jpeg.bmp": support.bitmap_file(4, 2, 0, b"\xff\xd8\xff", compression=4),
            "tiny.bmp": support.bitmap_file(3158064, 48, 24, b"\0\0\0"),
            "dpi.png": support.png_file(1, 1, 8, 0, [0], ppm=(1437, 1437)),
        })
        files.update({"refused%02d.bmp" % i: data for i, (_name, data, _reason) in enumerate(real.REFUSALS)})
        files["short_palette.bmp"] = support.bitmap_file(8, 2, 8, real.rows(8, 2, 8, lambda x, y: x + y),
                                                         real.COLOURS[:252], header_size=12)
        files["dib.dib"] = files["case05.bmp"][14:]
        for name, data in files.items():
            with open(os.path.join(self.windows, name), "wb") as f:
                f.write(data)
        bitmaps = sorted(name for name in files if name.endswith((".bmp", ".dib")))
        self.runRecorded([
            ["decode", "-j", "1", "-o", "png"] + bitmaps,
            ["decode", "-j", "1", "--format", "bmp", "-o", "bmp"] + bitmaps,
            ["info"] + bitmaps,
            ["info", "--json", "--max-pixels", "1000"] + bitmaps,
            ["encode", "dpi.png", "dpi.bmp"],
            ["encode", "alpha32.bmp", "alpha32_copy.bmp"],
        ])

    @compared
    def test_alpha_colour_spaces_and_files_without_pixel_data(self):
        """Alpha and colour spaces into PNG, the clipboard's repeated masks, files without pixel data,
        and info's display of odd headers: the same on both, and right on Windows."""
        import test_files as real
        files = {}
        for i, (_name, make, _type, _pixels) in enumerate(real.ALPHA_CASES):
            files["alpha%d.bmp" % i] = make(self.windows)
        with open(os.path.join(self.windows, "srgb.icc"), "wb") as f:
            f.write(real.srgb_profile())
        files["embedded.bmp"] = real.imagemagick_bitmap(self.windows, "embedded.bmp", support.few_colour_image(),
                                                        ["-profile", "srgb.icc"])
        v5 = real.masked_file(real.FEW, 4, real.ARGB, fields=real.colour_fields(real.LCS_SRGB, intent=8))
        files.update({
            "v5.bmp": v5,
            "clipboard.dib": real.with_repeated_masks(v5),
            "calibrated.bmp": real.masked_file(real.PIXELS, 2, real.ARGB, fields=real.colour_fields(
                real.LCS_CALIBRATED_RGB, real.SRGB_ENDPOINTS, (real.GAMMA_22,) * 3)),
            "past_end.bmp": real.embedded_profile_file(None, 600, b"\0" * 599),
            "linked.bmp": real.linked_profile_file(b"\xe9.icc\0"),
            "short.bmp": v5[:13],
            "cut.bmp": v5[:36],
        })
        files.update({"nopixels%d.bmp" % i: data for i, (_name, data, _start) in enumerate(real.NO_PIXEL_DATA)})
        for name, data in files.items():
            with open(os.path.join(self.windows, name), "wb") as f:
                f.write(data)
        bitmaps = sorted(name for name in files if name.endswith((".bmp", ".dib")))
        decoded, _ppm, described, _json = self.runRecorded([
            ["decode", "-j", "1", "-o", "png"] + bitmaps,
            ["decode", "-j", "1", "--format", "ppm", "-o", "ppm"] + bitmaps,
            ["info"] + bitmaps,
            ["info", "--json"] + bitmaps,
        ])
        made = lambda name: os.path.join(self.windows, "png", name)  # noqa: E731
        for i, (name, _make, colour_type, _pixels) in enumerate(real.ALPHA_CASES):
            self.assertEqual(support.png_header(made("alpha%d.png" % i))[0], colour_type, name)
        chunks = {name: [kind for kind, _data in support.png_chunks(made(name))]
                  for name in ("embedded.png", "v5.png", "calibrated.png", "past_end.png")}
        self.assertIn(b"iCCP", chunks["embedded.png"])
        self.assertIn(b"sRGB", chunks["v5.png"])
        self.assertTrue({b"cHRM", b"gAMA"} <= set(chunks["calibrated.png"]))
        self.assertNotIn(b"iCCP", chunks["past_end.png"])
        with open(made("v5.png"), "rb") as a, open(made("clipboard.png"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        failed = {line.split(": ")[1] for line in decoded.stderr.decode().splitlines() if ": has no pixel data: " in line}
        self.assertEqual(failed, {"nopixels%d.bmp" % i for i in range(len(real.NO_PIXEL_DATA))} | {"cut.bmp"})
        text = described.stdout.decode()
        self.assertIn("\n  compression:  BI_BITFIELDS (3), masks 0x00FF0000 0x0000FF00 0x000000FF, alpha 0xFF000000\n",
                      text)
        self.assertIn("\n  profile:      linked, the file \"\u00e9.icc\" (not opened)\n", text)
        self.assertIn("bmphost: short.bmp: the header is cut short (a file of 13 bytes)",
                      described.stderr.decode())

    @compared
    def test_info(self):
        self.runRecorded([
            ["info"] + sorted(support.PEER_BITMAPS),
            ["info", "pil_rgb.bmp", "two_bit.bmp", "notes.txt", "missing.bmp"],
            ["info", "--json"] + sorted(support.PEER_BITMAPS) + ["two_bit.bmp", "notes.txt", "missing.bmp"],
        ])

    @compared
    def test_errors_and_refusals(self):
        self.runRecorded([args for args, _code, _line in ERROR_CASES] + [
            ["decode", "pil_rgb.bmp", "out/taken.png"],
            ["decode", "pil_rgb.bmp", "out/taken.png"],
            ["decode", "-f", "pil_l.bmp", "out/taken.png"],
            ["encode", "-f", "pil_p.bmp", "./pil_p.bmp"],
            ["decode", "-o", "out", "pil_l.bmp", "two_bit.bmp", "im_rle8.bmp"],
            ["encode", "--strict", "colour.png", "strict.bmp", "--rle"],
            ["encode", "-f", "-j", "3", "-o", "out", "colour.png", "colour.ppm", "few.png"],
            ["encode", "--help"],
            ["decode", "--help"],
            ["info", "--help"],
        ])


    @compared
    def test_standard_input_and_output(self):
        """The Linux builds must write the same standard output; the files are not compared."""
        recording = windows_answers.Recording(self._testMethodName, self.windows)
        for source, args in (("im_rle8.bmp", ["decode", "--format", "ppm", "-", "-"]),
                             ("im_565.bmp", ["decode", "--format", "png", "-", "-"]),
                             ("colour.png", ["encode", "-", "-", "--layout", "565"])):
            with self.subTest(" ".join(args)):
                with open(os.path.join(self.inputs, source), "rb") as f:
                    data = f.read()
                on_windows = support.run(windows_command(), *args, cwd=self.windows, env=wine_environment(),
                                         stdin=data)
                recording.add(args, args, on_windows, stdin=data, compared=("stdout",))
                self.assertEqual((on_windows.returncode, on_windows.stderr), (0, b""))
        recording.finish()

    @compared
    def test_names_outside_the_ansi_code_page_and_of_255_characters(self):
        names = ["日本語.bmp", "smile 😀.bmp", "Ünïcödé.bmp", "y" * 251 + ".bmp"]
        for name in names:
            shutil.copy(os.path.join(self.windows, "im_4.bmp"), os.path.join(self.windows, name))
        shutil.copy(os.path.join(self.windows, "colour.png"), os.path.join(self.windows, "カラー.png"))
        self.runRecorded([
            ["decode", names[0], "日本語.png"],
            ["decode", names[0], "x" * 251 + ".png"],
            ["decode", "-j", "1", "-o", "出力"] + names,
            ["encode", "カラー.png", "カラー.bmp"],
            ["info"] + names,
            ["info", "--json"] + names,
            ["decode", "存在しない.bmp", "x.png"],
        ])

    def test_outputs_that_differ_only_in_case_are_one_file(self):
        wine = windows_command()
        shutil.copy(os.path.join(self.windows, "pil_l.bmp"), os.path.join(self.windows, "a.bmp"))
        shutil.copy(os.path.join(self.windows, "pil_rgb.bmp"), os.path.join(self.windows, "A.bmp"))
        for jobs in ("1", "2", "2", "2"):
            with self.subTest(jobs=jobs):
                shutil.rmtree(os.path.join(self.windows, "o"), ignore_errors=True)
                result = support.run(wine, "decode", "-f", "-j", jobs, "-o", "o", "a.bmp", "A.bmp", cwd=self.windows,
                                     env=wine_environment())
                self.assertEqual(result.returncode, 1)
                self.assertEqual(support.without_batch_time(result.stderr.decode()),
                                 "bmphost: A.bmp: o/A.png is already the output of a.bmp\n"
                                 "bmphost: 2 files, 1 failed, 0 warnings, T s\n")
                self.assertEqual(os.listdir(os.path.join(self.windows, "o")), ["a.png"])
                self.assertEqual(support.rgb_pixels(os.path.join(self.windows, "o", "a.png")),
                                 support.rgb_pixels(os.path.join(self.windows, "a.bmp")))

    @compared
    def test_a_large_image_fits_in_the_address_space(self):
        with open(os.environ["BMPHOST_EXE"], "rb") as f:
            executable = f.read()
        characteristics, = struct.unpack_from("<H", executable, struct.unpack_from("<I", executable, 0x3C)[0] + 22)
        self.assertTrue(characteristics & 0x20, "bmphost.exe is not large-address-aware")
        # 121 million pixels within the default limit, whose 16-bit samples would take 968 MB.
        with open(os.path.join(self.windows, "big.png"), "wb") as f:
            f.write(support.black_png(11000, 11000, 16, 2, interlaced=True))
        self.runRecorded([["encode", "big.png", "big.bmp"]])

    def interrupted_on_a_terminal(self, args, made):
        """Runs bmphost.exe on a terminal, types Ctrl-C once `made()` holds, and returns the exit
        code and what the terminal showed."""
        controller, terminal = pty.openpty()
        self.addCleanup(os.close, controller)

        def on_the_terminal():
            # Wine's console turns a Ctrl-C typed on its controlling terminal into CTRL_C_EVENT.
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        process = subprocess.Popen(windows_command() + args, cwd=self.windows,
                                   env=wine_environment(), stdin=terminal, stdout=terminal, stderr=terminal,
                                   preexec_fn=on_the_terminal)
        os.close(terminal)
        deadline = time.monotonic() + 120
        while not made() and process.poll() is None:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.002)
        os.write(controller, b"\x03")
        shown = b""
        while True:
            try:
                piece = os.read(controller, 4096)
            except OSError:
                break
            if not piece:
                break
            shown += piece
        return process.wait(timeout=120), shown.decode(errors="replace")

    def test_ctrl_c_leaves_no_temporary_file(self):
        with Image.frombytes("RGB", (2500, 2500), os.urandom(2500 * 2500 * 3)) as noise:
            noise.save(os.path.join(self.windows, "noise.bmp"))
        self.interrupted_on_a_terminal(["decode", "noise.bmp", "noise.png"],
                                       lambda: any(n.endswith(".tmp") for n in os.listdir(self.windows)))
        self.assertEqual([n for n in os.listdir(self.windows) if n.endswith(".tmp") or n == "noise.png"], [])

    def test_ctrl_c_of_a_batch_says_how_far_it_got(self):
        with Image.frombytes("RGB", (700, 700), os.urandom(700 * 700 * 3)) as noise:
            for i in range(40):
                noise.save(os.path.join(self.windows, "n%02d.bmp" % i))
        folder = os.path.join(self.windows, "made")

        def outputs():
            return [n for n in os.listdir(folder) if n.endswith(".png")] if os.path.isdir(folder) else []
        code, shown = self.interrupted_on_a_terminal(["decode", "-j", "2", "-o", "made"] +
                                                     ["n%02d.bmp" % i for i in range(40)], lambda: len(outputs()) >= 3)
        self.assertNotEqual(code, 0)
        self.assertRegex(shown, r"bmphost: interrupted: \d+ of 40 files done, 0 failed, 0 warnings, \d+\.\d\d s")
        self.assertLess(len(outputs()), 40)
        self.assertEqual([n for n in os.listdir(folder) if n.endswith(".tmp")], [])


class LinuxMatchesWindows(unittest.TestCase):
    """Each comparison WineTest recorded, run again by the Linux bmphost in a copy of its inputs:
    the same exit codes, standard output and error, and the same files, byte for byte."""

    def replay(self, name):
        recorded = windows_answers.Recorded(name)
        linux = recorded.copy_of_inputs(self.addCleanup)
        for run in recorded.runs:
            with self.subTest(" ".join(run.windows)):
                on_linux = support.run(support.linux_command(), *run.linux, cwd=linux, stdin=run.stdin)
                if "returncode" in run.compared:
                    self.assertEqual(run.returncode, on_linux.returncode)
                if "stdout" in run.compared:
                    self.assertEqual(run.stdout, on_linux.stdout)
                if "stderr" in run.compared:
                    self.assertEqual(run.stderr, support.without_batch_time(on_linux.stderr.decode()))
        if recorded.files is not None:
            linux_files = windows_answers.folder_digests(linux)
            self.assertEqual(sorted(recorded.files), sorted(linux_files))
            for file, digest in linux_files.items():
                self.assertTrue(recorded.files[file] == digest, "%s differs" % file)


for compared_test in COMPARED:
    setattr(LinuxMatchesWindows, compared_test, lambda self, name=compared_test: self.replay(name))


def load_tests(loader, _tests, _pattern):
    """WineTest in the Windows tree, LinuxMatchesWindows in a Linux tree."""
    return loader.loadTestsFromTestCase(WineTest if "BMPHOST_EXE" in os.environ else LinuxMatchesWindows)


if __name__ == "__main__":
    unittest.main(verbosity=2)
