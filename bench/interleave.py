"""Drives the timing workers (bmpbench, and the Pillow and ImageMagick workers) over pipes in
interleaved rounds: in every round the cases come in a shuffled order, and for each case every
tool is timed once, in a shuffled order, back to back, as the best of a few runs. A burst of load
elsewhere then lands on all the tools of a case alike, and the ratios taken within a round keep
it out. Writes WORKDIR/results.tsv:
    case  <direction> <layout> <tool> <ok|wrong|refused>
    note  <direction> <layout> <text>
    round <n> <direction> <layout> <tool> <MP/s>
    speed <direction> <layout> <tool> <status> <median> <min> <max>   (over the rounds)
Rates are megapixels per second, and whole files per second on the cases whose runs take many
files (the small files).

usage: interleave.py WORKDIR ROUNDS REPETITIONS WORKER_COMMAND [-- WORKER_COMMAND ...]"""

import os
import random
import statistics
import subprocess
import sys

from peer_timing import progress, read_manifest


# Every tool decodes into a fresh image, a new allocation each time. glibc maps a large block
# afresh and unmaps it on free (on i386 above 512 KiB, on x86-64 above a threshold that moves up
# to 32 MiB), so whether a tool also pays the kernel's zeroing of new pages on every decode would
# depend on its block sizes. Keeping freed memory in the heap makes the allocation cost alike.
REUSE_FREED_MEMORY = "glibc.malloc.mmap_threshold=1073741824:glibc.malloc.trim_threshold=1073741824"


def worker_environment():
    """BENCH_FRESH_PAGES=1 leaves glibc's own thresholds, as a host's heap has them: every large
    block is then new pages, on every file, for us too (our row work buffer at very wide rows)."""
    if os.environ.get("BENCH_FRESH_PAGES") == "1":
        return dict(os.environ)
    return dict(os.environ, GLIBC_TUNABLES=REUSE_FREED_MEMORY)


class Worker:
    """One worker process: what it offers, and its answers to timing requests."""

    def __init__(self, command, results):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1,
                                        env=worker_environment())
        self.cases = {}
        for line in self.process.stdout:
            if line == "ready\n":
                break
            results.write(line)
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "case":
                self.cases[tuple(fields[1:4])] = fields[4]
        else:
            sys.exit(f"interleave.py: {command[0]} stopped before it was ready")

    def best_seconds(self, case, repetitions):
        self.process.stdin.write(f"time {' '.join(case)} {repetitions}\n")
        answer = self.process.stdout.readline()
        try:
            return float(answer)
        except ValueError:
            sys.exit(f"interleave.py: no time for {case}: {answer.strip()}")

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def work_of_run(width, height, files):
    """What a run's rate counts: its files when it takes many, else its megapixels."""
    return files if files > 1 else width * height / 1e6


def split_commands(words):
    commands = [[]]
    for word in words:
        if word == "--":
            commands.append([])
        else:
            commands[-1].append(word)
    return [c for c in commands if c]


def main():
    work_dir, rounds, repetitions = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with open(f"{work_dir}/results.tsv", "w") as results:
        workers = []
        for command in split_commands(sys.argv[4:]):
            workers.append(Worker(command, results))  # bmpbench first: it makes the manifest
        reads, writes = read_manifest(work_dir)
        work = {("read", r[0]): work_of_run(r[1], r[2], r[4]) for r in reads}
        work.update({("write", w[0]): work_of_run(w[1], w[2], w[3]) for w in writes})
        timed = {}  # (direction, layout) -> [(tool, worker)]
        for worker in workers:
            for (direction, layout, tool), status in worker.cases.items():
                if status != "refused":
                    timed.setdefault((direction, layout), []).append((tool, worker))
        rates = {}
        shuffle = random.Random(14)
        for number in range(1, rounds + 1):
            progress(f"  round {number} of {rounds}")
            order = list(timed)
            shuffle.shuffle(order)
            for direction, layout in order:
                tools = list(timed[direction, layout])
                shuffle.shuffle(tools)
                for tool, worker in tools:
                    rate = work[direction, layout] / worker.best_seconds((direction, layout, tool), repetitions)
                    rates.setdefault((direction, layout, tool), []).append(rate)
                    results.write(f"round\t{number}\t{direction}\t{layout}\t{tool}\t{rate:.1f}\n")
        for worker in workers:
            for (direction, layout, tool), status in worker.cases.items():
                found = rates.get((direction, layout, tool))
                figures = (statistics.median(found), min(found), max(found)) if found else (0, 0, 0)
                results.write(f"speed\t{direction}\t{layout}\t{tool}\t{status}\t" +
                              "\t".join(f"{f:.1f}" for f in figures) + "\n")
            worker.close()


if __name__ == "__main__":
    main()
