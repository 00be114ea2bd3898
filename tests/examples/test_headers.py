"""The public headers on their own, as a host's compiler meets them: C (C99 and later) and C++
(C++11 and later) for every 32-bit x86 target, with no warning at each compiler's strictest
settings that the headers' claims allow: clang's -Weverything for C++, -Wall -Wextra -pedantic for
C with clang and gcc, and clang-cl's /W4; with <windows.h> before or after them; on any other
target (64-bit Windows above all) the header's own "32-bit x86 only" error, alone. The helpers
all bear the Bmp prefix, the former names of the renamed ones still compile, and the helpers
need nothing from a C runtime: a host built without one (MSVC-style, freestanding) links them
with no library at all."""

import concurrent.futures
import os
import re
import subprocess
import tempfile
import unittest

INCLUDE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "include")
HEADERS = {"bmpplug.h": "the plug-in interface", "bmpplug_helpers.h": "the plug-in interface",
           "kroPltfm.h": "the platform library interface"}
CLANG_TARGETS = ("i686-pc-windows-msvc", "i686-w64-windows-gnu", "i686-linux-gnu")
TARGETS_OTHER = ("x86_64-pc-windows-msvc", "x86_64-w64-windows-gnu", "x86_64-linux-gnu", "aarch64-linux-gnu")
C_STANDARDS = ("c99", "c11", "c17", "c2x")
CXX_STANDARDS = ("c++11", "c++14", "c++17", "c++20")
STRICT = ["-Wall", "-Wextra", "-pedantic", "-Werror"]
# Every warning clang has, but those that flag C++11 itself as incompatible with C++98.
EVERYTHING = ["-Weverything", "-Wno-c++98-compat", "-Wno-c++98-compat-pedantic", "-Werror"]
WINE_HEADERS = "/usr/include/wine/wine"

# Code of the host's own after the header, where the header's macros expand.
HOST_CODE = {
    "bmpplug.h": "uint32_t HostVersion(void);\nuint32_t HostVersion(void) { return BMPPLUG_VERSION + WriteOptionsTag; }\n",
    "bmpplug_helpers.h": "uint32_t HostVersion(void);\nuint32_t HostVersion(void) { return BMPPLUG_VERSION; }\n",
    "kroPltfm.h": "extern KroHandle hostHandle;\n",
}

# The helpers' former names, each called as a host built against the first drafts calls it.
FORMER_NAMES = {
    "PlugTableOf": "PlugTableOf(codec) == BmpPlugTableOf(codec)",
    "ReadMaskedRowSpacing": "ReadMaskedRowSpacing(7) == 9",
    "ReadRowPitch": "ReadRowPitch(info) != 0",
    "ReadStripBytes": "ReadStripBytes(info, 12, 2) != 0",
    "WriteRowBytes": "WriteRowBytes(desc, params) != 0",
    "WriteStripBytes": "WriteStripBytes(desc, params, 12, 2) != 0",
    "TruncatedRead": "TruncatedRead(info, 12, 0) != 0",
}
FORMER_HOST = """#include "bmpplug.h"
int FormerNames(const PlugStruct *codec, const ImageInfo *info, const WriteDesc *desc, const WriteParams *params);
int FormerNames(const PlugStruct *codec, const ImageInfo *info, const WriteDesc *desc, const WriteParams *params)
{
    return %s;
}
""" % " &&\n           ".join(FORMER_NAMES.values())

# A host that includes <windows.h> too, and uses the compression codes both define.
WINDOWS_HOST = """#include <%s>
#include <%s>
int Codes(void);
int Codes(void) { return BI_RGB + BI_RLE8 + BI_RLE4 + BI_BITFIELDS + BI_JPEG + BI_PNG + BmpFileHeaderBytes; }
"""


def run(command, source, suffix):
    """Compiles source, given as a file since clang-cl takes no standard input."""
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "host" + suffix)
        with open(path, "w") as f:
            f.write(source)
        return subprocess.run(command + [path], capture_output=True, text=True, timeout=120)


def clang(target, language, standard, warnings, *extra):
    suffix = ".c" if language == "c" else ".cpp"
    return ["clang", "--target=" + target, "-ffreestanding", "-fsyntax-only", "-I", INCLUDE, "-x", language,
            "-std=" + standard, *warnings, *extra], suffix


def gcc(compiler, standard, *extra):
    suffix = ".cpp" if compiler.endswith("++") else ".c"
    return [compiler, "-fsyntax-only", "-I", INCLUDE, "-std=" + standard, *STRICT, *extra], suffix


def clang_cl(language):
    return ["clang", "--driver-mode=cl", "--target=i686-pc-windows-msvc", "/W4", "/WX", "/Zs", "/I" + INCLUDE,
            "/TC" if language == "c" else "/TP"], ".c" if language == "c" else ".cpp"


