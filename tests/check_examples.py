#!/usr/bin/env python3
"""Runs every example script of examples/ and compares its output byte for byte.

An example is three files with one name: NAME.rix, the script; NAME.in, its
input; NAME.out, the exact expected standard output of

    rix -f NAME.rix NAME.in

which must also write nothing on standard error and exit with status 0. A
script or input without its two partners is an error, so an example cannot
be added half-way and silently skipped.

    check_examples.py --rix build/rix examples/
"""

import argparse
import os
import subprocess
import sys
import tempfile

TIMEOUT_SECONDS = 20
PARTS = (".rix", ".in", ".out")


def examples_in(directory):
    names = {}
    for entry in sorted(os.listdir(directory)):
        stem, ext = os.path.splitext(entry)
        if ext in PARTS:
            names.setdefault(stem, set()).add(ext)
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rix", required=True)
    parser.add_argument("directory")
    args = parser.parse_args()
    rix = os.path.abspath(args.rix)
    directory = os.path.abspath(args.directory)

    failures = []
    names = examples_in(directory)
    for name, parts in sorted(names.items()):
        missing = [p for p in PARTS if p not in parts]
        if missing:
            failures.append("%s: missing %s" % (name, ", ".join(name + p for p in missing)))
            continue
        with open(os.path.join(directory, name + ".out"), "rb") as f:
            expected = f.read()
        # A scratch working directory: an example that wrote a file by
        # mistake must not leave it among the examples.
        with tempfile.TemporaryDirectory() as scratch:
            run = subprocess.run(
                [rix, "-f", os.path.join(directory, name + ".rix"),
                 os.path.join(directory, name + ".in")],
                cwd=scratch, stdin=subprocess.DEVNULL, capture_output=True,
                timeout=TIMEOUT_SECONDS)
        problems = []
        if run.stdout != expected:
            problems.append("stdout %r, expected %r" % (run.stdout, expected))
        if run.stderr:
            problems.append("stderr %r" % run.stderr)
        if run.returncode != 0:
            problems.append("exit status %d" % run.returncode)
        if problems:
            failures.append("%s: %s" % (name, "; ".join(problems)))
        else:
            print("ok   %s" % name)

    if not names:
        failures.append("no example found in %s" % directory)
    for failure in failures:
        print("FAIL " + failure)
    print("%d passed, %d failed" % (len(names) - len(failures) if names else 0, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
