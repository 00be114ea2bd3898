#!/usr/bin/env bash
# Line coverage of src/ by the checked-in fuzz corpora and regressions: builds the three fuzz
# targets with clang's source-based coverage (no sanitizers) into build/coverage, replays each
# corpus once, and prints llvm-cov's summary per file of src/.
#
# Usage: bash fuzz/coverage.sh [--lines]   (--lines also lists every uncovered line of
# src/read and src/write). The merged profile stays in build/coverage/fuzz.profdata for
# llvm-cov show.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/coverage
flags="-m32 -fprofile-instr-generate -fcoverage-mapping"

cmake --preset fuzz -B "$build" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build" -j 6 --target reader_fuzzer writer_fuzzer rle_fuzzer >/dev/null

profiles=$build/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
objects=()
for target in reader writer rle; do
  inputs=(fuzz/corpus/$target)
  [[ -d fuzz/regressions/$target ]] && inputs+=(fuzz/regressions/$target)
  LLVM_PROFILE_FILE=$profiles/$target.profraw "$build/bin/${target}_fuzzer" -runs=0 "${inputs[@]}" \
    >"$profiles/$target.log" 2>&1 || { tail -20 "$profiles/$target.log" >&2; exit 1; }
  objects+=(-object "$build/bin/${target}_fuzzer")
done
llvm-profdata merge -sparse "$profiles"/*.profraw -o "$build/fuzz.profdata"

# The first object is given without -object, as llvm-cov expects. Each target has its own
# LLVMFuzzerTestOneInput, which llvm-cov reports as functions with mismatched data; src/ is not
# concerned.
llvm-cov report "${objects[@]:1}" -instr-profile="$build/fuzz.profdata" "$root/src"

if [[ ${1:-} == --lines ]]; then
  llvm-cov show "${objects[@]:1}" -instr-profile="$build/fuzz.profdata" -show-line-counts \
    "$root/src/read" "$root/src/write" | awk -F'|' '
      /^\/.*:$/ { file = $0; sub(/:$/, "", file); sub(/.*\/src\//, "src/", file); next }
      { line = $1; count = $2; gsub(/ /, "", line); gsub(/ /, "", count) }
      count == "0" { text = $0; sub(/^[^|]*\|[^|]*\|/, "", text); print file ":" line ":" text }'
fi
