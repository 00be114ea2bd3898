"""The Windows release ZIP as a host developer receives it: CPack makes it from the MinGW build,
it is unpacked into an empty folder, and its programs run from there under Wine."""

import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile

from PIL import Image

from test_examples import source_image, start_wine_server, stop_wine_server, wine_environment

WINDOWS_BUILD = os.environ["BUNDLE_WINDOWS_BUILD"]
VERSION = os.environ["BUNDLE_VERSION"]
CONVERT = os.environ["EXAMPLES_CONVERT"]

CONTENTS = ["README.txt", "bin/bmphost.exe", "bin/bmpplug.dll", "bin/kroPltfm.dll", "bin/read_bitmap.exe",
            "bin/write_bitmap.exe", "examples/read_bitmap.c", "examples/write_bitmap.c", "include/bmpplug.h",
            "include/kroPltfm.h", "lib/bmpplug.def", "lib/bmpplug.lib", "lib/kroPltfm.def", "lib/kroPltfm.lib",
            "lib/libbmpplug.dll.a", "lib/libkroPltfm.dll.a"]

LINKED_HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "linked_host.c")

# The system functions linked_host.c calls, for the import libraries a Windows SDK would hold.
SYSTEM_EXPORTS = {
    "kernel32": ["GetStdHandle@4", "WriteFile@20", "ExitProcess@4", "GetModuleHandleA@4", "GetModuleFileNameA@12"],
    "version": ["GetFileVersionInfoSizeA@8", "GetFileVersionInfoA@16", "VerQueryValueA@16"],
}


def pe_facts(path):
    """The link time stamp and the file and product versions of the version resource."""
    with open(path, "rb") as f:
        data = f.read()
    header = struct.unpack_from("<I", data, 0x3C)[0]
    stamp = struct.unpack_from("<I", data, header + 8)[0]
    fixed = data.find(struct.pack("<I", 0xFEEF04BD))
    if fixed < 0:
        return stamp, None, None
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", data, fixed + 8)

    def dotted(ms, ls):
        return "%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16)
    return stamp, dotted(file_ms, file_ls), dotted(product_ms, product_ls)


class BundleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="bmpplug-bundle-")
        subprocess.run(["cpack", "--config", os.path.join(WINDOWS_BUILD, "CPackConfig.cmake"),
                        "-B", os.path.join(cls.work, "package")], check=True, capture_output=True, timeout=300)
        archive = os.path.join(cls.work, "package", "bmpplug-%s-win32.zip" % VERSION)
        cls.root = os.path.join(cls.work, "unpacked")
        os.mkdir(cls.root)
        with zipfile.ZipFile(archive) as bundle:
            bundle.extractall(cls.root)
        # The archive holds one folder named after the package; a developer works inside it.
        cls.root = os.path.join(cls.root, "bmpplug-%s-win32" % VERSION)
        start_wine_server(os.path.join(cls.root, "bin", "bmphost.exe"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)
        stop_wine_server()

    def wine(self, program, *args):
        result = subprocess.run(["wine", os.path.join("bin", program), *args], cwd=self.root,
                                env=wine_environment(), stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return result.stdout.decode()

    def test_holds_what_a_host_developer_needs(self):
        found = sorted(os.path.relpath(os.path.join(folder, name), self.root).replace(os.sep, "/")
                       for folder, _dirs, names in os.walk(self.root) for name in names)
        self.assertEqual(found, CONTENTS)
        with open(os.path.join(self.root, "README.txt")) as readme:
            self.assertIn("STAND-IN", readme.read())

    def test_binaries_carry_the_version_and_no_time_stamp(self):
        for name in ("bmpplug.dll", "kroPltfm.dll", "bmphost.exe"):
            with self.subTest(name):
                self.assertEqual(pe_facts(os.path.join(self.root, "bin", name)), (0, VERSION, VERSION))
        self.assertEqual(self.wine("bmphost.exe", "--version").splitlines()[0], "bmphost " + VERSION)

    def build(self, command):
        result = subprocess.run(command, cwd=self.root, capture_output=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr.decode())

    def test_hosts_link_with_each_import_library(self):
        """A host that calls the exports by name links against lib/ as a developer links it, with
        MinGW and with clang's MSVC target and lld-link, and runs beside the DLLs."""
        self.build(["i686-w64-mingw32-gcc", "-O2", "-Wall", "-Wextra", "-Werror", "-Iinclude", LINKED_HOST,
                    "-Llib", "-lbmpplug", "-lversion", "-o", "bin/linked_mingw.exe"])
        system_libraries = tempfile.mkdtemp(dir=self.work)
        for dll, exports in SYSTEM_EXPORTS.items():
            definition = os.path.join(system_libraries, dll + ".def")
            with open(definition, "w") as listing:
                listing.write("LIBRARY %s.dll\nEXPORTS\n%s\n" % (dll, "\n".join(exports)))
            self.build(["llvm-dlltool", "-m", "i386", "-k", "-d", definition,
                        "-l", os.path.join(system_libraries, dll + ".lib")])
        host_object = os.path.join(system_libraries, "linked_host.obj")
        self.build(["clang", "--target=i686-pc-windows-msvc", "-ffreestanding", "-O2", "-Wall", "-Wextra", "-Werror",
                    "-Iinclude", "-c", LINKED_HOST, "-o", host_object])
        self.build(["lld-link", "/nologo", "/entry:main", "/subsystem:console", "/nodefaultlib", host_object,
                    "lib/bmpplug.lib", os.path.join(system_libraries, "kernel32.lib"),
                    os.path.join(system_libraries, "version.lib"), "/out:bin/linked_msvc.exe"])
        for program in ("linked_mingw.exe", "linked_msvc.exe"):
            with self.subTest(program):
                self.assertEqual(self.wine(program),
                                 "BMP(*.BMP;*.RLE;*.DIB): 3 x 2, rows 1 2 0 / 2 1 1\n"
                                 "header %s, bmpplug.dll %s\n" % (VERSION, VERSION))
                os.remove(os.path.join(self.root, "bin", program))

    def test_programs_run_from_the_unpacked_folder(self):
        picture = source_image(13, 7, 0)
        picture.save(os.path.join(self.root, "picture.bmp"))
        picture.quantize(12).convert("RGB").save(os.path.join(self.root, "few.ppm"))
        self.wine("bmphost.exe", "decode", "picture.bmp", "picture.png")
        with Image.open(os.path.join(self.root, "picture.png")) as decoded:
            self.assertEqual(decoded.convert("RGB").tobytes(), picture.tobytes())
        self.wine("write_bitmap.exe", "rle8", "96", "few.ppm", "few.bmp")
        self.wine("read_bitmap.exe", "few.bmp", "back.ppm")
        peer = subprocess.run([CONVERT, "few.bmp", "-depth", "8", "rgb:-"], cwd=self.root, check=True,
                              capture_output=True).stdout
        with Image.open(os.path.join(self.root, "back.ppm")) as back, \
                Image.open(os.path.join(self.root, "few.ppm")) as few:
            self.assertEqual(back.tobytes(), peer)
            self.assertEqual(few.tobytes(), peer)


if __name__ == "__main__":
    unittest.main(verbosity=2)
