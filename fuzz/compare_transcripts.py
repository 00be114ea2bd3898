#!/usr/bin/env python3
"""Names the inputs whose answers differ between two transcript files.

A transcript file holds one line per input run, "KEY VALUE...": the fuzz harnesses write the
FNV-1a hash of the input and the size and hash of what the module handed over
(BMPPLUG_TRANSCRIPTS, fuzz/transcripts.h); the interop suite writes the host, the command and
the hash of the input file, then the driver's result line and the hash of its output
(BMPPLUG_INTEROP_TRANSCRIPTS). Record one before a change and one after, over the same inputs:

    BMPPLUG_TRANSCRIPTS=before.txt build/fuzz/fuzz/reader_fuzzer -runs=0 fuzz/corpus/reader fuzz/regressions/reader
    ... the change, rebuilt ...
    BMPPLUG_TRANSCRIPTS=after.txt build/fuzz/fuzz/reader_fuzzer -runs=0 fuzz/corpus/reader fuzz/regressions/reader
    fuzz/compare_transcripts.py before.txt after.txt fuzz/corpus/reader fuzz/regressions/reader

Keep one file per fuzz target (inputs of different targets may be alike). Given the folders (or
files) the inputs came from, each fuzz input is named by its file. Exits with 1 when any answer
differs.
"""
import collections
import os
import sys


def fnv1a64(data):
    value = 0xCBF29CE484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % value


def read_transcripts(path):
    answers = collections.defaultdict(list)
    with open(path) as lines:
        for line in lines:
            key, _, value = line.rstrip("\n").partition(" ")
            if key:
                answers[key].append(value)
    # A replay may run an input more than once (libFuzzer runs the empty input first).
    return {key: sorted(set(values)) for key, values in answers.items()}


def input_names(folders):
    names = {}
    for place in folders:
        paths = [os.path.join(place, entry) for entry in sorted(os.listdir(place))] if os.path.isdir(place) else [place]
        for path in paths:
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    names.setdefault(fnv1a64(f.read()), path)
    return names


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    before, after = read_transcripts(sys.argv[1]), read_transcripts(sys.argv[2])
    names = input_names(sys.argv[3:])
    changed = sorted(key for key in before.keys() & after.keys() if before[key] != after[key])
    for key in changed:
        print("changed %s: %s -> %s" % (names.get(key, key), "; ".join(before[key]), "; ".join(after[key])))
    for key in sorted(before.keys() - after.keys()):
        print("only before: %s" % names.get(key, key))
    for key in sorted(after.keys() - before.keys()):
        print("only after: %s" % names.get(key, key))
    print("%d inputs in both, %d changed, %d only before, %d only after"
          % (len(before.keys() & after.keys()), len(changed), len(before.keys() - after.keys()),
             len(after.keys() - before.keys())))
    sys.exit(1 if changed or before.keys() != after.keys() else 0)


if __name__ == "__main__":
    main()
