"""What the Windows build's programs answered, kept for the Linux builds to match. Each build tree
runs only its own programs: the Windows tree's suites run theirs under Wine and record, for each
comparison, its inputs, its commands and the answers (exit code, standard output and error, the
files made) in a folder of the tree (BMPPLUG_ANSWERS); a Linux tree's suites run the same
commands with their own programs over the same inputs and compare their answers with those, from
the Windows tree's folder (BMPPLUG_WINDOWS_ANSWERS). The Windows tree's test run comes first
(scripts/test.sh runs it first).

BMPPLUG_EMULATOR is the command that runs a Windows program (Wine), as words of a shell command
line; CTest sets all three."""

import hashlib
import json
import os
import shlex
import shutil
import tempfile
from collections import namedtuple

HINT = ("run the Windows tree's tests first (cmake --workflow --preset mingw), or set BMPPLUG_WINDOWS_BUILD "
        "to a Windows build tree whose tests have run")


def emulator():
    """The words that start a Windows program, to put before its path."""
    return shlex.split(os.environ["BMPPLUG_EMULATOR"])


def comparing():
    """True in a Linux tree that has the Windows tree's answers to match."""
    return bool(os.environ.get("BMPPLUG_WINDOWS_ANSWERS"))


def fresh_folder(name):
    """The Windows tree's folder for the answers of comparison `name`, emptied."""
    folder = os.path.join(os.environ["BMPPLUG_ANSWERS"], name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def recorded_folder(name):
    """The folder in which the Windows tree left the answers of comparison `name`."""
    folder = os.path.join(os.environ["BMPPLUG_WINDOWS_ANSWERS"], name)
    if not os.path.isfile(os.path.join(folder, "answers.json")):
        raise AssertionError("the Windows tree left no answers in %s: %s" % (folder, HINT))
    return folder


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def folder_digests(folder):
    """Every file below `folder` by its path relative to it, as the SHA-256 of its bytes."""
    return {os.path.relpath(os.path.join(root, name), folder): file_digest(os.path.join(root, name))
            for root, _dirs, files in os.walk(folder) for name in files}


# One command of a comparison: its arguments on Linux and on Windows (where they differ as a
# Linux shell would expand them), its standard input, what it answered on Windows, and which of
# the answers the Linux run must give alike ("returncode", "stdout", "stderr").
Run = namedtuple("Run", "linux windows stdin returncode stdout stderr compared")


class Recording:
    """The Windows side of comparison `name`: the inputs, the folder as the commands find it,
    copied when the recording starts; each run as it is made; then the files the commands left,
    when the comparison holds them."""

    def __init__(self, name, folder):
        self.folder = fresh_folder(name)
        self.runs = []
        shutil.copytree(folder, os.path.join(self.folder, "inputs"), symlinks=True)

    def add(self, linux, windows, result, stdin=b"", compared=("returncode", "stdout", "stderr"), stderr=None):
        """`result` is the Windows run's CompletedProcess; `stderr` its standard error as compared,
        when not the bytes as they came."""
        number = len(self.runs)
        for kind, data in (("stdin", stdin), ("stdout", result.stdout),
                           ("stderr", result.stderr if stderr is None else stderr.encode())):
            with open(os.path.join(self.folder, "%d.%s" % (number, kind)), "wb") as f:
                f.write(data)
        self.runs.append({"linux": list(linux), "windows": list(windows), "returncode": result.returncode,
                          "compared": list(compared)})

    def finish(self, folder=None):
        """Writes the record; with `folder`, the files below it after the runs belong to it."""
        record = {"runs": self.runs, "files": None if folder is None else folder_digests(folder)}
        with open(os.path.join(self.folder, "answers.json"), "w") as f:
            json.dump(record, f, indent=1)


class Recorded:
    """The Linux side of comparison `name`: the Windows tree's inputs, runs and files."""

    def __init__(self, name):
        self.folder = recorded_folder(name)
        with open(os.path.join(self.folder, "answers.json")) as f:
            record = json.load(f)
        self.files = record["files"]
        self.runs = []
        for number, run in enumerate(record["runs"]):
            data = {}
            for kind in ("stdin", "stdout", "stderr"):
                with open(os.path.join(self.folder, "%d.%s" % (number, kind)), "rb") as f:
                    data[kind] = f.read()
            self.runs.append(Run(run["linux"], run["windows"], data["stdin"], run["returncode"], data["stdout"],
                                 data["stderr"].decode(), run["compared"]))

    def copy_of_inputs(self, add_cleanup):
        """A fresh folder holding a copy of the inputs, removed by the cleanup `add_cleanup`
        registers (a test's addCleanup)."""
        parent = tempfile.mkdtemp(prefix="bmpplug-linux-")
        add_cleanup(shutil.rmtree, parent)
        folder = os.path.join(parent, "inputs")
        shutil.copytree(os.path.join(self.folder, "inputs"), folder, symlinks=True)
        return folder
