#!/usr/bin/env python3
"""Checks cmake/news_to_changelog.cmake, which writes the Debian changelog
of the package from NEWS.md at build time.

A NEWS.md of three released versions must give exactly the changelog below:
the Unreleased section and the introduction left out, every character of an
item kept (';', '[' and '\\' are what CMake's lists would break), items
wrapped to 78 columns (a line of exactly 78, whose next word would have
fitted in 80) with a long word kept whole, and each date with its
day of the week (across a leap day and a turn of the year). Each malformed
NEWS.md of the table must stop the build with a message naming the fault.

    check_changelog.py --cmake cmake --script cmake/news_to_changelog.cmake
"""

import argparse
import os
import subprocess
import sys
import tempfile

MAINTAINER = "A Packager <packager@example.org>"

NEWS = """\
# News

The introduction is not part of the changelog, whatever it holds:
- not an item of any version.

## Unreleased

- Not released: left out.

## 2.0.0 (2024-02-29)

- Joins pairs with `$!N;s/\\n/ /`; a [brackets, a \\ backslash and a ; stay
  as I wrote them.
- https://a-very-very-very-very-very-very-very-very-very-very-very-very-very-long-word/kept
  whole, and the words after it wrap.

## 1.1.0 (2000-01-01)

- One item.

## 0.9.0 (1999-12-09)

- The first.
"""

CHANGELOG = """\
rix (2.0.0) unstable; urgency=medium

  * Joins pairs with `$!N;s/\\n/ /`; a [brackets, a \\ backslash and a ; stay as
    I wrote them.
  * https://a-very-very-very-very-very-very-very-very-very-very-very-very-very-long-word/kept
    whole, and the words after it wrap.

 -- A Packager <packager@example.org>  Thu, 29 Feb 2024 00:00:00 +0000

rix (1.1.0) unstable; urgency=medium

  * One item.

 -- A Packager <packager@example.org>  Sat, 01 Jan 2000 00:00:00 +0000

rix (0.9.0) unstable; urgency=medium

  * The first.

 -- A Packager <packager@example.org>  Thu, 09 Dec 1999 00:00:00 +0000
"""

# (what is wrong, NEWS.md, the project's version, what the message must say)
MALFORMED = [
    ("the project's version has no section", "## 1.0.0 (2026-01-02)\n\n- x\n", "1.1.0",
     'the newest released version is "1.0.0", but the project is 1.1.0'),
    ("a paragraph in a section", "## 1.0.0 (2026-01-02)\n\nSome text.\n", "1.0.0",
     "NEWS.md:3: a section holds only items"),
    ("a heading without a date", "## 1.0.0\n\n- x\n", "1.0.0",
     "NEWS.md:1: a section heading is"),
    ("a date that is no date", "## 1.0.0 (2026-13-02)\n\n- x\n", "1.0.0",
     "NEWS.md:1: 2026-13-02 is not a date"),
    ("versions not newest first", "## 1.1.0 (2026-01-02)\n\n- x\n\n## 1.0.0 (2026-01-02)\n\n- y\n",
     "1.1.0", "NEWS.md:5: 1.0.0 is not older than the version above it"),
    ("a version without items", "## 1.0.0 (2026-01-02)\n\n## 0.9.0 (2025-01-02)\n\n- y\n",
     "1.0.0", "NEWS.md:1: the section of 1.0.0 has no item"),
    ("Unreleased below a version", "## 1.0.0 (2026-01-02)\n\n- x\n\n## Unreleased\n", "1.0.0",
     "NEWS.md:5: Unreleased must be the first section"),
]


def convert(cmake, script, scratch, news, version):
    news_path = os.path.join(scratch, "NEWS.md")
    output = os.path.join(scratch, "changelog")
    maintainer = os.path.join(scratch, "maintainer")
    with open(news_path, "w", encoding="utf-8") as f:
        f.write(news)
    with open(maintainer, "w", encoding="utf-8") as f:
        f.write(MAINTAINER + "\n")
    if os.path.exists(output):
        os.remove(output)
    run = subprocess.run([cmake, "-DNEWS=" + news_path, "-DVERSION=" + version,
                          "-DMAINTAINER_FILE=" + maintainer, "-DOUTPUT=" + output,
                          "-P", script], capture_output=True, text=True)
    written = None
    if os.path.exists(output):
        with open(output, encoding="utf-8") as f:
            written = f.read()
    return run, written


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--script", required=True)
    args = parser.parse_args()

    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        run, written = convert(args.cmake, args.script, scratch, NEWS, "2.0.0")
        if run.returncode != 0 or written != CHANGELOG:
            failures.append("the changelog of the sample NEWS.md (status %d, %s) is:\n%s"
                            "\ninstead of:\n%s" % (run.returncode, run.stderr.strip(),
                                                   written, CHANGELOG))
        for fault, news, version, message in MALFORMED:
            run, written = convert(args.cmake, args.script, scratch, news, version)
            said = " ".join(run.stderr.split())
            if run.returncode == 0 or message not in said or written is not None:
                failures.append("%s: status %d, changelog %s, message %r, not one with %r"
                                % (fault, run.returncode,
                                   "written" if written is not None else "not written",
                                   said, message))
    for failure in failures:
        print("FAIL " + failure)
    if not failures:
        print("ok   the sample NEWS.md gives its changelog, and %d malformed ones stop the "
              "build" % len(MALFORMED))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
