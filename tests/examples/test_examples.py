"""The example hosts on Linux (under valgrind where the build allows) and on Windows under Wine:
write_bitmap writes every layout, a peer decodes what it wrote, read_bitmap reads it back and
reads the files the peers write; both targets give the same bytes and tell truncated files
alike. Each tree runs its own programs: a Linux tree ExampleHostsTest, the Windows tree
WindowsExampleHostsTest, which records the runs the Linux programs must answer alike
(tests/support/windows_answers.py). With EXAMPLES_PLATFORM_LINUX or EXAMPLES_PLATFORM_WINDOWS
naming another platform library, the programs and the plug-in run beside it instead of the
stand-in."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bmp_builder import bitmap_file  # noqa: E402
from truncation_table import TRUNCATION_TABLE  # noqa: E402
import windows_answers  # noqa: E402

# The tree's own programs: the Linux ones in a Linux tree, the Windows ones in the Windows tree.
LINUX_BIN = os.environ.get("EXAMPLES_LINUX_BIN", "")
WINDOWS_BIN = os.environ.get("EXAMPLES_WINDOWS_BIN", "")
VALGRIND = os.environ.get("EXAMPLES_VALGRIND", "")
CONVERT = os.environ["EXAMPLES_CONVERT"]

PROGRAMS = {"linux": ("read_bitmap", "write_bitmap", "libbmpplug.so"),
            "windows": ("read_bitmap.exe", "write_bitmap.exe", "bmpplug.dll")}

SIZES = ((13, 7), (1, 3), (33, 2))

# Layout argument, the source's palette size (0: all colours), bits kept per channel (r, g, b),
# and the extra argument.
LAYOUTS = (
    ("24", 0, (8, 8, 8), None),
    ("24", 0, (8, 8, 8), "top-down"),
    ("32", 0, (8, 8, 8), None),
    ("555", 0, (5, 5, 5), None),
    ("565", 0, (5, 6, 5), None),
    ("444", 0, (4, 4, 4), "top-down"),
    ("8", 200, (8, 8, 8), None),
    ("rle8", 200, (8, 8, 8), None),
    ("rle8", 16, (8, 8, 8), "top-down"),
    ("4", 16, (8, 8, 8), None),
    ("rle4", 16, (8, 8, 8), None),
    ("1", 2, (8, 8, 8), None),
)


def source_image(width, height, colours):
    image = Image.new("RGB", (width, height))
    image.putdata([((x * 19 + y) % 256, (y * 36 + x * 5) % 256, (x * y * 7 + 3) % 256)
                   for y in range(height) for x in range(width)])
    return image.quantize(colours).convert("RGB") if colours else image


def kept_bits(rgb, bits):
    """The channels cut to the bits a 16-bit file keeps, as the plug-in's left shift gives them."""
    masks = [(0xFF << (8 - b)) & 0xFF for b in bits]
    return bytes(value & masks[i % 3] for i, value in enumerate(rgb))


def ppm_pixels(path):
    with Image.open(path) as image:
        return image.convert("RGB").tobytes()


def wine_environment():
    return dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")


