#!/usr/bin/env python3
"""Benchmark: rix against other tools a user could pick for the same edit.

For each edit the same input is run through rix and through perl and awk
programs that make the same change; the outputs must be identical (so the
comparison is fair), and the best of several runs is reported, with the
peak memory of each. The ratio is rix's time over the fastest other tool's:
below 1 means rix is faster.

    python3 bench/run.py --rix build/rix [--megabytes 80] [--runs 3]
"""

import argparse
import hashlib
import os
import random
import subprocess
import sys
import tempfile
import time

# name, rix arguments, perl arguments, awk arguments (None: no such program)
EDITS = [
    ("copy", [""], ["-pe", ""], ["1"]),
    ("count lines", ["-n", "$="], ["-ne", 'END { print "$.\\n" }'], ["END { print NR }"]),
    ("print a range", ["-n", "200000,400000p"], ["-ne", "print if 200000..400000"],
     ["NR >= 200000 && NR <= 400000"]),
    ("delete matching", ["/foo/d"], ["-ne", "print unless /foo/"], ["!/foo/"]),
    ("print anchored", ["-n", "/^lorem.*amet$/p"], ["-ne", "print if /^lorem.*amet$/"],
     ["/^lorem.*amet$/"]),
    ("substitute first", ["s/ipsum/IPSUM/"], ["-pe", "s/ipsum/IPSUM/"],
     ['{ sub(/ipsum/, "IPSUM") } 1']),
    ("substitute all", ["s/a/A/g"], ["-pe", "s/a/A/g"], ['{ gsub(/a/, "A") } 1']),
    ("substitute class", ["s/[[:digit:]][[:digit:]]*/#/g"], ["-pe", "s/[0-9]+/#/g"],
     ['{ gsub(/[0-9]+/, "#") } 1']),
    ("swap groups", ["s/\\(alpha\\) \\(beta\\)/\\2 \\1/"], ["-pe", "s/(alpha) (beta)/$2 $1/"], None),
    ("transliterate", ["y/abc/xyz/"], ["-pe", "tr/abc/xyz/"], None),
]


def make_input(path, megabytes):
    random.seed(20261222)
    words = ["alpha", "beta", "gamma", "delta", "foo", "bar", "lorem", "ipsum",
             "dolor", "sit", "amet", "x", "y", "zeta", "42", "1999", "7"]
    target = megabytes * 1_000_000
    written = 0
    with open(path, "w") as f:
        while written < target:
            line = " ".join(random.choice(words) for _ in range(random.randint(2, 16))) + "\n"
            f.write(line)
            written += len(line)


TIME = "/usr/bin/time"  # GNU time: the peak memory of the program alone


def run_once(command, input_path, output_path, memory_path):
    # A child forked from this Python process would count Python's memory as
    # its own peak; GNU time is small, so what it reports is the program's.
    wrapped = command
    if os.path.exists(TIME):
        wrapped = [TIME, "-f", "%M", "-o", memory_path] + command
    with open(input_path, "rb") as stdin, open(output_path, "wb") as stdout:
        start = time.perf_counter()
        status = subprocess.call(wrapped, stdin=stdin, stdout=stdout)
        elapsed = time.perf_counter() - start
    if status != 0:
        raise SystemExit("failed: %r" % command)
    memory = 0
    if os.path.exists(memory_path):
        with open(memory_path) as f:
            memory = int(f.read().split()[-1])
    return elapsed, memory  # KiB


def digest(path):
    hasher = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            hasher.update(block)
    return hasher.hexdigest()


def best(command, input_path, output_path, runs):
    memory_path = output_path + ".memory"
    results = [run_once(command, input_path, output_path, memory_path) for _ in range(runs)]
    return min(r[0] for r in results), max(r[1] for r in results), digest(output_path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rix", default="build/rix")
    parser.add_argument("--megabytes", type=int, default=80)
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    rix = os.path.abspath(options.rix)
    with tempfile.TemporaryDirectory(prefix="rix-bench-") as work:
        input_path = os.path.join(work, "input.txt")
        output_path = os.path.join(work, "output.txt")
        make_input(input_path, options.megabytes)
        print("input: %d MB, best of %d runs; memory is peak resident KiB"
              % (options.megabytes, options.runs))
        print("%-18s %8s %8s %8s %7s %8s %8s" % ("edit", "rix s", "perl s", "awk s", "ratio",
                                                "rix KiB", "other KiB"))
        worst = 0.0
        for name, rix_args, perl_args, awk_args in EDITS:
            rix_time, rix_memory, rix_digest = best([rix] + rix_args, input_path, output_path,
                                                    options.runs)
            others = {}
            for tool, args in (("perl", perl_args), ("awk", awk_args)):
                if args is None:
                    continue
                t, m, d = best([tool] + args, input_path, output_path, options.runs)
                if d != rix_digest:
                    raise SystemExit("%s: %s's output differs from rix's" % (name, tool))
                others[tool] = (t, m)
            fastest = min(others.values())
            ratio = rix_time / fastest[0]
            worst = max(worst, ratio)
            show = lambda tool: "%8.3f" % others[tool][0] if tool in others else "%8s" % "-"
            print("%-18s %8.3f %s %s %7.2f %8d %8d" % (name, rix_time, show("perl"), show("awk"),
                                                       ratio, rix_memory, fastest[1]))
        print("worst ratio: %.2f" % worst)


if __name__ == "__main__":
    sys.exit(main())
