#!/usr/bin/env python3
"""Makes the Debian package as a packager would, and checks it.

In a temporary directory the sources are configured with a maintainer of
the test's own, built, and packaged in the build tree as the README shows,
so the check leaves the project's build tree as it was:

    cmake -S SOURCE -B TMP/build -DRIX_TESTS=OFF -DRIX_MAINTAINER="..."
    cmake --build TMP/build -j N
    cd TMP/build && cpack -G DEB

The control fields must give the name rix, the project's version, that
maintainer, a description and the dependencies that dpkg-shlibdeps computed
from the binary. The package must hold exactly
- usr/bin/rix, which runs, is hardened (PIE, relocations read-only and bound
  at start-up, fortified calls, a stack protector) and stripped (no symbol
  table, no .comment);
- the manual page, doc/rix.1 as gzip -9n compresses it (maximum
  compression, no file name, no time);
- the changelog, compressed the same way: a Debian changelog whose newest
  entry is the project's version, signed by that maintainer, with the items
  of that version's section of NEWS.md;
- the licence, identical to LICENSE;
- the examples under usr/share/doc/rix/examples, each identical to its file
  in examples/ (the files git tracks there, or all of them outside a git
  checkout).
Then `lintian --pedantic --display-info` must report no error, no warning
and no hardening tag.

Without dpkg-deb, dpkg-shlibdeps (Debian package dpkg-dev) or readelf
(binutils) no package can be made or read, and the test is skipped (exit
status 77) with a message. Without lintian every other check runs, and the
test is then skipped, saying so, since Debian's own judgement is missing.

    check_package.py --cmake cmake --cpack cpack --cxx c++ --generator "Unix Makefiles" \\
                     --version 1.0.0 --source .
"""

import argparse
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
MAINTAINER = "Rix Packager <packager@example.org>"
EXPECTED = {"usr/bin/rix", "usr/share/man/man1/rix.1.gz", "usr/share/doc/rix/changelog.gz",
            "usr/share/doc/rix/copyright"}
TOOLS = [("dpkg-deb", "dpkg"), ("dpkg-shlibdeps", "dpkg-dev"),
         ("dpkg-parsechangelog", "dpkg-dev"), ("readelf", "binutils")]

# What readelf -W -d -l -S --dyn-syms must show of the packaged binary.
ELF_PROPERTIES = [
    ("position-independent (PIE)", True, r"\(FLAGS_1\).*\bPIE\b"),
    ("relocations bound at start-up (-z now)", True, r"\(FLAGS\).*\bBIND_NOW\b"),
    ("relocations read-only after (-z relro)", True, r"\bGNU_RELRO\b"),
    ("stack protector", True, r"\b__stack_chk_fail\b"),
    ("fortified calls (_FORTIFY_SOURCE)", True, r"\b__(?!stack_chk)\w+_chk\b"),
    ("a symbol table", False, r"\] \.symtab\b"),
    ("a .comment section", False, r"\] \.comment\b"),
]


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def example_files(source):
    """The files of examples/, as paths under the source directory."""
    listed = None
    if shutil.which("git") is not None:
        done = run(["git", "-c", "core.quotepath=off", "ls-files", "examples"], cwd=source)
        if done.returncode == 0 and done.stdout:
            listed = done.stdout.splitlines()
    if listed is None:
        listed = [os.path.relpath(os.path.join(directory, name), source)
                  for directory, _, names in os.walk(os.path.join(source, "examples"))
                  for name in names]
    return sorted(listed)


def gzip_header_faults(path):
    """What keeps a .gz file from being what gzip -9n makes."""
    with open(path, "rb") as f:
        header = f.read(10)
    faults = []
    if header[:3] != b"\x1f\x8b\x08":
        return ["it is not gzip data"]
    if header[3] & 0x08:
        faults.append("it records a file name")
    if header[4:8] != b"\0\0\0\0":
        faults.append("it records a time")
    if header[8] != 2:
        faults.append("it is not at maximum compression")
    return faults


def news_items(source, version):
    """The items of the section of `version` in NEWS.md, each on one line."""
    with open(os.path.join(source, "NEWS.md"), encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"^## %s \(.*?\n(.*?)(?=^## |\Z)" % re.escape(version), text, re.M | re.S)
    if section is None:
        return None
    return [" ".join(item.split()) for item in re.split(r"^- ", section.group(1), flags=re.M)
            if item.strip()]


def check_changelog(path, plain, version, source, failures):
    with gzip.open(path, "rt", encoding="utf-8") as f:
        text = f.read()
    with open(plain, "w", encoding="utf-8") as f:
        f.write(text)
    fields = {}
    for key in ("Version", "Maintainer", "Distribution"):
        parsed = run(["dpkg-parsechangelog", "-l", plain, "-S", key])
        if parsed.returncode != 0 or parsed.stderr:
            failures.append("dpkg-parsechangelog cannot read the changelog: %s" % parsed.stderr)
            return
        fields[key] = parsed.stdout.strip()
    for key, expected in (("Version", version), ("Maintainer", MAINTAINER)):
        if fields[key] != expected:
            failures.append("the changelog's newest entry has %s %r, not %r"
                            % (key, fields[key], expected))
    # The newest entry's items, as NEWS.md has them (the wrapping aside).
    entry = text.split("\n -- ", 1)[0]
    items = [" ".join(item.split()) for item in re.split(r"^  \* ", entry, flags=re.M)[1:]]
    expected = news_items(source, version)
    if expected is None:
        failures.append("NEWS.md has no section for %s" % version)
    elif items != expected:
        failures.append("the changelog's items for %s are %r, NEWS.md's are %r"
                        % (version, items, expected))


