#!/usr/bin/env python3
"""Installs the build into a temporary prefix, as a user would, and checks it.

    cmake --install BUILD --prefix PREFIX

must give exactly PREFIX/bin/rix (a program that runs), the manual page
PREFIX/share/man/man1/rix.1 and the licence PREFIX/share/doc/rix/copyright,
both identical to the sources, the library with its header and the files by
which CMake and pkg-config find it, and nothing else. The library example,
examples/library, is then built against the prefix alone, as a user of the
library builds a program of their own, and run.

    check_install.py --cmake cmake --build build --source . --cxx c++
"""

import argparse
import re
import os
import subprocess
import sys
import tempfile

EXPECTED = {"bin/rix", "share/man/man1/rix.1", "share/doc/rix/copyright",
            "include/rix/rix.h", "include/rix/counters.h", "lib/librixcore.a", "lib/pkgconfig/rix.pc",
            "lib/cmake/rix/rix-config.cmake", "lib/cmake/rix/rix-config-version.cmake",
            "lib/cmake/rix/rix-targets.cmake"}
# The targets of one build type: rix-targets-release.cmake, say.
BUILD_TYPE_TARGETS = re.compile(r"lib/cmake/rix/rix-targets-[a-z]+\.cmake")


def files_under(root):
    found = set()
    for directory, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(directory, name), root))
    return found


def same_bytes(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        return f.read() == g.read()


def check_library_example(cmake, cxx, prefix, source):
    """Builds examples/library against the installed library and runs it on
    two files: each is edited, and the results come in the files' order."""
    with tempfile.TemporaryDirectory() as work:
        build = os.path.join(work, "build")
        for command in ([cmake, "-S", os.path.join(source, "examples", "library"), "-B", build,
                         "-DCMAKE_PREFIX_PATH=" + prefix, "-DCMAKE_BUILD_TYPE=Release",
                         # The compiler of the library: a sanitized archive
                         # links with its own compiler's runtime only.
                         "-DCMAKE_CXX_COMPILER=" + cxx],
                        [cmake, "--build", build]):
            run = subprocess.run(command, capture_output=True, text=True)
            if run.returncode != 0:
                return ["the library example did not build (%s):\n%s%s"
                        % (" ".join(command[:2]), run.stdout, run.stderr)]
        names = []
        for name, text in (("one.txt", b"a colour\n"), ("two.txt", b"colours\nno\n")):
            with open(os.path.join(work, name), "wb") as f:
                f.write(text)
            names.append(os.path.join(work, name))
        run = subprocess.run([os.path.join(build, "edit-each"), "s/colour/color/g;/no/d"] + names,
                             capture_output=True, timeout=20)
        expected = ("== %s\na color\n== %s\ncolors\n" % tuple(names)).encode()
        if (run.stdout, run.stderr, run.returncode) != (expected, b"", 0):
            return ["the library example printed %r, %r, status %d"
                    % (run.stdout, run.stderr, run.returncode)]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--cxx", required=True, help="the compiler that built the library")
    args = parser.parse_args()

    failures = []
    with tempfile.TemporaryDirectory() as prefix:
        run = subprocess.run([args.cmake, "--install", args.build, "--prefix", prefix],
                             capture_output=True, text=True)
        if run.returncode != 0:
            print("FAIL cmake --install exited %d:\n%s%s" % (run.returncode, run.stdout, run.stderr))
            return 1
        installed = files_under(prefix)
        typed = {path for path in installed if BUILD_TYPE_TARGETS.fullmatch(path)}
        if len(typed) != 1:
            failures.append("not one lib/cmake/rix/rix-targets-TYPE.cmake but %s" % sorted(typed))
        installed -= typed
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
        if not failures:
            failures += check_library_example(args.cmake, args.cxx, prefix, args.source)
    for failure in failures:
        print("FAIL " + failure)
    if not failures:
        print("ok   installed %s; the installed rix runs, and so does a program built"
              " on the installed library" % ", ".join(sorted(EXPECTED)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
