#!/usr/bin/env bash
# Grows the checked-in fuzz corpora (fuzz/corpus/<target>) from every bitmap the tests build:
# the unit tests' fixtures and the files they have the module write, the Wine check's layouts,
# and the interop tests' Pillow and ImageMagick files and raw host images. The files become
# inputs of the three targets (fuzz/seeds_from_files.py), and libFuzzer's -merge=1 adds to each
# corpus only the inputs that reach something new, smallest first. Further directories given as
# arguments (a campaign's corpora, say, as <dir>/<target>) are merged the same way.
#
# Usage: bash fuzz/seed_corpus.sh [CAMPAIGN_DIR...]
# Needs the default and fuzz presets built (cmake --build --preset default / fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bin=$root/build/default/bin
fuzz_bin=$root/build/fuzz/bin
for program in "$bin/unit_tests" "$bin/dll_check" "$bin/interop_driver" "$bin/bmphost" "$fuzz_bin/reader_fuzzer"; do
  [[ -x $program ]] || { echo "missing $program: build the default and fuzz presets" >&2; exit 1; }
done

work=$(mktemp -d -t bmpplug-seeds-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/files/streams" "$work/files/wine" "$work/files/interop"

BMPPLUG_SAVE_STREAMS=$work/files/streams "$bin/unit_tests" >/dev/null
"$bin/dll_check" "$work/files/wine" >/dev/null

# The interop suites' scratch directories are kept for the harvest instead of removed.
(cd tests/interop &&
  TMPDIR=$work/files/interop INTEROP_DRIVER=$bin/interop_driver INTEROP_PLUGIN=$bin/libbmpplug.so \
  INTEROP_BMPHOST=$bin/bmphost \
  INTEROP_CONVERT=/usr/bin/convert PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c '
import sys, tempfile, unittest
tempfile.TemporaryDirectory.cleanup = lambda self: None
tempfile.TemporaryDirectory._cleanup = classmethod(lambda cls, *args, **kwargs: None)
suite = unittest.defaultTestLoader.loadTestsFromNames(["test_read_peers", "test_write_roundtrip"])
sys.exit(not unittest.TextTestRunner(stream=open("/dev/null", "w")).run(suite).wasSuccessful())
')

for source in streams wine interop; do
  echo "$source: $(find "$work/files/$source" -type f | wc -l) files"
done
/usr/bin/python3 fuzz/seeds_from_files.py "$work/files" "$work/seeds"
for target in reader writer rle; do
  echo "$target: $(ls "$work/seeds/$target" | wc -l) inputs made"
done

for target in reader writer rle; do
  extra=()
  for campaign in "$@"; do
    [[ -d $campaign/$target ]] && extra+=("$campaign/$target")
  done
  before=$(ls fuzz/corpus/$target | wc -l)
  "$fuzz_bin/${target}_fuzzer" -merge=1 -timeout=10 -rss_limit_mb=2048 \
    fuzz/corpus/$target "$work/seeds/$target" "${extra[@]}" >"$work/merge-$target.log" 2>&1 ||
    { tail -20 "$work/merge-$target.log" >&2; exit 1; }
  echo "$target: $before -> $(ls fuzz/corpus/$target | wc -l) inputs, $(du -sh fuzz/corpus/$target | cut -f1)"
done
