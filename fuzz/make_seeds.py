#!/usr/bin/env python3
"""Makes the seed corpora of the fuzz targets from the end-to-end case tables.

Every case whose command line is options, scripts (-e, -f or the first
argument) and input files becomes one seed of each target: the script alone
for fuzz_script, and the option byte, the script, the separator and the
input for fuzz_run. The tables reach every command, pattern feature and
message, so the seeds do too.

    python3 fuzz/make_seeds.py     (rewrites fuzz/corpus/)
"""

import hashlib
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
import run_cases  # noqa: E402

SEPARATOR = b"\x01"


def seed_of(case):
    """(option byte, script, inputs) of a case, or None when it has another shape."""
    files = {name: content for name, content in case.files if content is not None}
    options = 0
    scripts = []
    args = list(case.args)
    while args and args[0].startswith(b"-") and len(args[0]) > 1:
        letter = args.pop(0)[1:2]
        if letter == b"n":
            options |= 1
        elif letter == b"g":
            options |= 2
        elif letter in (b"e", b"f") and args:
            value = args.pop(0)
            if letter == b"e":
                scripts.append(value)
            elif value.decode() in files:
                scripts.append(files[value.decode()])
            else:
                return None
        else:
            return None
    if not scripts:
        if not args:
            return None
        scripts.append(args.pop(0))
    inputs = []
    for name in args:
        if name.decode("utf-8", "replace") not in files:
            return None
        inputs.append(files[name.decode()])
    if not inputs:
        inputs = [case.stdin]
    if len(inputs) > 2:
        return None
    if len(inputs) == 2:
        options |= 4
    return options, b"\n".join(scripts), inputs


def write_seed(folder, data):
    name = hashlib.sha1(data).hexdigest()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    corpus = os.path.join(HERE, "corpus")
    shutil.rmtree(corpus, ignore_errors=True)
    script_folder = os.path.join(corpus, "script")
    run_folder = os.path.join(corpus, "run")
    os.makedirs(script_folder)
    os.makedirs(run_folder)
    cases_folder = os.path.join(HERE, "..", "tests", "cases")
    count = 0
    for table in sorted(os.listdir(cases_folder)):
        if not table.endswith(".cases"):
            continue
        for case in run_cases.parse_cases(os.path.join(cases_folder, table)):
            seed = seed_of(case)
            if seed is None:
                continue
            options, script, inputs = seed
            # Keep seeds small: the fuzzer grows long lines by itself.
            if len(script) > 600 or sum(len(i) for i in inputs) > 600:
                continue
            write_seed(script_folder, script)
            write_seed(run_folder, bytes([options]) + script + SEPARATOR + SEPARATOR.join(inputs))
            count += 1
    print("%d seeds from the case tables" % count)


if __name__ == "__main__":
    main()
