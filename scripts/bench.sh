#!/usr/bin/env bash
# The speed benchmark against the peers: builds the i386 Release benchmark, measures the
# plug-in, stb_image, Pillow, ImageMagick, OpenCV, SDL2, gdk-pixbuf (all in-process, in
# persistent workers) and the memcpy bound on every read and write layout, and on whole 64 x 64
# files, in interleaved rounds, measures the plug-in's memory against image height, prints one
# table and draws it as a chart (<build>/results.png).
#
#   bash scripts/bench.sh [--ours-only] [PATTERN]
#
# PATTERN keeps the layouts whose "read/<layout>" or "write/<layout>" contains it (read/rle,
# write/16bit). --ours-only skips the peers. BENCH_BASELINE=<an earlier results.tsv> adds our
# figures from then, the speed-up and the ratios to the bound and the peers then; every run keeps its figures in
# <build>/results-<commit>.tsv for that. BENCH_BUILD_DIR chooses the build directory
# (default build/bench), BENCH_WIDTH the images' width (default 4000; an odd width gives every
# row padding), BENCH_HEIGHT their height (default 3000), BENCH_WIDE the width of the rows the
# same pixels are also read and written in by the plug-in, for the cost of very wide rows
# (default 1000000; 0 for none), BENCH_FRESH_PAGES=1 glibc's own heap thresholds in the workers
# (a fresh block of new pages for every large allocation, as in a host), BENCH_ROUNDS the rounds (default 7) and BENCH_REPETITIONS the runs of a tool on
# a case in each round, of which the best counts (default 3). bench/profile.sh gives instruction counts of the same paths.
set -euo pipefail
cd "$(dirname "$0")/.."

ours_only=()
pattern=""
for arg in "$@"; do
  case "$arg" in
    --ours-only) ours_only=(--ours-only) ;;
    *) pattern="$arg" ;;
  esac
done

bash scripts/setup.sh --bench

build=${BENCH_BUILD_DIR:-build/bench}
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target bmpbench bmpmemory >/dev/null

work="$build/bench-work"
rm -rf "$work"
mkdir -p "$work"
python=/usr/bin/python3 # Debian's, with Pillow; the first python3 on PATH may have none

workers=("$build/bin/bmpbench" "$work" "${ours_only[@]}" --width "${BENCH_WIDTH:-4000}" --height "${BENCH_HEIGHT:-3000}"
  --wide "${BENCH_WIDE:-1000000}" "$pattern")
tools="the plug-in and the memcpy bound"
if [ ${#ours_only[@]} -eq 0 ]; then
  for peer in pillow magick opencv sdl pixbuf; do
    workers+=(-- "$python" "bench/${peer}_peer.py" "$work")
  done
  tools="the plug-in, stb_image, Pillow, ImageMagick, OpenCV, SDL2, gdk-pixbuf and the memcpy bound"
fi
echo "Measuring $tools, interleaved ..." >&2
"$python" bench/interleave.py "$work" "${BENCH_ROUNDS:-7}" "${BENCH_REPETITIONS:-3}" "${workers[@]}"
echo "Measuring memory against image height ..." >&2
for height in 800 3200 12800; do
  "$build/bin/bmpmemory" "$height" "$pattern"
done >"$work/memory.tsv"

commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
git diff --quiet HEAD -- src include platform 2>/dev/null || commit="$commit-modified"
cp "$work/results.tsv" "$build/results-$commit.tsv"

echo >&2
"$python" bench/table.py "$work" ${BENCH_BASELINE:+"$BENCH_BASELINE"} | tee "$work/table.txt"
"$python" bench/chart.py "$work" "$build/results.png"
echo "Chart: $build/results.png" >&2