def start_wine_server(program):
    """A server of the tests' own prefix for all runs, and its helper processes started by a
    first run without captured output: otherwise each run would start a server whose helpers
    linger for seconds holding the captured output pipes open. The first start makes the
    prefix."""
    os.makedirs(os.environ["WINEPREFIX"], exist_ok=True)
    for command in (["wineserver", "-p"], windows_answers.emulator() + [program]):
        subprocess.run(command, env=wine_environment(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=600)


def stop_wine_server():
    subprocess.run(["wineserver", "-k"], env=wine_environment(), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def run(command, cwd, env=None):
    return subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)


def setUpModule():
    """The programs and the plug-in beside the other platform library, when one is named."""
    global LINUX_BIN, WINDOWS_BIN
    platforms = {target: os.environ.get("EXAMPLES_PLATFORM_" + target.upper(), "") for target in PROGRAMS}
    bins = {"linux": LINUX_BIN, "windows": WINDOWS_BIN}
    for target, platform in platforms.items():
        if not platform:
            continue
        folder = tempfile.mkdtemp(prefix="bmpplug-examples-platform-%s-" % target)
        unittest.addModuleCleanup(shutil.rmtree, folder)
        for name in PROGRAMS[target]:
            shutil.copy(os.path.join(bins[target], name), folder)
        shutil.copy(platform, folder)
        bins[target] = folder
    LINUX_BIN, WINDOWS_BIN = bins["linux"], bins["windows"]


class ExampleFiles(unittest.TestCase):
    """The inputs of both trees' tests: a picture of every case, and the peers' files."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="bmpplug-examples-")
        cls.cases = []
        for layout, colours, bits, extra in LAYOUTS:
            for width, height in SIZES:
                name = "%s%s-%dx%d" % (layout, "-top" if extra else "", width, height)
                source_image(width, height, colours).save(os.path.join(cls.folder, name + ".ppm"))
                cls.cases.append((name, layout, bits, extra))
        cls.peer_files = cls.make_peer_files()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    @classmethod
    def make_peer_files(cls):
        picture = source_image(13, 7, 0)
        files = {}
        for mode, made in (("1", picture.convert("1")), ("L", picture.convert("L")),
                           ("P", picture.quantize(100)), ("RGB", picture)):
            name = "pil_%s.bmp" % mode
            made.save(os.path.join(cls.folder, name))
            files[name] = made.convert("RGB").tobytes()
        picture.quantize(12).convert("RGB").save(os.path.join(cls.folder, "few.png"))
        subprocess.run([CONVERT, "few.png", "-compress", "RLE", "BMP3:im_rle8.bmp"], cwd=cls.folder, check=True)
        files["im_rle8.bmp"] = ppm_pixels(os.path.join(cls.folder, "few.png"))
        return files

    def assertRuns(self, result):
        self.assertEqual(result.returncode, 0, result.stderr.decode())

    def write_truncation_table(self, folder):
        for name, data, _truncated in TRUNCATION_TABLE:
            with open(os.path.join(folder, name + ".bmp"), "wb") as bmp:
                bmp.write(data)

    def comparison_inputs(self, folder):
        """The inputs of the same-bytes comparison, copied into `folder`."""
        for name, *_rest in self.cases:
            shutil.copy(os.path.join(self.folder, name + ".ppm"), folder)
        for name in self.peer_files:
            shutil.copy(os.path.join(self.folder, name), folder)

    def comparison_commands(self):
        commands = [("read_bitmap", [name, name + ".ppm"]) for name in self.peer_files]
        for name, layout, _bits, extra in self.cases:
            commands.append(("write_bitmap", [layout, "150", name + ".ppm", name + ".bmp"] + ([extra] if extra else [])))
            commands.append(("read_bitmap", [name + ".bmp", name + ".out.ppm"]))
        return commands


class ExampleHostsTest(ExampleFiles):
    """The Linux tree's programs."""

    def linux(self, program, *args):
        command = [os.path.join(LINUX_BIN, program), *args]
        if VALGRIND:
            command = [VALGRIND, "-q", "--error-exitcode=99", "--leak-check=full",
                       "--errors-for-leak-kinds=definite,indirect", *command]
        return run(command, self.folder)

    def peer_decode(self, bmp):
        return run([CONVERT, bmp, "-depth", "8", "rgb:-"], self.folder).stdout

    def test_written_layouts_read_back_as_the_peer_reads_them(self):
        for name, layout, bits, extra in self.cases:
            with self.subTest(name):
                self.assertRuns(self.linux("write_bitmap", layout, "300", name + ".ppm", name + ".bmp",
                                           *([extra] if extra else [])))
                expected = kept_bits(ppm_pixels(os.path.join(self.folder, name + ".ppm")), bits)
                self.assertEqual(kept_bits(self.peer_decode(name + ".bmp"), bits), expected)
                with open(os.path.join(self.folder, name + ".bmp"), "rb") as written:
                    header = written.read(46)
                # 300 dots per inch in pixels per metre, horizontally and vertically.
                self.assertEqual(struct.unpack_from("<ii", header, 38), (11811, 11811))
                self.assertRuns(self.linux("read_bitmap", name + ".bmp", name + ".out.ppm"))
                self.assertEqual(ppm_pixels(os.path.join(self.folder, name + ".out.ppm")), expected)

    def test_peer_files_read_as_the_peer_made_them(self):
        for name, pixels in self.peer_files.items():
            with self.subTest(name):
                self.assertRuns(self.linux("read_bitmap", name, name + ".ppm"))
                self.assertEqual(ppm_pixels(os.path.join(self.folder, name + ".ppm")), pixels)

    def test_readme_snippets_are_tested_code(self):
        """Every C snippet of the README is a piece of the reading example or of the host the
        bundle's test builds."""
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        with open(os.path.join(root, "README.md")) as readme:
            snippets = [part.split("```", 1)[0] for part in readme.read().split("```c\n")[1:]]
        sources = ""
        for path in (("examples", "read_bitmap.c"), ("examples", "linked_host.c")):
            with open(os.path.join(root, *path)) as source:
                sources += source.read()
        self.assertEqual(len(snippets), 3)
        for snippet in snippets:
            with self.subTest(snippet.splitlines()[0]):
                self.assertIn(snippet, sources)

    def test_refusals_are_reported(self):
        with open(os.path.join(self.folder, "notes.txt"), "w") as notes:
            notes.write("not a bitmap\n")
        many = Image.new("RGB", (20, 20))
        many.putdata([(x * 12, y * 12, 0) for y in range(20) for x in range(20)])
        many.save(os.path.join(self.folder, "many.ppm"))
        with open(os.path.join(self.folder, "two_bit.bmp"), "wb") as two_bit:
            two_bit.write(bitmap_file(4, 2, 2, b"\0" * 8, [(0, 0, 0)] * 4))
        for program, args, message in (("read_bitmap", ["notes.txt", "x.ppm"], "not a bitmap"),
                                       ("read_bitmap", ["two_bit.bmp", "x.ppm"], "refused: an unsupported bit count"),
                                       ("write_bitmap", ["4", "72", "missing.ppm", "x.bmp"], "not a binary PPM"),
                                       ("write_bitmap", ["8", "72", "many.ppm", "x.bmp"], "256 colours")):
            with self.subTest(program + " " + message):
                result = self.linux(program, *args)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr.decode())
                self.assertFalse(os.path.exists(os.path.join(self.folder, "x.bmp")))

    def test_truncation_is_told_on_both_targets(self):
        self.write_truncation_table(self.folder)
        for name, _data, truncated in TRUNCATION_TABLE:
            result = self.linux("read_bitmap", name + ".bmp", name + ".ppm")
            with self.subTest(name, target="linux"):
                self.assertRuns(result)
                self.assertEqual("is truncated" in result.stderr.decode(), truncated, result.stderr.decode())

    def test_windows_builds_give_the_same_bytes(self):
        """The commands the Windows tree ran, run by the Linux executables in a copy of the inputs:
        the same results and the same output files."""
        recorded = windows_answers.Recorded(self._testMethodName)
        linux = recorded.copy_of_inputs(self.addCleanup)
        for answer in recorded.runs:
            program, *args = answer.linux
            with self.subTest(" ".join(answer.linux)):
                on_linux = run([os.path.join(LINUX_BIN, program), *args], linux)
                self.assertEqual(on_linux.returncode, 0, on_linux.stderr.decode())
        for name in sorted(os.listdir(linux)):
            self.assertTrue(windows_answers.file_digest(os.path.join(linux, name)) == recorded.files[name],
                            "%s differs" % name)


