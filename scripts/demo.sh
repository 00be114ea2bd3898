#!/usr/bin/env bash
# The main job: builds what is missing, makes two sample images here (nothing is fetched),
# converts them with bmphost to several bitmap layouts and back to PNG, and leaves
# build/demo/sample.png and build/demo/poster.png to look at.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default
cmake --build --preset default

bmphost=build/default/bin/bmphost
demo=build/demo
rm -rf "$demo"
mkdir -p "$demo/png"

# sample.ppm: a colour wheel of many colours over a grey ramp, with a ring and a checker band;
# poster.ppm: the same picture in ten flat colours, for the indexed and run-length layouts.
/usr/bin/python3 - "$demo" <<'PY'
import colorsys, math, sys

folder = sys.argv[1]
width, height = 320, 200

def sample(x, y):
    if y >= height - 16:
        return (230, 230, 230) if (x // 8 + y // 8) % 2 else (30, 30, 30)
    dx, dy = x - width / 2, y - (height - 16) / 2
    radius = math.hypot(dx, dy)
    if radius > 88:
        level = round(255 * y / (height - 17))
        return (level, level, level)
    if 60 < radius < 66:
        return (255, 255, 255)
    hue = (math.atan2(dy, dx) / (2 * math.pi)) % 1.0
    return tuple(round(255 * c) for c in colorsys.hsv_to_rgb(hue, min(1.0, radius / 60), 1.0))

def poster(pixel):
    if pixel[0] == pixel[1] == pixel[2]:
        return (pixel[0] // 64 * 85,) * 3
    return tuple(0 if c < 128 else 255 for c in pixel)

def write_ppm(name, pixels):
    with open(f"{folder}/{name}", "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(bytes(c for p in pixels for c in p))

pixels = [sample(x, y) for y in range(height) for x in range(width)]
write_ppm("sample.ppm", pixels)
write_ppm("poster.ppm", [poster(p) for p in pixels])
PY

"$bmphost" encode "$demo/sample.ppm" "$demo/sample-24.bmp"
"$bmphost" encode "$demo/sample.ppm" "$demo/sample-565.bmp" --layout 565
"$bmphost" encode "$demo/sample.ppm" "$demo/sample-32-top-down.bmp" --depth 32 --top-down --dpi 300
"$bmphost" encode "$demo/poster.ppm" "$demo/poster-rle4.bmp" --depth 4 --rle
"$bmphost" encode "$demo/poster.ppm" "$demo/poster-rle8.bmp" --depth 8 --rle
"$bmphost" info "$demo"/*.bmp
"$bmphost" decode -o "$demo/png" "$demo"/*.bmp
"$bmphost" decode "$demo/sample-24.bmp" "$demo/sample.png"
"$bmphost" decode "$demo/poster-rle4.bmp" "$demo/poster.png"

echo
echo "Look at $demo/sample.png and $demo/poster.png (decoded from bitmaps bmphost wrote);"
echo "every layout decoded back to PNG is in $demo/png/."
