#!/usr/bin/env bash
# Installs what building and testing the plug-in needs from Debian's packages, and unpacks
# Debian's libspng, libdeflate and lcms2 source packages into build/sources/, from which both
# builds of bmphost make the libraries (Debian ships them for Linux only).
# Idempotent, and quick when everything is there. As root it installs; otherwise it prints the
# commands to run.
#
#   bash scripts/setup.sh [--bench]
#
# --bench adds the peers only the benchmark times (OpenCV, SDL2, gdk-pixbuf); the tests need none.
set -euo pipefail
cd "$(dirname "$0")/.."

# libwine-dev:i386 gives Wine's Windows headers and import libraries, with which the bundle test
# builds the examples MSVC-style (clang and lld-link) without Microsoft's SDK; clang-format-14 is
# the formatter whose output the format test holds the sources to; libclang-rt-dev gives clang's
# fuzzer and sanitizer runtimes, which clang itself only recommends.
packages=(
  cmake ninja-build g++-multilib googletest dpkg-dev
  g++-mingw-w64-i686 wine wine32:i386
  clang libclang-rt-dev clang-format-14 lld llvm pkgconf libwine-dev:i386 libstb-dev zlib1g-dev:i386 libz-mingw-w64-dev python3-pil
  python3-matplotlib imagemagick valgrind libc6-dbg:i386
)
if [ "${1:-}" = --bench ]; then
  packages+=(python3-opencv libsdl2-2.0-0 python3-gi gir1.2-gdkpixbuf-2.0)
fi
# Source package -> a file its unpacked tree holds.
declare -A sources=([libspng]=spng/spng.c [libdeflate]=lib/deflate_compress.c [lcms2]=src/cmsio0.c)
# apt-get source checks the files against Debian's signed source index, dpkg-source the
# tarballs against the .dsc's checksums.
source_list=/etc/apt/sources.list.d/bmpplug-sources.sources

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$pkg")
done
missing_sources=()
for name in "${!sources[@]}"; do
  [ -f "build/sources/$name/${sources[$name]}" ] || missing_sources+=("$name")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_sources[@]} -eq 0 ] && exit 0

needs_i386=0
for pkg in "${missing[@]}"; do
  case "$pkg" in *:i386) needs_i386=1 ;; esac
done
has_source_list=0
grep -rqs '^Types: *deb-src' /etc/apt/sources.list.d/ && has_source_list=1
grep -qs '^deb-src ' /etc/apt/sources.list && has_source_list=1

if [ "$(id -u)" -ne 0 ]; then
  if [ ${#missing[@]} -ne 0 ] || [ $has_source_list -eq 0 ]; then
    [ ${#missing[@]} -eq 0 ] || echo "Missing packages: ${missing[*]}" >&2
    [ $has_source_list -eq 0 ] && echo "Missing: a deb-src entry for Debian's source packages" >&2
    echo "Run this script once as root; it installs them and adds the entry." >&2
    exit 1
  fi
else
  if [ $needs_i386 -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  if [ ${#missing_sources[@]} -ne 0 ] && [ $has_source_list -eq 0 ]; then
    . /etc/os-release
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$VERSION_CODENAME" >"$source_list"
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  [ ${#missing[@]} -eq 0 ] || apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

for name in "${missing_sources[@]}"; do
  download=$(mktemp -d)
  chmod 755 "$download" # apt fetches as its own user
  (cd "$download" && apt-get source --download-only -q "$name")
  rm -rf "build/sources/$name"
  mkdir -p build/sources
  dpkg-source -x "$download/${name}"_*.dsc "build/sources/$name"
  rm -rf "$download"
done
