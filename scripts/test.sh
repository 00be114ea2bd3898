#!/usr/bin/env bash
# Builds everything the tests need and runs them: the Windows DLL (run under Wine by the tests),
# the sanitized Linux build, the fuzz targets (a short fixed run each), and the default Linux
# i386 build. Ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

cmake --preset mingw
cmake --build --preset mingw

cmake --preset asan
cmake --build --preset asan
ctest --preset asan

cmake --preset fuzz
cmake --build --preset fuzz
ctest --preset fuzz

cmake --preset default
cmake --build --preset default
ctest --preset default
