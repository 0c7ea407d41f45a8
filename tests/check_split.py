#!/usr/bin/env python3
"""One input split across processes by GNU parallel, against one rix.

    check_split.py --rix build/rix

For the scripts whose result does not depend on where the input is cut (the
rule the manual page and the README give), `parallel --pipepart -a FILE
--block SIZE -k rix SCRIPT` must print exactly what `rix SCRIPT FILE`
prints. Skipped (exit 77) when GNU parallel is not installed.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
SCRIPTS = [
    ["s/the/THE/g"],
    ["-n", r"/ERROR/{s/\([0-9]*\) ms/[\1]/p;}"],
    ["y/abc/ABC/;/^#/d"],
    ["/fox/!d;s/^/> /"],
    ["/ok/a\\\nappended"],
    ["-n", "/quick/P;/brown/l"],
]


def corpus(path):
    rand = random.Random(18)
    words = "the quick brown fox jumps over a lazy dog".split()
    with open(path, "w", encoding="ascii") as f:
        for i in range(60000):
            line = " ".join(rand.choice(words) for _ in range(rand.randint(0, 9)))
            if i % 17 == 0:
                line = "# " + line
            f.write("%s %d ms %s\n" % (line, rand.randint(1, 999), "ERROR" if i % 11 == 0 else "ok"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rix", required=True)
    args = parser.parse_args()
    parallel = shutil.which("parallel")
    if parallel is None:
        print("skipped: GNU parallel is not installed (Debian package parallel)")
        return SKIPPED
    rix = os.path.abspath(args.rix)
    failures = []
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "big.log")
        corpus(path)
        for script in SCRIPTS:
            one = subprocess.run([rix] + script + [path], capture_output=True, timeout=60)
            split = subprocess.run([parallel, "--will-cite", "--pipepart", "-a", path, "--block", "64k", "-k", "-q",
                                    rix] + script, capture_output=True, timeout=120, cwd=work)
            if (split.stdout, split.returncode) != (one.stdout, one.returncode) or one.returncode != 0:
                failures.append("%s: split %d bytes, status %d; one run %d bytes, status %d; %s"
                                % (" ".join(script), len(split.stdout), split.returncode, len(one.stdout),
                                   one.returncode, split.stderr.decode(errors="replace")[:200]))
    for failure in failures:
        print("FAIL " + failure)
    if not failures:
        print("ok   %d scripts split by GNU parallel give what one rix gives" % len(SCRIPTS))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
