#!/usr/bin/env python3
"""Builds the Debian package with CPack and checks its contents and control fields.

The package is made in a temporary directory of its own, from the build's
CPack configuration, so the check leaves the build tree as it was and can
run beside the other tests:

    cpack -G DEB --config BUILD/CPackConfig.cmake -B TMP

It must hold exactly usr/bin/rix (which runs), the manual page and the
licence (both identical to the sources), and its control fields must give
the name rix, the project's version, the maintainer, a description and the
dependencies that dpkg-shlibdeps computed from the binary.

Without dpkg-deb (Debian package dpkg) or dpkg-shlibdeps (dpkg-dev) no
package can be made, and the test is skipped (exit status 77) with a message.

    check_package.py --cpack cpack --config build/CPackConfig.cmake \\
                     --version 1.0.0 --source .
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
EXPECTED = {"usr/bin/rix", "usr/share/man/man1/rix.1", "usr/share/doc/rix/copyright"}
TOOLS = [("dpkg-deb", "dpkg"), ("dpkg-shlibdeps", "dpkg-dev")]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()

    for tool, package in TOOLS:
        if shutil.which(tool) is None:
            print("skipped: %s is not installed (Debian package %s), so no Debian package "
                  "can be made" % (tool, package))
            return SKIPPED

    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        run = subprocess.run([args.cpack, "-G", "DEB", "--config", args.config, "-B", scratch],
                             capture_output=True, text=True)
        if run.returncode != 0:
            print("FAIL cpack exited %d:\n%s%s" % (run.returncode, run.stdout, run.stderr))
            return 1
        debs = glob.glob(os.path.join(scratch, "*.deb"))
        if len(debs) != 1:
            print("FAIL cpack made %d packages: %s" % (len(debs), debs))
            return 1
        deb = debs[0]
        name = os.path.basename(deb)
        if not re.fullmatch(r"rix_%s_[a-z0-9]+\.deb" % re.escape(args.version), name):
            failures.append("the package file is %s, not rix_%s_ARCH.deb" % (name, args.version))

        def field(key):
            return subprocess.run(["dpkg-deb", "-f", deb, key], capture_output=True,
                                  text=True, check=True).stdout.strip()

        for key, expected in (("Package", "rix"), ("Version", args.version),
                              ("Maintainer", "The rix authors")):
            if field(key) != expected:
                failures.append("%s is %r, not %r" % (key, field(key), expected))
        description = field("Description").split("\n")
        if len(description) < 2 or not description[0].strip():
            failures.append("the description lacks its summary or its long text")
        # Computed dependencies carry the minimum versions dpkg-shlibdeps
        # found in the binary's symbols; the C library is always among them.
        if not re.search(r"(^|, )libc6 \(>= [^)]+\)", field("Depends")):
            failures.append("Depends is %r, without the computed libc6 (>= ...)"
                            % field("Depends"))

        root = os.path.join(scratch, "root")
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        contents = set()
        for directory, _, names in os.walk(root):
            for entry in names:
                contents.add(os.path.relpath(os.path.join(directory, entry), root))
        for missing in sorted(EXPECTED - contents):
            failures.append("the package lacks %s" % missing)
        for extra in sorted(contents - EXPECTED):
            failures.append("the package should not hold %s" % extra)
        for path, source in (("usr/share/man/man1/rix.1", "doc/rix.1"),
                             ("usr/share/doc/rix/copyright", "LICENSE")):
            if path in contents:
                with open(os.path.join(root, path), "rb") as f, \
                        open(os.path.join(args.source, source), "rb") as g:
                    if f.read() != g.read():
                        failures.append("%s differs from %s" % (path, source))
        if "usr/bin/rix" in contents:
            run = subprocess.run([os.path.join(root, "usr/bin/rix"), "y/abc/ABC/"],
                                 input=b"abcd\n", capture_output=True, timeout=20)
            if (run.stdout, run.stderr, run.returncode) != (b"ABCd\n", b"", 0):
                failures.append("the packaged rix printed %r, %r, status %d"
                                % (run.stdout, run.stderr, run.returncode))
    for failure in failures:
        print("FAIL " + failure)
    if not failures:
        print("ok   %s: name, version, maintainer, description, computed dependencies, "
              "and its three files" % name)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
