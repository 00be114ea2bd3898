"""The public headers on their own, as a host's compiler meets them: C and C++ for every 32-bit
x86 target, free of warnings; on any other target (64-bit Windows above all) the header's own
"32-bit x86 only" error, alone. The helpers of bmpplug.h need nothing from a C runtime: a
host built without one (MSVC-style, freestanding) links them with no library at all."""

import os
import re
import subprocess
import tempfile
import unittest

INCLUDE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "include")
HEADERS = {"bmpplug.h": "the plug-in interface", "kroPltfm.h": "the platform library interface"}
TARGETS_32 = ("i686-pc-windows-msvc", "i686-w64-windows-gnu", "i686-linux-gnu")
TARGETS_OTHER = ("x86_64-pc-windows-msvc", "x86_64-w64-windows-gnu", "x86_64-linux-gnu", "aarch64-linux-gnu")


def compile_header(header, target, language):
    """A host's source that includes the header first."""
    command = ["clang", "--target=" + target, "-ffreestanding", "-fsyntax-only", "-Wall", "-Wextra", "-pedantic", "-Werror",
               "-I", INCLUDE, "-x", language, "-std=" + ("c11" if language == "c" else "c++17"), "-"]
    return subprocess.run(command, input='#include "%s"\nint hostCode;\n' % header, capture_output=True, text=True, timeout=60)


class HeadersTest(unittest.TestCase):
    def test_every_32_bit_x86_target_compiles_them(self):
        for header in HEADERS:
            for target in TARGETS_32:
                for language in ("c", "c++"):
                    with self.subTest(header, target=target, language=language):
                        result = compile_header(header, target, language)
                        self.assertEqual(result.returncode, 0, result.stderr)

    def test_helpers_need_no_runtime_library(self):
        """Every static inline function of bmpplug.h, compiled freestanding for the MSVC target at
        each optimisation level, references no symbol it does not define: no 64-bit division
        helper (__alldiv, __aulldiv), no memset or memcpy."""
        with open(os.path.join(INCLUDE, "bmpplug.h")) as header:
            helpers = re.findall(r"^static inline [^(]*?\b(\w+)\(", header.read(), re.MULTILINE)
        self.assertIn("BmpPelsPerMeterFromDpi", helpers)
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
                    errors = [line for line in compile_header(header, target, "c").stderr.splitlines()
                              if "error:" in line]
                    self.assertEqual(len(errors), 1, errors)
                    self.assertIn(interface + " is defined for 32-bit x86 only", errors[0])


if __name__ == "__main__":
    unittest.main(verbosity=2)
