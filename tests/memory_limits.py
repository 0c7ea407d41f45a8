#!/usr/bin/env python3
"""rix under a limit of its address space (ulimit -v), from 8 MB up.

A slow edit of a file of tens of megabytes, named and through a pipe, with
the address space limited in steps: threads then cannot be started, or
their memory cannot be had, anywhere in the run. Every run must end with
status 0 and the whole output, or with status 2, exactly "rix: out of
memory" on standard error and the first part of the whole output on
standard output; never an abort, a crash or another status.

    memory_limits.py --rix build/rix [--sanitized]

A build with sanitizers cannot run in a small address space at all (their
shadow memory alone is terabytes of it): with --sanitized the test says so
and is skipped.
"""

import argparse
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile

SCRIPT = r"s/\([a-z]*\) \([a-z]*\)/\2 \1/"
# Large enough to be edited in pieces by default (16 MB and a sample).
INPUT_BYTES = 24 * 1024 * 1024
LIMITS_MB = list(range(8, 49, 4)) + [64, 96]


def make_input(path):
    words = ["fox", "the", "quick", "brown", "dog", "lazy", "jumps", "over"]
    rng = random.Random(2026)
    lines = []
    size = 0
    while size < 1024 * 1024:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(2, 12))) + "\n"
        lines.append(line)
        size += len(line)
    block = "".join(lines).encode()
    with open(path, "wb") as f:
        for _ in range(INPUT_BYTES // len(block) + 1):
            f.write(block)


def limited(megabytes):
    def apply():
        limit = megabytes * 1024 * 1024
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return apply


def run(rix, folder, input_path, megabytes, piped):
    out_path = os.path.join(folder, "out")
    with open(out_path, "wb") as out:
        if piped:
            with open(input_path, "rb") as f:
                data = f.read()
            done = subprocess.run([rix, SCRIPT], input=data, stdout=out, stderr=subprocess.PIPE,
                                  preexec_fn=limited(megabytes) if megabytes else None, timeout=300)
        else:
            done = subprocess.run([rix, SCRIPT, input_path], stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=subprocess.PIPE, preexec_fn=limited(megabytes) if megabytes else None,
                                  timeout=300)
    with open(out_path, "rb") as f:
        return done.returncode, f.read(), done.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rix", required=True)
    parser.add_argument("--sanitized", default="OFF")
    args = parser.parse_args()
    if args.sanitized.upper() in ("ON", "1", "TRUE", "YES"):
        print("skipped: a sanitized build cannot run in a small address space")
        return 77
    folder = tempfile.mkdtemp(prefix="rix-limits-")
    failures = []
    try:
        input_path = os.path.join(folder, "input")
        make_input(input_path)
        status, whole, err = run(args.rix, folder, input_path, 0, False)
        if status != 0 or err:
            print(f"the run without a limit failed: status {status}, {err!r}")
            return 1
        for piped in (False, True):
            for megabytes in LIMITS_MB:
                status, out, err = run(args.rix, folder, input_path, megabytes, piped)
                what = f"{megabytes} MB, {'piped' if piped else 'named'}"
                print(f"{what}: status {status}, {len(out)} of {len(whole)} bytes")
                if status == 0:
                    if out != whole or err:
                        failures.append(f"{what}: status 0 with other bytes, {err!r}")
                elif status == 2:
                    if err != b"rix: out of memory\n":
                        failures.append(f"{what}: status 2 with {err!r}")
                    if whole[:len(out)] != out:
                        failures.append(f"{what}: the output is not the first part of the whole")
                else:
                    failures.append(f"{what}: status {status}, {err[:300]!r}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
