"""The public headers on their own, as a host's compiler meets them: C and C++ for every 32-bit
x86 target, free of warnings; on any other target (64-bit Windows above all) the header's own
"32-bit x86 only" error, alone."""

import os
import subprocess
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
