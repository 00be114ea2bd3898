"""bmpplug.dll links no C runtime and calls none (its import table names kroPltfm.dll alone, which
dll_exports checks):

- its link map shows no constructor, destructor or thread-local data, which nothing would set up
  without a C runtime's start-up, and no library member but the import library's and those of
  libgcc that THIRD-PARTY-NOTICES names;
- under Wine's relay trace, which logs every call into Wine's own DLLs with its return address,
  no call returns into the plug-in's image while dll_check drives every path through it (a C
  runtime's start-up, and anything found by GetProcAddress, would show there). The stand-in
  kroPltfm.dll is a native DLL, which the relay trace does not follow.

    check_runtime.py EMULATOR DLL_CHECK_EXE LINK_MAP

EMULATOR is the command that runs a Windows program (Wine), as words of a shell command line.
"""

import os
import re
import shlex
import struct
import subprocess
import sys
import tempfile

MEMBER = re.compile(r"^(\S.*)\(([^)]+)\)$")
SET_UP_SECTION = re.compile(r"^ (\.ctors|\.dtors|\.init_array|\.fini_array|\.tls\S*|\.CRT\$\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(.*)$")
LIBRARIES = ("libgcc.a", "libkroPltfm.dll.a")
NOTICES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "THIRD-PARTY-NOTICES")

LOADED = re.compile(r'Loaded L"([^"]*)" at ([0-9A-Fa-f]{8}): native')
CALL = re.compile(r"^[0-9a-f]+:Call ([\w.]+)\(.*\) ret=([0-9a-f]{8})$")


def map_problems(path):
    """What the link map shows that a DLL without a C runtime must not hold."""
    problems, in_members = [], False
    with open(NOTICES) as notices:
        noticed = notices.read()
    with open(path) as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith("Archive member included"):
                in_members = True
            elif line.startswith(("Discarded input sections", "Memory Configuration")):
                in_members = False
            elif in_members and MEMBER.match(line):
                archive, member = MEMBER.match(line).groups()
                if os.path.basename(archive) not in LIBRARIES:
                    problems.append("links %s(%s)" % (os.path.basename(archive), member))
                elif os.path.basename(archive) == "libgcc.a" and member not in noticed:
                    problems.append("links libgcc.a(%s), which THIRD-PARTY-NOTICES does not name" % member)
            elif SET_UP_SECTION.match(line) and int(SET_UP_SECTION.match(line).group(2), 16) != 0:
                section, _size, origin = SET_UP_SECTION.match(line).groups()
                problems.append("%s brings %s" % (origin, section))
    return problems


def image_size(path):
    with open(path, "rb") as f:
        data = f.read(4096)
    header = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<I", data, header + 24 + 56)[0]  # OptionalHeader.SizeOfImage


def relay_problems(emulator, check):
    """The system functions the plug-in called while dll_check ran under the relay trace."""
    size = image_size(os.path.join(os.path.dirname(check), "bmpplug.dll"))
    environment = dict(os.environ, WINEDEBUG="+relay,+loaddll")
    with tempfile.TemporaryDirectory(prefix="bmpplug-relay-") as out:
        process = subprocess.Popen([*shlex.split(emulator), check, out], env=environment,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   text=True, errors="replace")
        base, calls, stray = None, 0, {}
        for line in process.stderr:
            loaded = LOADED.search(line)
            if loaded and loaded.group(1).lower().endswith("\\bmpplug.dll"):
                base = int(loaded.group(2), 16)
            call = CALL.match(line.rstrip("\n"))
            if call:
                calls += 1
                if base is not None and base <= int(call.group(2), 16) < base + size:
                    stray[call.group(1)] = stray.get(call.group(1), 0) + 1
        result = process.wait(timeout=600)
    if result != 0:
        return ["%s failed: %d" % (check, result)]
    if base is None or calls == 0:
        return ["the relay trace shows no bmpplug.dll loaded, or no call at all"]
    return ["calls %s x%d" % item for item in sorted(stray.items())]


def main(emulator, check, link_map):
    problems = map_problems(link_map) + relay_problems(emulator, check)
    if problems:
        sys.exit("bmpplug.dll:\n" + "\n".join(problems))
    print("no C runtime linked in, no system call made")


if __name__ == "__main__":
    main(*sys.argv[1:])
