#!/usr/bin/env bash
# Builds everything the tests need and runs them, one CMake workflow a build tree (configure,
# build, test; CMakePresets.json): the Windows DLL with its tests under Wine, whose answers the
# Linux trees compare their own with, so first; the sanitized Linux build; the fuzz targets (a
# short fixed run each); the default Linux i386 build. Ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

for workflow in mingw asan fuzz default; do
  cmake --workflow --preset "$workflow"
done
