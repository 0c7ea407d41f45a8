#!/usr/bin/env python3
"""Fails when a function of the library has a stack frame over STACK_FRAME_MAX.

    python3 .ci/check_stack_frames.py BUILD_DIRECTORY

reads the .su files that gcc's -fstack-usage left beside the objects of
src/ in BUILD_DIRECTORY, and the limit from
src/rix_limits.h. A frame whose size is not bounded (a variable-length
array, alloca) fails too. Prints the largest frames either way.
"""

import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def limit():
    with open(os.path.join(ROOT, "src", "rix_limits.h"), encoding="utf-8") as f:
        text = f.read()
    found = re.search(r"STACK_FRAME_MAX\s*=\s*(\d+)\s*\*\s*(\d+)\s*;", text)
    if found is None:
        raise SystemExit("check_stack_frames: no STACK_FRAME_MAX in src/rix_limits.h")
    return int(found.group(1)) * int(found.group(2))


def frames(build):
    """(size, qualifiers, where) of every function compiled from src/: the
    objects of the library (whatever the target that compiles them) and of
    main."""
    found = []
    for folder, _, names in os.walk(build):
        parts = folder.split(os.sep)
        targets = [i for i, part in enumerate(parts) if part.endswith(".dir")]
        if not targets or parts[targets[-1] + 1:targets[-1] + 2] != ["src"]:
            continue
        for name in names:
            if not name.endswith(".su"):
                continue
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                for line in f:
                    fields = line.rstrip("\n").split("\t")
                    if len(fields) != 3:
                        continue
                    found.append((int(fields[1]), fields[2], fields[0]))
    return found


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__.strip().split("\n")[2].strip())
    most = limit()
    found = frames(sys.argv[1])
    if not found:
        raise SystemExit("check_stack_frames: no .su file of the library under %s "
                         "(built with -fstack-usage?)" % sys.argv[1])
    found.sort(reverse=True)
    bad = [f for f in found if f[0] > most or f[1] == "dynamic"]
    for size, qualifiers, where in found[:5]:
        print("%8d  %-16s %s" % (size, qualifiers, where))
    for size, qualifiers, where in bad:
        print("check_stack_frames: %s: a frame of %d bytes (%s), over %d" % (where, size, qualifiers, most),
              file=sys.stderr)
    print("check_stack_frames: %d functions, the largest frame %d bytes, the limit %d" % (len(found), found[0][0], most))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
