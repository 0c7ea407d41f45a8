#!/usr/bin/env python3
"""Installs the build into a temporary prefix, as a user would, and checks it.

    cmake --install BUILD --prefix PREFIX

must give exactly PREFIX/bin/rix (a program that runs), the manual page
PREFIX/share/man/man1/rix.1 and the licence PREFIX/share/doc/rix/copyright,
both identical to the sources, the library (archive and shared library,
whose soname is librix.so.1) with its headers and the files by which CMake
and pkg-config find it, and nothing else; the components "dev" and "lib"
hold the library's parts alone. The library examples are then built
against the prefix alone, as a user of the library builds a program of
their own, and run: examples/library with CMake, and rixc.c, the C
interface's example, with cc -std=c99 and pkg-config after the prefix has
moved elsewhere.

    check_install.py --cmake cmake --build build --source . --cxx c++
"""

import argparse
import re
import os
import shutil
import subprocess
import sys
import tempfile

LIBRARY_RUNTIME = {"lib/librix.so.1", "lib/librix.so.1.0.0"}
LIBRARY_DEV = {"include/rix/rix.h", "include/rix/counters.h", "include/rix/rix_c.h", "include/rix/version.h",
               "lib/librix.a", "lib/librix.so", "lib/pkgconfig/rix.pc",
               "lib/cmake/rix/rix-config.cmake", "lib/cmake/rix/rix-config-version.cmake",
               "lib/cmake/rix/rix-targets.cmake"}
EXPECTED = {"bin/rix", "share/man/man1/rix.1", "share/doc/rix/copyright"} | LIBRARY_RUNTIME | LIBRARY_DEV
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


