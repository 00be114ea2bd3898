"""Summarises one callgrind profile of bmpprofile (run with --branch-sim=yes): instructions and
mispredicted branches a unit (a pixel, or a whole small file) in all, and the instructions a unit
of the functions that spend the most (self counts) and of the hottest source lines.

usage: profile_report.py NAME CALLGRIND_FILE COUNT UNIT TOP"""

import re
import subprocess
import sys

COUNTED = re.compile(r"^\s*([\d,]+) \(\s*[\d.]+%\)\s+(.*)$")
UNCOUNTED = re.compile(r"^\s*\.\s")
LINE_MARK = re.compile(r"^-- line (\d+) -+$")
SOURCE_MARK = re.compile(r"^-- Auto-annotated source: (.*)$")


def short_function(text):
    """'src/read/x.cpp:(anonymous namespace)::Decode<...>(PlugStruct*, ...) [lib.so]' -> 'Decode<...>'"""
    text = re.sub(r" \[[^]]*\]$", "", text)
    text = text.split(":", 1)[1] if ":" in text.split("(")[0] else text
    text = text.replace("(anonymous namespace)::", "")
    return text.split("(")[0] if not text.startswith("(") else text


def parse(annotated):
    total, functions, lines = 0, [], []
    in_functions = False
    source, line_number = None, 0
    for raw in annotated.splitlines():
        if "PROGRAM TOTALS" in raw:
            total = int(raw.split()[0].replace(",", ""))
        elif raw.startswith("Ir") and "file:function" in raw:
            in_functions = True
        elif in_functions:
            match = COUNTED.match(raw)
            if match:
                functions.append((int(match.group(1).replace(",", "")), short_function(match.group(2))))
            elif raw.strip() == "":
                in_functions = False
        elif SOURCE_MARK.match(raw):
            source = SOURCE_MARK.match(raw).group(1).split("/")[-1]
        elif LINE_MARK.match(raw):
            line_number = int(LINE_MARK.match(raw).group(1))
        elif source and (COUNTED.match(raw) or UNCOUNTED.match(raw)):
            match = COUNTED.match(raw)
            if match and (match.group(2).startswith("=>") or match.group(2) == "events annotated"):
                continue  # the calls made from the line above, or the file's sum
            if match:
                lines.append((int(match.group(1).replace(",", "")), f"{source}:{line_number}", match.group(2).strip()))
            line_number += 1
    return total, functions, lines


def event_totals(data):
    """The file's own sums: {'Ir': ..., 'Bcm': ..., ...}."""
    names, values = [], []
    with open(data) as f:
        for line in f:
            if line.startswith("events:"):
                names = line.split()[1:]
            elif line.startswith(("summary:", "totals:")):
                values = [int(v) for v in line.split()[1:]]
    return dict(zip(names, values))


def main():
    name, data, units, unit, top = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
    annotated = subprocess.run(["callgrind_annotate", "--show=Ir", "--inclusive=no", "--auto=yes", data],
                               capture_output=True, text=True, check=True).stdout
    total, functions, lines = parse(annotated)
    events = event_totals(data)
    mispredicted = events.get("Bcm", 0) + events.get("Bim", 0)
    print(f"{name:<16} {total / units:7.2f} instructions, {mispredicted / units:5.3f} mispredicted branches a {unit}")
    for count, function in sorted(functions, reverse=True)[:top]:
        print(f"    {count / units:6.2f}  {function}")
    for count, where, code in sorted(lines, reverse=True)[:top]:
        print(f"    {count / units:6.2f}  {where:<20} {code[:90]}")


if __name__ == "__main__":
    main()
