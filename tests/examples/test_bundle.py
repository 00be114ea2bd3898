"""The Windows release ZIP as a host developer receives it: CPack makes it from the MinGW build,
with SHA256SUMS beside it; it is unpacked into an empty folder, its programs run from there under
Wine, and hosts are built against it as a developer builds them: the example project with its
CMake package, by MinGW and by an MSVC-style toolchain (clang for i686-pc-windows-msvc and
lld-link over Wine's Windows headers and import libraries, msvc_wine_toolchain.cmake), the
linking host with its pkg-config flags and no SDK at all, and the stand-in platform library from
its shipped source."""

import os
import re
import shlex
import shutil
import struct
import subprocess
import tempfile
import unittest
import uuid
import zipfile

from PIL import Image

from test_examples import kept_bits, source_image, start_wine_server, stop_wine_server, wine_environment
from windows_answers import emulator  # tests/support, put on the path by test_examples

WINDOWS_BUILD = os.environ["BUNDLE_WINDOWS_BUILD"]
VERSION = os.environ["BUNDLE_VERSION"]
CONVERT = os.environ["EXAMPLES_CONVERT"]
REPOSITORY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
TOOLCHAINS = {"mingw": os.path.join(REPOSITORY, "cmake", "mingw-i686.cmake"),
              "msvc": os.path.join(os.path.dirname(os.path.abspath(__file__)), "msvc_wine_toolchain.cmake")}

CONTENTS = ["CHANGELOG.md", "LICENSE", "README.md", "THIRD-PARTY-NOTICES", "bin/bmphost.exe", "bin/bmpplug.dll",
            "bin/bmpplug.pdb", "bin/kroPltfm.dll", "bin/read_bitmap.exe", "bin/write_bitmap.exe",
            "docs/reading.md", "docs/resolution.md", "docs/stored-file.md", "docs/writing.md",
            "examples/CMakeLists.txt", "examples/linked_host.c", "examples/read_bitmap.c", "examples/write_bitmap.c",
            "include/bmpplug.h", "include/bmpplug_helpers.h", "include/kroPltfm.h", "lib/bmpplug.def", "lib/bmpplug.lib",
            "lib/cmake/bmpplug/bmpplugConfig.cmake", "lib/cmake/bmpplug/bmpplugConfigVersion.cmake",
            "lib/kroPltfm.def", "lib/kroPltfm.lib", "lib/libbmpplug.dll.a", "lib/libkroPltfm.dll.a",
            "lib/pkgconfig/bmpplug.pc", "lib/pkgconfig/kroPltfm.pc", "platform/kro_heap_posix.cpp",
            "platform/kro_heap_windows.cpp", "platform/kro_memory.cpp"]

# The system functions linked_host.c calls, for the import libraries a Windows SDK would hold.
SYSTEM_EXPORTS = {
    "kernel32": ["GetStdHandle@4", "WriteFile@20", "ExitProcess@4", "GetModuleHandleA@4", "GetModuleFileNameA@12"],
    "version": ["GetFileVersionInfoSizeA@8", "GetFileVersionInfoA@16", "VerQueryValueA@16"],
}

LINKED_HOST_OUTPUT = "BMP(*.BMP;*.RLE;*.DIB): 3 x 2, rows 1 2 0 / 2 1 1\nheader %s, bmpplug.dll %s\n" % (VERSION, VERSION)

REPOSITORY_ONLY = "<!-- repository only -->"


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


def codeview_record(path):
    """The GUID, age and PDB name of the DLL's CodeView debug record, or None."""
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(b"RSDS")
    if at < 0:
        return None
    guid = uuid.UUID(bytes_le=data[at + 4:at + 20])
    age = struct.unpack_from("<I", data, at + 20)[0]
    name = data[at + 24:data.index(b"\0", at + 24)].decode()
    return str(guid).upper(), age, name


def prose(markdown):
    """A Markdown text without its fenced code blocks."""
    return re.sub(r"^```.*?^```", "", markdown, flags=re.MULTILINE | re.DOTALL)