def strict_compiles():
    """Every compiler, target, language and standard the headers claim, with its flags."""
    for target in CLANG_TARGETS:
        for standard in C_STANDARDS:
            yield "clang %s %s" % (target, standard), clang(target, "c", standard, STRICT)
        for standard in CXX_STANDARDS:
            yield "clang %s %s -Weverything" % (target, standard), clang(target, "c++", standard, EVERYTHING)
    for compiler, extra, standards in (("gcc", ["-m32"], C_STANDARDS), ("g++", ["-m32"], CXX_STANDARDS),
                                       ("i686-w64-mingw32-gcc", [], C_STANDARDS),
                                       ("i686-w64-mingw32-g++", [], CXX_STANDARDS)):
        for standard in standards:
            yield "%s %s" % (compiler, standard), gcc(compiler, standard, *extra)
    for language in ("c", "c++"):
        yield "clang-cl /W4 " + language, clang_cl(language)


def compile_all(jobs):
    """(name, command and suffix, source) jobs, compiled at once; their results in order."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        results = list(pool.map(lambda job: run(job[1][0], job[2], job[1][1]), jobs))
    return [(job[0], result) for job, result in zip(jobs, results)]


class HeadersTest(unittest.TestCase):
    def assertClean(self, jobs):
        for name, result in compile_all(jobs):
            with self.subTest(name):
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "")

    def test_every_32_bit_x86_compiler_takes_them_without_a_warning(self):
        self.assertClean([(header + ", " + name, compile, '#include "%s"\n%s' % (header, HOST_CODE[header]))
                          for header in HEADERS for name, compile in strict_compiles()])

    def test_windows_h_before_or_after(self):
        """<windows.h> defines the compression codes as macros: in either order each keeps its
        value, with MinGW's headers and with Wine's (which the MSVC-style builds take)."""
        wine = ["-isystem", WINE_HEADERS + "/msvcrt", "-isystem", WINE_HEADERS + "/windows"]
        jobs = []
        for first, second in (("windows.h", "bmpplug.h"), ("bmpplug.h", "windows.h")):
            source = WINDOWS_HOST % (first, second)
            order = "%s, then %s: " % (first, second)
            jobs += [(order + "mingw gcc", gcc("i686-w64-mingw32-gcc", "c11"), source),
                     (order + "mingw g++", gcc("i686-w64-mingw32-g++", "c++17"), source),
                     (order + "clang msvc, Wine's headers",
                      (["clang", "--target=i686-pc-windows-msvc", "-fsyntax-only", "-I", INCLUDE, *wine, *STRICT],
                       ".c"), source)]
        self.assertClean(jobs)

    def test_former_names_compile_until_left_out(self):
        """The renamed helpers' former names are macros for the new ones, as clean as them; with
        BMPPLUG_NO_DEPRECATED each is gone."""
        self.assertClean([("clang c11", clang("i686-pc-windows-msvc", "c", "c11", STRICT), FORMER_HOST),
                          ("clang c++17", clang("i686-pc-windows-msvc", "c++", "c++17", EVERYTHING), FORMER_HOST)])
        command, suffix = clang("i686-linux-gnu", "c++", "c++17", STRICT, "-DBMPPLUG_NO_DEPRECATED")
        errors = run(command, FORMER_HOST, suffix).stderr
        for former in FORMER_NAMES:
            with self.subTest(former):
                self.assertIn("undeclared identifier '%s'" % former, errors)

    def test_helpers_bear_the_prefix_and_need_no_runtime_library(self):
        """Every static inline function of the headers is a helper named Bmp...; compiled
        freestanding for the MSVC target at each optimisation level, they reference no symbol
        they do not define: no 64-bit division helper (__alldiv, __aulldiv), no memset or
        memcpy."""
        helpers = []
        for header in HEADERS:
            with open(os.path.join(INCLUDE, header)) as text:
                helpers += re.findall(r"^static inline [^(]*?\b(\w+)\(", text.read(), re.MULTILINE)
        self.assertIn("BmpPelsPerMeterFromDpi", helpers)
        self.assertEqual([name for name in helpers if not name.startswith("Bmp")], [])
        source = '#include "bmpplug.h"\nvoid *const kHelpers[] = {%s};\n' % ", ".join("(void *)%s" % h for h in helpers)
        with tempfile.TemporaryDirectory() as work:
            for level in ("-O0", "-O1", "-O2", "-Os"):
                with self.subTest(level):
                    compiled = os.path.join(work, "helpers.obj")
                    subprocess.run(["clang", "--target=i686-pc-windows-msvc", "-ffreestanding", level, "-I", INCLUDE,
                                    "-x", "c", "-std=c11", "-c", "-", "-o", compiled], input=source, text=True,
                                   check=True, capture_output=True, timeout=60)
                    undefined = subprocess.run(["llvm-nm", "--undefined-only", compiled], check=True,
                                               capture_output=True, text=True, timeout=60).stdout.split()
                    self.assertEqual([name for name in undefined if name != "U"], [])

    def test_other_targets_get_one_clear_error(self):
        for header, interface in HEADERS.items():
            for target in TARGETS_OTHER:
                with self.subTest(header, target=target):
                    command, suffix = clang(target, "c", "c11", STRICT)
                    errors = [line for line in run(command, '#include "%s"\nint hostCode;\n' % header, suffix).stderr.splitlines()
                              if "error:" in line]
                    self.assertEqual(len(errors), 1, errors)
                    self.assertIn(interface + " is defined for 32-bit x86 only", errors[0])


if __name__ == "__main__":
    unittest.main(verbosity=2)
