"""bmphost's batch speed and PNG sizes against ImageMagick's mogrify, in one run of paired
rounds: each round times every command of a case back to back in a shuffled order, and the
ratios are taken within the round, so that a burst of load on the shared machine lands on both
alike; the table gives their median and range over the rounds.

The cases: 640 x 480 pictures of five kinds, decoded (bitmap to PNG) and encoded (PNG to
bitmap): synthetic photos (gradients under noise), crops of a real photo (the sample photo
matplotlib ships), the same photo in 200 colours (8-bit palette bitmaps) and in grey levels,
and ImageMagick's fractal plasma, which it saves as 16-bit PNG files (24-bit bitmaps). bmphost
runs with -j 1 against mogrify with one thread (MAGICK_THREAD_LIMIT=1), and with -j N against
mogrify limited to N threads, N the processors this process may use (left out with
--one-thread). The table gives bmphost's time over mogrify's, and whether the one-thread
targets hold: decode at most 0.5 of mogrify's time, encode at most 0.8. The PNG sizes of decode
are bmphost's and ImageMagick's totals for the same bitmaps, which must not exceed 1.
--baseline BMPHOST times another build of bmphost with one thread in the same rounds, for a
change's before and after under the same load; the load averages are printed with the table.

Usage: python3 bench/batch_speed.py [BMPHOST] [--files N] [--rounds N] [--one-thread] [--baseline BMPHOST]"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import tempfile
import time

from PIL import Image, ImageChops

MOGRIFY = "/usr/bin/mogrify"
PHOTO = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"
SIZE = (640, 480)


def synthetic_photos(count):
    """Smooth gradients under a little noise, each one shifted."""
    base = Image.merge("RGB", [Image.linear_gradient("L").resize(SIZE), Image.radial_gradient("L").resize(SIZE),
                               Image.linear_gradient("L").rotate(90).resize(SIZE)])
    noise = Image.effect_noise(SIZE, 12).convert("RGB")
    return [ImageChops.add(ImageChops.offset(base, i * 7, i * 3), noise, scale=1.0, offset=-100)
            for i in range(count)]


def real_photos(count):
    """Crops of one photo, each a little further in, widened back to 640 x 480."""
    with Image.open(PHOTO) as photo:
        photo = photo.convert("RGB")
        width, height = photo.size
        return [photo.crop((i, i, width - i, height - i)).resize(SIZE, Image.LANCZOS) for i in range(count)]


def make_plasmas(bitmaps, pngs, count):
    """ImageMagick's fractal plasma, each of its own seed: 16-bit PNG files, 24-bit bitmaps."""
    for i in range(count):
        png = os.path.join(pngs, "p%03d.png" % i)
        subprocess.run(["/usr/bin/convert", "-seed", str(i + 1), "-size", "%dx%d" % SIZE, "plasma:fractal", png],
                       check=True)
        subprocess.run(["/usr/bin/convert", png, "bmp3:" + os.path.join(bitmaps, "p%03d.bmp" % i)], check=True)


def make_inputs(folder, count):
    """Each kind as bitmaps and as PNG files: {kind: (bitmaps, pngs)}."""
    photos = real_photos(count)
    kinds = {
        "synthetic photos": synthetic_photos(count),
        "real photos": photos,
        "200 colours": [p.quantize(200, dither=Image.Dither.NONE) for p in photos],
        "grey levels": [p.convert("L") for p in photos],
        "16-bit photos": None,
    }
    inputs = {}
    for kind, pictures in kinds.items():
        bitmaps, pngs = os.path.join(folder, kind, "bmp"), os.path.join(folder, kind, "png")
        os.makedirs(bitmaps)
        os.makedirs(pngs)
        if pictures is None:
            make_plasmas(bitmaps, pngs, count)
        for i, picture in enumerate(pictures or []):
            picture.save(os.path.join(bitmaps, "p%03d.bmp" % i))
            picture.save(os.path.join(pngs, "p%03d.png" % i))
        inputs[kind] = ([os.path.join(bitmaps, n) for n in sorted(os.listdir(bitmaps))],
                        [os.path.join(pngs, n) for n in sorted(os.listdir(pngs))])
    return inputs


# bmphost's time over mogrify's, one thread each, that each task must not pass.
TARGETS = {"decode": 0.5, "encode": 0.8}


