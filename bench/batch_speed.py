"""bmphost's batch speed against ImageMagick's mogrify on the same files, in one run: 200 files of
640 x 480, decoded (bitmap to PNG) and encoded (PNG to bitmap), bmphost with -j N and mogrify
limited to N threads, N the processors this process may use. Each figure is the median of a few
runs. Usage: python3 bench/batch_speed.py [BMPHOST] [--files N] [--runs N]"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

from PIL import Image, ImageChops

MOGRIFY = "/usr/bin/mogrify"


def make_inputs(folder, count):
    """Photo-like pictures: smooth gradients under a little noise, each one shifted."""
    base = Image.merge("RGB", [Image.linear_gradient("L").resize((640, 480)),
                               Image.radial_gradient("L").resize((640, 480)),
                               Image.linear_gradient("L").rotate(90).resize((640, 480))])
    noise = Image.effect_noise((640, 480), 12).convert("RGB")
    pictures = os.path.join(folder, "png")
    bitmaps = os.path.join(folder, "bmp")
    os.makedirs(pictures)
    os.makedirs(bitmaps)
    for i in range(count):
        image = ImageChops.add(ImageChops.offset(base, i * 7, i * 3), noise, scale=1.0, offset=-100)
        image.save(os.path.join(pictures, "p%03d.png" % i))
        image.save(os.path.join(bitmaps, "p%03d.bmp" % i))
    return pictures, bitmaps


def timed(command, output):
    shutil.rmtree(output, ignore_errors=True)
    os.makedirs(output)
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def median_seconds(command, output, runs):
    return statistics.median(timed(command, output) for _ in range(runs))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("bmphost", nargs="?", default=os.path.join(here, "..", "build", "default", "bin", "bmphost"))
    parser.add_argument("--files", type=int, default=200)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    cores = len(os.sched_getaffinity(0))
    with tempfile.TemporaryDirectory(prefix="bmphost-batch-") as folder:
        pictures, bitmaps = make_inputs(folder, args.files)
        png_inputs = sorted(os.path.join(pictures, n) for n in os.listdir(pictures))
        bmp_inputs = sorted(os.path.join(bitmaps, n) for n in os.listdir(bitmaps))
        out = os.path.join(folder, "out")
        jobs = ["bmphost -j %d" % cores, "bmphost -j 1", "mogrify, %d threads" % cores]
        commands = {
            "decode": [[args.bmphost, "decode", "-j", str(cores), "-o", out] + bmp_inputs,
                       [args.bmphost, "decode", "-j", "1", "-o", out] + bmp_inputs,
                       [MOGRIFY, "-limit", "thread", str(cores), "-path", out, "-format", "png"] + bmp_inputs],
            "encode": [[args.bmphost, "encode", "-j", str(cores), "-o", out] + png_inputs,
                       [args.bmphost, "encode", "-j", "1", "-o", out] + png_inputs,
                       [MOGRIFY, "-limit", "thread", str(cores), "-path", out, "-format", "bmp"] + png_inputs],
        }
        print("%d files of 640 x 480, %d processors, median of %d runs" % (args.files, cores, args.runs))
        for task, task_commands in commands.items():
            seconds = [median_seconds(command, out, args.runs) for command in task_commands]
            figures = ", ".join("%s %.2f s" % (name, s) for name, s in zip(jobs, seconds))
            print("%s: %s; mogrify / bmphost -j %d = %.1f" % (task, figures, cores, seconds[2] / seconds[0]))


if __name__ == "__main__":
    main()