def cited_paths(markdown, folders):
    """Every path the text cites in a code span (fenced code aside): a word of names and slashes
    that names a folder (ends in a slash), a file (with an extension), or begins with one of the
    folders given ("OS/2" is none of these)."""
    for span in re.findall(r"`([^`]+)`", prose(markdown)):
        for word in span.replace("<version>", VERSION).split():
            if re.fullmatch(r"[\w.*<>-]+(/[\w.*<>-]*)+", word) and not word.startswith("-"):
                segments = word.split("/")
                if segments[-1] == "" or "." in segments[-1] or segments[0] in folders:
                    yield word


def linked_paths(markdown):
    """The local files a text links to ([text](path), fenced code aside), relative to its folder:
    web addresses and anchors are none."""
    for target in re.findall(r"\]\(([^)#\s]+)(?:#[^)]*)?\)", prose(markdown)):
        if "://" not in target and not target.startswith("mailto:"):
            yield target


def sections(markdown):
    """The "## " sections of a Markdown text, heading line first, and what comes before them."""
    parts = re.split(r"^(?=## )", markdown, flags=re.MULTILINE)
    return parts[0], parts[1:]


class BundleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="bmpplug-bundle-")
        cls.package = os.path.join(cls.work, "package")
        subprocess.run(["cpack", "--config", os.path.join(WINDOWS_BUILD, "CPackConfig.cmake"), "-B", cls.package],
                       check=True, capture_output=True, timeout=300)
        cls.archive_name = "bmpplug-%s-win32.zip" % VERSION
        cls.root = os.path.join(cls.work, "unpacked")
        os.mkdir(cls.root)
        with zipfile.ZipFile(os.path.join(cls.package, cls.archive_name)) as bundle:
            bundle.extractall(cls.root)
        # The archive holds one folder named after the package; a developer works inside it.
        cls.root = os.path.join(cls.root, "bmpplug-%s-win32" % VERSION)
        start_wine_server(os.path.join(cls.root, "bin", "bmphost.exe"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)
        stop_wine_server()

    def wine(self, program, *args, cwd=None):
        result = subprocess.run(emulator() + [program, *args], cwd=cwd or self.root, env=wine_environment(),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return result.stdout.decode()

    def build(self, command, cwd=None, env=None):
        result = subprocess.run(command, cwd=cwd or self.root, env=env, capture_output=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())
        return result.stdout.decode()

    def read(self, name):
        with open(os.path.join(self.root, name)) as f:
            return f.read()

    def test_holds_what_a_host_developer_needs(self):
        found = sorted(os.path.relpath(os.path.join(folder, name), self.root).replace(os.sep, "/")
                       for folder, _dirs, names in os.walk(self.root) for name in names)
        self.assertEqual(found, CONTENTS)
        self.assertIn("STAND-IN", self.read("README.md"))
        self.assertEqual(self.build(["sha256sum", "-c", "SHA256SUMS"], cwd=self.package),
                         self.archive_name + ": OK\n")

    def test_readme_is_the_repository_readme_without_its_own_sections(self):
        """The ZIP's README.md is README.md's text, less the sections marked for the repository
        alone, and every path it and the pages of docs/ cite or link to is in the ZIP."""
        with open(os.path.join(REPOSITORY, "README.md")) as f:
            intro, repository_sections = sections(f.read())
        released = intro + "".join(s for s in repository_sections if s.split("\n")[1] != REPOSITORY_ONLY)
        readme = self.read("README.md")
        self.assertEqual(readme, released)
        self.assertIn("## For host developers\n", readme)
        self.assertIn("(docs/reading.md)", readme)
        folders = {name for tree in (self.root, REPOSITORY) for name in os.listdir(tree)
                   if os.path.isdir(os.path.join(tree, name))}
        pages = ["README.md"] + ["docs/" + name for name in sorted(os.listdir(os.path.join(self.root, "docs")))]
        for page in pages:
            with self.subTest(page):
                text = self.read(page)
                # A code span names a path from the ZIP's folder (or SHA256SUMS beside it); a
                # link, from the page's own folder.
                missing = sorted({path for path in cited_paths(text, folders) if not any(
                    os.path.exists(os.path.join(folder, path)) for folder in (self.root, os.path.dirname(self.root)))})
                missing += sorted({path for path in linked_paths(text) if not os.path.exists(
                    os.path.join(self.root, os.path.dirname(page), path))})
                self.assertEqual(missing, [])

    def test_binaries_carry_the_version_and_no_time_stamp(self):
        for name in ("bmpplug.dll", "kroPltfm.dll", "bmphost.exe"):
            with self.subTest(name):
                self.assertEqual(pe_facts(os.path.join(self.root, "bin", name)), (0, VERSION, VERSION))
        self.assertEqual(self.wine(os.path.join("bin", "bmphost.exe"), "--version").splitlines()[0],
                         "bmphost " + VERSION)

    def test_debug_symbols_match_the_plugin(self):
        """The DLL names bmpplug.pdb by its bare name, with the GUID and age the PDB carries, and
        the PDB holds the exports' public symbols."""
        guid, age, name = codeview_record(os.path.join(self.root, "bin", "bmpplug.dll"))
        self.assertEqual(name, "bmpplug.pdb")
        dump = self.build(["llvm-pdbutil", "dump", "-summary", "-publics", os.path.join("bin", "bmpplug.pdb")])
        self.assertIn("GUID: {%s}" % guid, dump)
        self.assertIn("Age: %d" % age, dump)
        for export in ("_GetPlugInfo@4", "_GetPlugStruct@12"):
            self.assertIn("`%s`" % export, dump)

    def test_plugin_links_to_the_same_bytes_elsewhere(self):
        """The link of bmpplug.dll, run again from another folder with every input named by its
        absolute path, gives the same bytes: no time, path or random GUID goes into the DLL."""
        commands = self.build(["ninja", "-C", WINDOWS_BUILD, "-t", "commands", "bin/bmpplug.dll"]).splitlines()
        link = next(part for part in commands[-1].split(" && ") if "i686-w64-mingw32-g++" in part)
        elsewhere = os.path.join(self.work, "relink")
        for folder in ("bin", "lib"):
            os.makedirs(os.path.join(elsewhere, folder))
        arguments = []
        for argument in shlex.split(link):
            if argument.startswith("-Wl,-Map="):
                argument = "-Wl,-Map=" + os.path.join(elsewhere, "bmpplug.map")
            elif argument.startswith("-Wl,--pdb="):
                argument = "-Wl,--pdb=" + os.path.join(elsewhere, "bin", "bmpplug.pdb")
            elif not argument.startswith("-") and not argument.startswith("bin/") and \
                    os.path.exists(os.path.join(WINDOWS_BUILD, argument)):
                argument = os.path.abspath(os.path.join(WINDOWS_BUILD, argument))
            arguments.append(argument)
        self.build(arguments, cwd=elsewhere)
        with open(os.path.join(elsewhere, "bin", "bmpplug.dll"), "rb") as again, \
                open(os.path.join(WINDOWS_BUILD, "bin", "bmpplug.dll"), "rb") as built:
            self.assertTrue(again.read() == built.read(), "the relinked DLL differs")

    def test_example_project_builds_and_runs_both_ways(self):
        """examples/CMakeLists.txt, configured with find_package over the unpacked ZIP, builds the
        three examples with each toolchain; they run under Wine beside the copied DLLs."""
        picture = source_image(13, 7, 12)
        for toolchain, toolchain_file in TOOLCHAINS.items():
            with self.subTest(toolchain):
                build = os.path.join(self.work, "examples-" + toolchain)
                self.build(["cmake", "-S", "examples", "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                            "-DCMAKE_TOOLCHAIN_FILE=" + toolchain_file, "-DCMAKE_PREFIX_PATH=" + self.root])
                self.build(["cmake", "--build", build])
                programs = os.path.join(build, "bin")
                picture.save(os.path.join(programs, "few.ppm"))
                self.assertEqual(self.wine(os.path.join(programs, "linked_host.exe"), cwd=programs), LINKED_HOST_OUTPUT)
                self.wine(os.path.join(programs, "write_bitmap.exe"), "rle8", "96", "few.ppm", "few.bmp", cwd=programs)
                self.wine(os.path.join(programs, "read_bitmap.exe"), "few.bmp", "back.ppm", cwd=programs)
                peer = subprocess.run([CONVERT, "few.bmp", "-depth", "8", "rgb:-"], cwd=programs, check=True,
                                      capture_output=True).stdout
                with Image.open(os.path.join(programs, "back.ppm")) as read_back:
                    self.assertEqual(read_back.tobytes(), picture.tobytes())
                self.assertEqual(peer, picture.tobytes())

    def test_linked_host_builds_from_pkg_config_without_an_sdk(self):
        """linked_host.c built with the flags pkg-config gives: by MinGW, and freestanding by clang
        for the MSVC target with lld-link, no C runtime and no SDK, only import libraries made
        from .def files for the eight system functions it calls."""
        environment = dict(os.environ, PKG_CONFIG_PATH=os.path.join(self.root, "lib", "pkgconfig"))
        flags = shlex.split(self.build(["pkg-config", "--cflags", "--libs", "bmpplug"], env=environment))
        source = os.path.join("examples", "linked_host.c")
        self.build(["i686-w64-mingw32-gcc", "-O2", "-Wall", "-Wextra", "-Werror", source, *flags, "-lversion",
                    "-o", "bin/linked_mingw.exe"])
        system_libraries = tempfile.mkdtemp(dir=self.work)
        for dll, exports in SYSTEM_EXPORTS.items():
            definition = os.path.join(system_libraries, dll + ".def")
            with open(definition, "w") as listing:
                listing.write("LIBRARY %s.dll\nEXPORTS\n%s\n" % (dll, "\n".join(exports)))
            self.build(["llvm-dlltool", "-m", "i386", "-k", "-d", definition,
                        "-l", os.path.join(system_libraries, dll + ".lib")])
        self.build(["clang", "--target=i686-pc-windows-msvc", "-ffreestanding", "-O2", "-Wall", "-Wextra", "-Werror",
                    "-fuse-ld=lld", "-nostdlib", source, *flags, "-L", system_libraries, "-lkernel32", "-lversion",
                    "-Xlinker", "/nodefaultlib", "-Xlinker", "/entry:main", "-Xlinker", "/subsystem:console",
                    "-o", "bin/linked_msvc.exe"])
        for program in ("linked_mingw.exe", "linked_msvc.exe"):
            with self.subTest(program):
                self.assertEqual(self.wine(os.path.join("bin", program)), LINKED_HOST_OUTPUT)
                os.remove(os.path.join(self.root, "bin", program))

    def test_stand_in_platform_builds_from_its_source(self):
        """platform/ and lib/kroPltfm.def make a kroPltfm.dll with MinGW, which the plug-in runs
        over as over the stand-in."""
        folder = os.path.join(self.work, "own-platform")
        os.mkdir(folder)
        self.build(["i686-w64-mingw32-g++", "-O2", "-shared", "-static", "-Iinclude", "platform/kro_memory.cpp",
                    "platform/kro_heap_windows.cpp", "lib/kroPltfm.def", "-Wl,--kill-at",
                    "-o", os.path.join(folder, "kroPltfm.dll")])
        for name in ("bmpplug.dll", "read_bitmap.exe", "write_bitmap.exe"):
            shutil.copy(os.path.join(self.root, "bin", name), folder)
        source_image(9, 5, 0).save(os.path.join(folder, "wheel.ppm"))
        self.wine(os.path.join(folder, "write_bitmap.exe"), "565", "72", "wheel.ppm", "wheel.bmp", cwd=folder)
        self.wine(os.path.join(folder, "read_bitmap.exe"), "wheel.bmp", "back.ppm", cwd=folder)
        with Image.open(os.path.join(folder, "back.ppm")) as back:
            self.assertEqual(back.tobytes(), kept_bits(source_image(9, 5, 0).tobytes(), (5, 6, 5)))

    def test_bmphost_runs_from_the_unpacked_folder(self):
        picture = source_image(13, 7, 0)
        files = tempfile.mkdtemp(dir=self.work)
        picture.save(os.path.join(files, "picture.bmp"))
        self.wine(os.path.join(self.root, "bin", "bmphost.exe"), "decode", "picture.bmp", "picture.png", cwd=files)
        with Image.open(os.path.join(files, "picture.png")) as decoded:
            self.assertEqual(decoded.convert("RGB").tobytes(), picture.tobytes())


if __name__ == "__main__":
    unittest.main(verbosity=2)
