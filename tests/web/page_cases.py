#!/usr/bin/env python3
"""The cases of the end-to-end tables that the playground page can take, and
what the rix command line gives for each, as JSON for the browser tests.

A case fits the page when it needs no real file: no fixture, no file it
expects or must not find, no input file, no standard stream closed, full
or redirected, and a command line of -n, -g and script texts alone (-e
texts, or the one script argument). Its script texts join with newlines
into the page's one script, and its input must be text a text box holds
(UTF-8, no carriage return, no NUL). The case's own expectations are not
used: the command line is run on the page's form of it,

    rix [-n] [-g] -f SCRIPT < INPUT

in an empty folder, and what it writes (standard output, standard error,
the exit status and the files it leaves there, which in the page are `w`
files) is what the page must show. A case whose `w` file the host cannot
create or write is left out too: that is the host's file system at work.

    page_cases.py --rix build/rix OUT.json
"""

import argparse
import base64
import concurrent.futures
import glob
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import run_cases  # noqa: E402

TIMEOUT_SECONDS = 20
# What the command line says of a file the host refuses.
HOST_FILE_MESSAGES = (b"cannot create ", b"write error on ")


def page_form(case):
    """The page's form of a case ({script, input, n, g}), or why it has none."""
    if case.files or case.expect or case.absent:
        return "it needs files"
    if case.stdin_file is not None or case.stdin_closed or case.closed or case.stdout_full or case.stdout_append:
        return "it needs a standard stream of its own"
    if case.fast_only is not None:
        return "it needs the fast paths, which a traced run leaves off"
    form = {"n": False, "g": False}
    scripts = []
    arguments = list(case.args)
    implicit = False
    while arguments:
        word = arguments.pop(0)
        if word == b"-n":
            form["n"] = True
        elif word == b"-g":
            form["g"] = True
        elif word == b"-e" and arguments:
            scripts.append(arguments.pop(0))
        elif not word.startswith(b"-") and not scripts and not arguments:
            scripts.append(word)
            implicit = True
        else:
            return "its command line has more than -n, -g and scripts"
    if not scripts:
        return "it has no script"
    if implicit and len(scripts) != 1:
        return "its command line has more than -n, -g and scripts"
    script = b"\n".join(scripts)
    for what, data in (("script", script), ("input", case.stdin)):
        if b"\r" in data or b"\0" in data:
            return "its %s holds a carriage return or a NUL, which a text box does not keep" % what
        try:
            form[what] = data.decode("utf-8")
        except UnicodeDecodeError:
            return "its %s is not UTF-8 text" % what
    return form


def command_line(rix, form):
    """What `rix [-n] [-g] -f SCRIPT` gives on the form's input."""
    with tempfile.TemporaryDirectory(prefix="rix-page-") as scratch:
        script_path = os.path.join(scratch, "script.rix")
        with open(script_path, "wb") as f:
            f.write(form["script"].encode("utf-8"))
        work = os.path.join(scratch, "work")
        os.mkdir(work)
        arguments = [rix] + (["-n"] if form["n"] else []) + (["-g"] if form["g"] else []) + ["-f", script_path]
        process = subprocess.run(arguments, cwd=work, input=form["input"].encode("utf-8"),
                                 capture_output=True, timeout=TIMEOUT_SECONDS)
        files = {}
        for path in sorted(glob.glob(os.path.join(work, "**"), recursive=True)):
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    files[os.path.relpath(path, work)] = base64.b64encode(f.read()).decode("ascii")
        return {
            "stdout": base64.b64encode(process.stdout).decode("ascii"),
            "stderr": base64.b64encode(process.stderr).decode("ascii"),
            "status": process.returncode,
            "files": files,
        }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rix", required=True)
    parser.add_argument("out")
    args = parser.parse_args()
    rix = os.path.abspath(args.rix)
    tables = sorted(glob.glob(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cases", "*.cases")))
    taken = []
    left = {}
    for table in tables:
        for case in run_cases.parse_cases(table):
            form = page_form(case)
            if isinstance(form, str):
                left[form] = left.get(form, 0) + 1
                continue
            form["name"] = case.name
            form["origin"] = os.path.relpath(case.origin, os.path.dirname(os.path.dirname(table)))
            taken.append(form)
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        expectations = list(pool.map(lambda form: command_line(rix, form), taken))
    kept = []
    for form, expected in zip(taken, expectations):
        # A w file the host cannot create or write (a path into a folder
        # that does not exist, a full device) is a file of the host; the
        # page keeps every w file in memory.
        errors = base64.b64decode(expected["stderr"])
        if any(message in errors for message in HOST_FILE_MESSAGES):
            why = "its w file is a path the host cannot write, and the page keeps w files in memory"
            left[why] = left.get(why, 0) + 1
            continue
        form["expected"] = expected
        kept.append(form)
    taken = kept
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump({"cases": taken, "left": left}, f)
    print("page_cases.py: %d cases for the page; left out: %s" %
          (len(taken), "; ".join("%d as %s" % (n, why) for why, n in sorted(left.items())) or "none"))


if __name__ == "__main__":
    main()
