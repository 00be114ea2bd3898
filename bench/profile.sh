#!/usr/bin/env bash
# Instruction counts of the plug-in's read and write paths under callgrind, one layout at a
# time, on a 1000 x 752 image of the benchmark's kind, driven as the benchmark's host drives it
# (and on 100 whole 64 x 64 files for the small-file layouts, a file at a time):
# instructions and mispredicted branches (callgrind's branch simulation) a pixel (or a file), and the
# functions and source lines the instructions are spent in (self counts). Only the plug-in's
# calls are collected (the host stream's copies inside them included), not the making of the
# image nor the host's filling of its strip. The counts do not depend on the machine's load:
# compare them before and after a change.
#
#   bash bench/profile.sh [PATTERN] [TOP]
#
# PATTERN keeps the layouts whose "read/<layout>" or "write/<layout>" contains it; TOP is the
# number of functions and of source lines listed per layout (default 4). The callgrind files
# stay in <build>/profile for callgrind_annotate --auto=yes. BENCH_PROFILE_BUILD_DIR chooses the
# build directory (default build/bench-profile).
set -euo pipefail
cd "$(dirname "$0")/.."

pattern=${1:-}
top=${2:-4}
build=${BENCH_PROFILE_BUILD_DIR:-build/bench-profile}

# The bench preset's Release build, with debug information for callgrind_annotate.
cmake --preset bench -B "$build" -DCMAKE_C_FLAGS="-m32 -g" -DCMAKE_CXX_FLAGS="-m32 -g" >/dev/null
cmake --build "$build" --target bmpprofile >/dev/null
out="$build/profile"
mkdir -p "$out"

"$build/bin/bmpprofile" --list | while read -r direction layout; do
  [[ "$direction/$layout" == *"$pattern"* ]] || continue
  data="$out/$direction-$layout.callgrind"
  per=$(valgrind --tool=callgrind --branch-sim=yes --collect-atstart=no --callgrind-out-file="$data" \
          "$build/bin/bmpprofile" "$direction" "$layout" 2>/dev/null | awk '$1 == "per" { print $2, $3 }')
  /usr/bin/python3 bench/profile_report.py "$direction $layout" "$data" $per "$top"
done