def check_binary(path, failures):
    elf = run(["readelf", "-W", "-d", "-l", "-S", "--dyn-syms", path])
    if elf.returncode != 0:
        failures.append("readelf cannot read usr/bin/rix: %s" % elf.stderr)
        return
    for name, wanted, pattern in ELF_PROPERTIES:
        if bool(re.search(pattern, elf.stdout, re.M)) != wanted:
            failures.append("usr/bin/rix %s %s" % ("lacks" if wanted else "has", name))
    ran = subprocess.run([path, "y/abc/ABC/"], input=b"abcd\n", capture_output=True, timeout=20)
    if (ran.stdout, ran.stderr, ran.returncode) != (b"ABCd\n", b"", 0):
        failures.append("the packaged rix printed %r, %r, status %d"
                        % (ran.stdout, ran.stderr, ran.returncode))


def lintian_faults(deb):
    """The tags that lintian --pedantic --display-info must not report."""
    # lintian warns on standard error when run as root; only its tags count.
    said = run(["lintian", "--pedantic", "--display-info", deb])
    tags = re.findall(r"^([A-Z]): [^:\n]+: (\S+)(.*)$", said.stdout, re.M)
    if said.returncode != 0 and not tags:
        return ["lintian exited %d:\n%s%s" % (said.returncode, said.stdout, said.stderr)]
    return ["lintian: %s: %s%s" % (level, tag, rest) for level, tag, rest in tags
            if level in "EW" or tag.startswith("hardening-")]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--cxx", required=True, help="the C++ compiler of the build under test")
    parser.add_argument("--generator", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()

    for tool, package in TOOLS:
        if shutil.which(tool) is None:
            print("skipped: %s is not installed (Debian package %s), so no Debian package "
                  "can be made and read" % (tool, package))
            return SKIPPED

    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        build = os.path.join(scratch, "build")
        for step in ([args.cmake, "-S", args.source, "-B", build, "-G", args.generator,
                      "-DCMAKE_CXX_COMPILER=" + args.cxx, "-DRIX_TESTS=OFF",
                      "-DRIX_MAINTAINER=" + MAINTAINER],
                     [args.cmake, "--build", build, "-j", str(os.cpu_count() or 2)],
                     [args.cpack, "-G", "DEB"]):
            done = run(step, cwd=build if step[0] == args.cpack else None)
            if done.returncode != 0:
                print("FAIL %s exited %d:\n%s%s" % (" ".join(step), done.returncode,
                                                   done.stdout, done.stderr))
                return 1
        debs = glob.glob(os.path.join(build, "*.deb"))
        if len(debs) != 1:
            print("FAIL cpack made %d packages: %s" % (len(debs), debs))
            return 1
        deb = debs[0]
        name = os.path.basename(deb)
        if not re.fullmatch(r"rix_%s_[a-z0-9]+\.deb" % re.escape(args.version), name):
            failures.append("the package file is %s, not rix_%s_ARCH.deb" % (name, args.version))

        def field(key):
            return run(["dpkg-deb", "-f", deb, key], check=True).stdout.strip()

        for key, expected in (("Package", "rix"), ("Version", args.version),
                              ("Maintainer", MAINTAINER)):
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
        examples = {"usr/share/doc/rix/" + name: name for name in example_files(args.source)}
        if not examples:
            failures.append("the sources hold no examples/ to package")
        expected = EXPECTED | examples.keys()
        for missing in sorted(expected - contents):
            failures.append("the package lacks %s" % missing)
        for extra in sorted(contents - expected):
            failures.append("the package should not hold %s" % extra)

        def packaged(path):
            return os.path.join(root, path) if path in contents else None

        for path in ("usr/share/man/man1/rix.1.gz", "usr/share/doc/rix/changelog.gz"):
            if packaged(path):
                failures.extend("%s: %s" % (path, fault) for fault in gzip_header_faults(packaged(path)))
        for path, source, read in [("usr/share/man/man1/rix.1.gz", "doc/rix.1", gzip.open),
                                   ("usr/share/doc/rix/copyright", "LICENSE", open)] + \
                [(packaged_name, name, open) for packaged_name, name in sorted(examples.items())]:
            if packaged(path):
                with read(packaged(path), "rb") as f, \
                        open(os.path.join(args.source, source), "rb") as g:
                    if f.read() != g.read():
                        failures.append("%s differs from %s" % (path, source))
        if packaged("usr/share/doc/rix/changelog.gz"):
            check_changelog(packaged("usr/share/doc/rix/changelog.gz"),
                            os.path.join(scratch, "changelog"), args.version, args.source,
                            failures)
        if packaged("usr/bin/rix"):
            check_binary(packaged("usr/bin/rix"), failures)
        judged = shutil.which("lintian") is not None
        if judged:
            failures.extend(lintian_faults(deb))
    for failure in failures:
        print("FAIL " + failure)
    if failures:
        return 1
    print("ok   %s: name, version, maintainer, description, computed dependencies; its four "
          "files and %d examples, the binary hardened and stripped, the page and the changelog "
          "compressed" % (name, len(examples)))
    if not judged:
        print("skipped: lintian is not installed (Debian package lintian), so Debian's own "
              "checks of the package did not run")
        return SKIPPED
    print("ok   lintian --pedantic --display-info reports no error, warning or hardening tag")
    return 0


if __name__ == "__main__":
    sys.exit(main())
