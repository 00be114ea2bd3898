#!/usr/bin/env bash
# Installs what building and testing the plug-in needs from Debian's packages. Idempotent, and
# quick when everything is there. As root it installs; otherwise it prints the command to run.
#
#   bash scripts/setup.sh [--bench]
#
# --bench adds the peers only the benchmark times (OpenCV, SDL2, gdk-pixbuf); the tests need none.
set -euo pipefail

packages=(
  cmake ninja-build g++-multilib googletest
  g++-mingw-w64-i686 wine wine32:i386
  clang lld llvm libstb-dev zlib1g-dev:i386 libz-mingw-w64-dev python3-pil python3-matplotlib imagemagick
  valgrind libc6-dbg:i386
)
if [ "${1:-}" = --bench ]; then
  packages+=(python3-opencv libsdl2-2.0-0 python3-gi gir1.2-gdkpixbuf-2.0)
fi

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

needs_i386=0
for pkg in "${missing[@]}"; do
  case "$pkg" in *:i386) needs_i386=1 ;; esac
done

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them as root with:" >&2
  [ $needs_i386 -eq 1 ] && echo "  dpkg --add-architecture i386" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

if [ $needs_i386 -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
