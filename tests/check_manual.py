#!/usr/bin/env python3
"""Checks the manual page doc/rix.1.

    check_manual.py render  PAGE   groff renders it without a single warning
    check_manual.py content PAGE --version V
                                   it has every section a user looks for, and
                                   it shows the project's version, V, wherever
                                   it names a version

The render check needs groff; without it the test is skipped (exit status
77, which ctest reports as skipped) with a message saying so.
"""

import argparse
import re
import shutil
import subprocess
import sys

SKIPPED = 77
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ADDRESSES", "COMMANDS",
            "PATTERNS", "REPLACEMENT", "TRANSLITERATION", "LIMITS", "DIAGNOSTICS",
            "EXIT STATUS", "CAVEATS", "LIBRARY", "EXAMPLES", "REPORTING BUGS", "SEE ALSO"]


def render(page):
    groff = shutil.which("groff")
    if groff is None:
        print("skipped: groff is not installed (Debian package groff), so the manual page "
              "cannot be rendered")
        return SKIPPED
    run = subprocess.run([groff, "-man", "-ww", "-z", page], capture_output=True)
    said = (run.stdout + run.stderr).decode(errors="replace")
    if run.returncode != 0 or said:
        print("FAIL groff -man -ww -z %s exited %d and printed:\n%s" % (page, run.returncode, said))
        return 1
    print("ok   groff renders %s without a warning" % page)
    return 0


def content(page, version):
    with open(page, encoding="utf-8") as f:
        text = f.read()
    failures = []
    found = re.findall(r'^\.SH "?([^"\n]*)"?$', text, re.M)
    for section in SECTIONS:
        if section not in found:
            failures.append("no section %s" % section)
    title = re.search(r'^\.TH RIX 1 \S+ "rix ([^"]*)"', text, re.M)
    if title is None:
        failures.append('the title line does not read .TH RIX 1 DATE "rix VERSION" ...')
    elif title.group(1) != version:
        failures.append("the title line shows version %s, the project is %s"
                        % (title.group(1), version))
    for shown in re.findall(r"\brix (\d+\.\d+\.\d+)", text):
        if shown != version:
            failures.append("the page names version %s, the project is %s" % (shown, version))
    for failure in failures:
        print("FAIL " + failure)
    if not failures:
        print("ok   %s has its %d sections and shows version %s" % (page, len(SECTIONS), version))
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("check", choices=["render", "content"])
    parser.add_argument("page")
    parser.add_argument("--version")
    args = parser.parse_args()
    if args.check == "render":
        return render(args.page)
    if not args.version:
        parser.error("content needs --version")
    return content(args.page, args.version)


if __name__ == "__main__":
    sys.exit(main())
