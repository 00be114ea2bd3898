"""ImageMagick as a peer (/usr/bin/convert), timed as a whole process with its start-up taken
off: RLE8 and RLE4 reading, net of the same command on a 16 x 16 file of the layout; RLE8
writing, net of reading the same source to null:.

usage: magick_peer.py WORKDIR    (the files and manifest bmpbench left there)"""

import statistics
import subprocess
import sys
import time

from PIL import Image

from peer_timing import figures, print_note, print_speed, progress, read_manifest, same_colours, timed_runs

CONVERT = "/usr/bin/convert"  # the real one: /usr/local/bin/convert is a wrapper
MAGICK_READS = ("rle8", "rle4")
MAGICK_WRITES = ("rle8",)


def seconds_of(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def net_figures(megapixels, command, baseline_command):
    """MP/s of command with the median time of baseline_command subtracted from every run."""
    baseline = statistics.median(timed_runs(lambda: seconds_of(baseline_command)))
    seconds = timed_runs(lambda: seconds_of(command))
    return figures(megapixels, [max(s - baseline, 1e-6) for s in seconds]), baseline


def measure_read(work_dir, layout, width, height, mask):
    path = f"{work_dir}/read-{layout}.bmp"
    with open(f"{work_dir}/read-{layout}.rgb", "rb") as f:
        expected = f.read()
    decoded = subprocess.run([CONVERT, path, "-depth", "8", "rgb:-"], capture_output=True).stdout
    status = "ok" if same_colours(decoded, expected, mask) else "wrong"
    figures, baseline = net_figures(width * height / 1e6, [CONVERT, path, "null:"],
                                    [CONVERT, f"{work_dir}/read-{layout}-tiny.bmp", "null:"])
    print_note("read", layout, f"ImageMagick start-up {baseline * 1000:.0f} ms taken off")
    print_speed("read", layout, "ImageMagick", status, figures)


def measure_write(work_dir, layout, width, height):
    source = f"{work_dir}/write-{layout}.src.bmp"
    out = f"{work_dir}/magick-{layout}.bmp"
    command = [CONVERT, source, "-compress", "RLE", f"BMP3:{out}"]
    seconds_of(command)
    with open(out, "rb") as f:
        written = f.read()
    is_rle8 = written[28] == 8 and written[30] == 1
    same = Image.open(out).convert("RGB").tobytes() == Image.open(source).convert("RGB").tobytes()
    figures, baseline = net_figures(width * height / 1e6, command, [CONVERT, source, "null:"])
    print_note("write", layout, f"ImageMagick start-up and reading its source, {baseline * 1000:.0f} ms, taken off")
    print_speed("write", layout, "ImageMagick", "ok" if is_rle8 and same else "wrong", figures)


def main():
    work_dir = sys.argv[1]
    reads, writes = read_manifest(work_dir)
    for layout, width, height, mask in reads:
        if layout in MAGICK_READS:
            progress(f"  ImageMagick read {layout}")
            measure_read(work_dir, layout, width, height, mask)
    for layout, width, height in writes:
        if layout in MAGICK_WRITES:
            progress(f"  ImageMagick write {layout}")
            measure_write(work_dir, layout, width, height)


if __name__ == "__main__":
    main()
