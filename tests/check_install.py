#!/usr/bin/env python3
"""Installs the build into a temporary prefix, as a user would, and checks it.

    cmake --install BUILD --prefix PREFIX

must give exactly PREFIX/bin/rix (a program that runs), the manual page
PREFIX/share/man/man1/rix.1 and the licence PREFIX/share/doc/rix/copyright,
both identical to the sources, and nothing else.

    check_install.py --cmake cmake --build build --source .
"""

import argparse
import os
import subprocess
import sys
import tempfile

EXPECTED = {"bin/rix", "share/man/man1/rix.1", "share/doc/rix/copyright"}


def files_under(root):
    found = set()
    for directory, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(directory, name), root))
    return found


def same_bytes(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        return f.read() == g.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()

    failures = []
    with tempfile.TemporaryDirectory() as prefix:
        run = subprocess.run([args.cmake, "--install", args.build, "--prefix", prefix],
                             capture_output=True, text=True)
        if run.returncode != 0:
            print("FAIL cmake --install exited %d:\n%s%s" % (run.returncode, run.stdout, run.stderr))
            return 1
        installed = files_under(prefix)
        for missing in sorted(EXPECTED - installed):
            failures.append("%s was not installed" % missing)
        for extra in sorted(installed - EXPECTED):
            failures.append("%s should not be installed" % extra)
        for path, source in (("share/man/man1/rix.1", "doc/rix.1"),
                             ("share/doc/rix/copyright", "LICENSE")):
            if path in installed and not same_bytes(os.path.join(prefix, path),
                                                    os.path.join(args.source, source)):
                failures.append("%s differs from %s" % (path, source))
        program = os.path.join(prefix, "bin", "rix")
        if "bin/rix" in installed:
            if not os.access(program, os.X_OK):
                failures.append("bin/rix is not executable")
            else:
                run = subprocess.run([program, "-e", "s/world/there/", "-e", "2d"],
                                     input=b"hello world\nbye world\n", capture_output=True,
                                     timeout=20)
                if (run.stdout, run.stderr, run.returncode) != (b"hello there\n", b"", 0):
                    failures.append("the installed rix printed %r, %r, status %d"
                                    % (run.stdout, run.stderr, run.returncode))
    for failure in failures:
        print("FAIL " + failure)
    if not failures:
        print("ok   installed %s, and the installed rix runs" % ", ".join(sorted(EXPECTED)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