class WindowsExampleHostsTest(ExampleFiles):
    """The Windows tree's programs, under Wine."""

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        stop_wine_server()

    def windows_folder(self):
        """A folder of its own holding the Windows examples and DLLs, with the Wine server up."""
        folder = tempfile.mkdtemp(prefix="bmpplug-examples-windows-")
        self.addCleanup(shutil.rmtree, folder)
        for name in PROGRAMS["windows"] + ("kroPltfm.dll",):
            shutil.copy(os.path.join(WINDOWS_BIN, name), folder)
        start_wine_server(os.path.join(folder, "read_bitmap.exe"))
        return folder

    def windows(self, program, *args, cwd):
        return run(windows_answers.emulator() + [program + ".exe", *args], cwd, wine_environment())

    def test_truncation_is_told_on_both_targets(self):
        windows = self.windows_folder()
        self.write_truncation_table(windows)
        for name, _data, truncated in TRUNCATION_TABLE:
            result = self.windows("read_bitmap", name + ".bmp", name + ".ppm", cwd=windows)
            with self.subTest(name, target="windows"):
                self.assertRuns(result)
                self.assertEqual("is truncated" in result.stderr.decode(), truncated, result.stderr.decode())

    def test_windows_builds_give_the_same_bytes(self):
        """The same commands in two copies of the inputs, one run by the Linux executables (in a
        Linux tree, from what this records), one by the Windows ones under Wine."""
        windows = self.windows_folder()
        inputs = tempfile.mkdtemp(prefix="bmpplug-examples-inputs-")
        self.addCleanup(shutil.rmtree, inputs)
        self.comparison_inputs(inputs)
        recording = windows_answers.Recording(self._testMethodName, inputs)
        self.comparison_inputs(windows)
        for program, args in self.comparison_commands():
            with self.subTest(" ".join([program] + args)):
                on_windows = self.windows(program, *args, cwd=windows)
                recording.add([program] + args, [program + ".exe"] + args, on_windows)
                self.assertEqual(on_windows.returncode, 0, on_windows.stderr.decode())
        recording.finish(windows)


def load_tests(loader, _tests, _pattern):
    """The tree's own programs: the Windows tree's under Wine, else the Linux tree's."""
    return loader.loadTestsFromTestCase(WindowsExampleHostsTest if WINDOWS_BIN else ExampleHostsTest)


if __name__ == "__main__":
    unittest.main(verbosity=2)