def timed(command, output, environment):
    shutil.rmtree(output, ignore_errors=True)
    os.makedirs(output)
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment)
    return time.perf_counter() - start


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("bmphost", nargs="?", default=os.path.join(here, "..", "build", "default", "bin", "bmphost"))
    parser.add_argument("--files", type=int, default=24)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--one-thread", action="store_true", help="only bmphost -j 1 against mogrify's one thread")
    parser.add_argument("--baseline", help="another bmphost, timed with one thread in the same rounds")
    args = parser.parse_args()
    load_before = os.getloadavg()
    cores = len(os.sched_getaffinity(0))
    one_thread = dict(os.environ, MAGICK_THREAD_LIMIT="1")
    with tempfile.TemporaryDirectory(prefix="bmphost-batch-") as folder:
        inputs = make_inputs(folder, args.files)
        # case -> {tool: (command, environment, output folder)}; the pairs compared, (bmphost,
        # mogrify), the first with the target.
        cases = {}
        pairs = [("bmphost -j 1", "mogrify, 1 thread")]
        if args.baseline:
            pairs.append(("baseline -j 1", "mogrify, 1 thread"))
        if not args.one_thread:
            pairs.append(("bmphost -j %d" % cores, "mogrify, %d threads" % cores))
        for kind, (bitmaps, pngs) in inputs.items():
            for task, files, target in (("decode", bitmaps, "png"), ("encode", pngs, "bmp")):
                out = os.path.join(folder, "out", kind, task)
                cases[(kind, task)] = {
                    "bmphost -j 1": ([args.bmphost, task, "-j", "1", "-o", out + "/ours"] + files, None, out + "/ours"),
                    "mogrify, 1 thread": ([MOGRIFY, "-path", out + "/magick", "-format", target] + files, one_thread,
                                          out + "/magick"),
                }
                if args.baseline:
                    cases[(kind, task)]["baseline -j 1"] = (
                        [args.baseline, task, "-j", "1", "-o", out + "/baseline"] + files, None, out + "/baseline")
                if not args.one_thread:
                    cases[(kind, task)].update({
                        "bmphost -j %d" % cores: ([args.bmphost, task, "-j", str(cores), "-o", out + "/ours_n"] + files,
                                                  None, out + "/ours_n"),
                        "mogrify, %d threads" % cores: ([MOGRIFY, "-limit", "thread", str(cores), "-path",
                                                         out + "/magick_n", "-format", target] + files, None,
                                                        out + "/magick_n"),
                    })
        seconds = {case: {tool: [] for tool in tools} for case, tools in cases.items()}
        for _ in range(args.rounds):
            order = list(cases)
            random.shuffle(order)
            for case in order:
                tools = list(cases[case])
                random.shuffle(tools)
                for tool in tools:
                    command, environment, output = cases[case][tool]
                    seconds[case][tool].append(timed(command, output, environment))

        print("%d files of 640 x 480 a kind, %d processors, %d paired rounds: median seconds, and bmphost's time "
              "over mogrify's, median [range]; load average %.1f before, %.1f after" % (
                  args.files, cores, args.rounds, load_before[0], os.getloadavg()[0]))
        met = True
        for case, tools in cases.items():
            figures = []
            for pair, (ours, theirs) in enumerate(pairs):
                ratios = [o / t for o, t in zip(seconds[case][ours], seconds[case][theirs])]
                figures.append("%s %.2f s, %s %.2f s: %.2fx [%.2f-%.2f]" % (
                    ours, statistics.median(seconds[case][ours]), theirs, statistics.median(seconds[case][theirs]),
                    statistics.median(ratios), min(ratios), max(ratios)))
                if pair == 0 and statistics.median(ratios) > TARGETS[case[1]]:
                    figures[-1] += " (target %.1fx missed)" % TARGETS[case[1]]
                    met = False
            print("%-17s %s: %s" % (case[0], case[1], "; ".join(figures)))
        print("PNG sizes of decode, bmphost's and ImageMagick's (all files):")
        for (kind, task), tools in cases.items():
            if task == "decode":
                ours, theirs = folder_bytes(tools["bmphost -j 1"][2]), folder_bytes(tools["mogrify, 1 thread"][2])
                baseline = ""
                if args.baseline:
                    before = folder_bytes(tools["baseline -j 1"][2])
                    baseline = "; baseline %10d: %.3f" % (before, before / theirs)
                print("%-17s %10d bytes against %10d: %.3f%s%s" % (kind, ours, theirs, ours / theirs,
                                                                    " (larger)" if ours > theirs else "", baseline))
                met = met and ours <= theirs
        print("one-thread targets: %s" % ("met" if met else "MISSED"))


if __name__ == "__main__":
    main()