def tool(name, package):
    """The path of a tool, installed from Debian when it is missing and
    this runs as root; None when it cannot be had."""
    found = shutil.which(name)
    if found is None and os.geteuid() == 0:
        subprocess.run(["apt-get", "install", "-y", "-qq", package], capture_output=True,
                       env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        found = shutil.which(name)
    return found


def check_components(cmake, build):
    """The components dev and lib hold the library alone, each its part."""
    failures = []
    for component, expected in (("dev", LIBRARY_DEV), ("lib", LIBRARY_RUNTIME)):
        with tempfile.TemporaryDirectory() as prefix:
            run = subprocess.run([cmake, "--install", build, "--prefix", prefix, "--component", component],
                                 capture_output=True, text=True)
            if run.returncode != 0:
                failures.append("the component %s did not install:\n%s%s" % (component, run.stdout, run.stderr))
                continue
            found = {path for path in files_under(prefix) if not BUILD_TYPE_TARGETS.fullmatch(path)}
            if found != expected:
                failures.append("the component %s holds %s, not %s" % (component, sorted(found), sorted(expected)))
    return failures


def check_shared_library(prefix):
    """The shared library names its major version as its soname, and the
    CMake target asks its users for C++17."""
    failures = []
    readelf = tool("readelf", "binutils")
    if readelf is None:
        return ["readelf is missing"]
    run = subprocess.run([readelf, "-d", os.path.join(prefix, "lib", "librix.so.1.0.0")],
                         capture_output=True, text=True)
    if "Library soname: [librix.so.1]" not in run.stdout:
        failures.append("readelf -d shows no soname librix.so.1:\n" + run.stdout + run.stderr)
    with open(os.path.join(prefix, "lib", "cmake", "rix", "rix-targets.cmake")) as f:
        targets = f.read()
    if 'INTERFACE_COMPILE_FEATURES "cxx_std_17"' not in targets:
        failures.append("rix::rix does not require cxx_std_17")
    return failures


def check_c_example(cxx, prefix, source):
    """Moves the prefix, builds rixc.c with cc -std=c99 and pkg-config
    against it, and runs the cases of the C interface: a script on a
    buffer, a script error with its code and place, a sandboxed run that
    reads and writes no file of the host, and the limits."""
    cc = tool("cc", "gcc")
    pkg_config = tool("pkg-config", "pkg-config")
    if cc is None or pkg_config is None:
        return ["cc or pkg-config is missing"]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        moved = os.path.join(work, "moved-prefix")
        shutil.copytree(prefix, moved, symlinks=True)
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(moved, "lib", "pkgconfig"),
                   LD_LIBRARY_PATH=os.path.join(moved, "lib"))
        flags = subprocess.run([pkg_config, "--cflags", "--libs", "rix"], capture_output=True, text=True,
                               env=env)
        if flags.returncode != 0 or moved not in os.path.normpath(flags.stdout.split()[0][2:]):
            return ["pkg-config does not find rix in the moved prefix: %r %r" % (flags.stdout, flags.stderr)]
        program = os.path.join(work, "rixc")
        build = [cc, "-std=c99", "-pedantic", "-Wall", "-Wextra", "-Werror",
                 os.path.join(source, "examples", "library", "rixc.c"), "-o", program] + flags.stdout.split()
        run = subprocess.run(build, capture_output=True, text=True, env=env)
        if run.returncode != 0:
            return ["rixc.c did not build with %s:\n%s%s" % (" ".join(build), run.stdout, run.stderr)]
        # The C++ header holds to C++17.
        header_check = [cxx, "-std=c++17", "-pedantic", "-Wall", "-Werror", "-fsyntax-only", "-x", "c++", "-"]
        header_check[1:1] = flags.stdout.split()[:1]
        run = subprocess.run(header_check, input="#include <rix/rix.h>\n#include <rix/rix_c.h>\n",
                             capture_output=True, text=True, env=env)
        if run.returncode != 0:
            failures.append("rix/rix.h is not C++17:\n" + run.stderr)
        sandbox = os.path.join(work, "sandbox")
        os.mkdir(sandbox)
        with open(os.path.join(sandbox, "out"), "wb") as f:
            f.write(b"kept\n")
        cases = [
            (["-n", "-g", "s/a/b/p"], b"aaa\nccc\n", b"bbb\n", b"", 0),
            (["p\nq q"], b"x\n", b"", b'error trailing_garbage 2:3 command "q q" has trailing garbage\n', 2),
            (["--sandbox", "r /etc/hostname\nw out\ns/b/B/w other"], b"a\nb\n",
             b"a\nB\n== out\na\nb\n== other\nB\n", b"", 0),
            (["--seconds", "1", ":a\nba"], b"x\n", b"", b"rix: time limit reached\n", 2),
            (["--steps", "5", ":a\np;ba"], b"x\n", b"x\nx\nx\n", b"rix: step limit reached\n", 2),
            (["--threads", "1", "$!d"], b"1\n2\n", b"2\n", b"", 0),
        ]
        for arguments, given, out, err, status in cases:
            run = subprocess.run([program] + arguments, input=given, capture_output=True, timeout=20,
                                 cwd=sandbox, env=env)
            if (run.stdout, run.stderr, run.returncode) != (out, err, status):
                failures.append("rixc %r printed %r, %r, status %d; expected %r, %r, %d"
                                % (arguments, run.stdout, run.stderr, run.returncode, out, err, status))
        left = sorted(os.listdir(sandbox))
        with open(os.path.join(sandbox, "out"), "rb") as f:
            kept = f.read()
        if left != ["out"] or kept != b"kept\n":
            failures.append("the sandboxed run touched the host's files: %s, out holds %r" % (left, kept))
    return failures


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
            failures += check_shared_library(prefix)
            failures += check_c_example(args.cxx, prefix, args.source)
            failures += check_components(args.cmake, args.build)
    for failure in failures:
        print("FAIL " + failure)
    if not failures:
        print("ok   installed %s; the installed rix runs, and so do a C++ program built"
              " on the installed library and rixc, built with cc and pkg-config after"
              " the prefix moved" % ", ".join(sorted(EXPECTED)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
