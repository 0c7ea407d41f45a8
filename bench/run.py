#!/usr/bin/env python3
"""Benchmark: rix against the other tools a user could pick for the same edit.

Every row runs one rix script and the peer programs that make the same edit
(cat, wc, grep, ripgrep, tr, mawk, perl). Before anything is timed, the output of every peer is
compared byte for byte with rix's; the first peer of a row is its
reference, and when rix differs from it the row is reported as a mismatch
and its ratios are marked invalid.

Timing: one warm-up round, then --runs rounds in which the commands of a
row take turns (A B C A B C ...); each figure is the median wall time of
its rounds. The warm-up of rix runs under GNU time for its peak resident
memory. Also measured: the start-up cost (many runs over a one-line input,
against cat) and the scaling with the input size (rix on the first tenth of
the corpus, timed in the same rounds: the time ratio should be about 10).

    python3 bench/run.py --rix build/rix                 # the full run
    python3 bench/run.py --rix build/rix --quick         # a short smoke run
    python3 bench/run.py --rix build/rix --only select,dotstar

The Markdown table goes to standard output, progress to standard error. The
exit status is 1 when an output differed or a command failed, 0 otherwise
(missed targets do not change it: they are figures, not failures).
"""

import argparse
import os
import sys
import tempfile

import checks
import corpus
import machine
import report
import timing
import workloads
from report import Result
from timing import Command


def log(text):
    print(text, file=sys.stderr, flush=True)


# ---- Rows -----------------------------------------------------------------------

def measure(row, input_name, rix, paths, options, work):
    result = Result(row, input_name)
    input_path = paths[input_name]
    commands = [Command("rix", [rix] + row.rix_args, stdin=input_path)]
    for peer in row.peers:
        found = timing.resolve(peer.argv)
        if found is None:
            result.absent[peer.label] = timing.install_hint(peer.argv)
            log("  %s absent (%s); going on without it" % (peer.label, result.absent[peer.label]))
            continue
        commands.append(Command(peer.label, found, stdin=input_path))
    result.differs = checks.check(commands, work, log)

    tenth = input_name + "_tenth"
    if row.scaling and tenth in paths:
        commands.append(Command("rix, first tenth", commands[0].argv, stdin=paths[tenth]))
    times, peaks = timing.rounds(commands, options.runs, work, log, memory=("rix",))
    result.rss_kib = peaks.get("rix")
    result.rix_ms = timing.median_ms(times["rix"])
    for command in commands[1:]:
        if command.label == "rix, first tenth":
            result.tenth_ms = timing.median_ms(times[command.label])
        else:
            result.peer_ms[command.label] = timing.median_ms(times[command.label])
    return result


STARTUP_ROW = workloads.Row(workloads.STARTUP, ("one",), ["p"],
                            [workloads.Peer("mawk", workloads.STARTUP_CHECK), workloads.CAT],
                            [workloads.under(1.0, "cat")], label="start-up: `p` on a one-line input")


def measure_startup(rix, paths, options, work):
    """Median wall time per run of `p` over one line, against cat."""
    result = Result(STARTUP_ROW, "one")
    input_path = paths["one"]
    rix_command = Command("rix", [rix, "p"], stdin=input_path)
    check = timing.resolve(workloads.STARTUP_CHECK)
    if check is None:
        result.absent["mawk"] = timing.install_hint(workloads.STARTUP_CHECK)
        log("  mawk absent (%s): the output is not checked" % result.absent["mawk"])
    else:
        result.differs = checks.check([rix_command, Command("mawk", check, stdin=input_path)],
                                      work, log)
    commands = [rix_command]
    cat = timing.resolve(["cat"])
    if cat is None:
        result.absent["cat"] = timing.install_hint(["cat"])
    else:
        commands.append(Command("cat", cat, stdin=input_path))
    log("  %d runs" % options.startup_runs)
    times, peaks = timing.rounds(commands, options.startup_runs, work, log=lambda _: None,
                                 memory=("rix",))
    result.rss_kib = peaks.get("rix")
    result.rix_ms = timing.median_ms(times["rix"])
    if "cat" in times:
        result.peer_ms["cat"] = timing.median_ms(times["cat"])
    return result


# ---- Main -------------------------------------------------------------------------

def options_of(argv):
    names = sorted({r.name for r in workloads.ROWS} | {workloads.STARTUP})
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rix", default="build/rix", help="the rix to measure")
    parser.add_argument("--megabytes", type=int, help="corpus size (default 100; --quick 10)")
    parser.add_argument("--runs", type=int, help="timed runs per command (default 5; --quick 3)")
    parser.add_argument("--startup-runs", type=int,
                        help="runs of the start-up figure (default 200; --quick 50)")
    parser.add_argument("--only", help="rows to run, comma-separated: " + ",".join(names))
    parser.add_argument("--quick", action="store_true", help="a short smoke run")
    options = parser.parse_args(argv)
    defaults = (10, 3, 50) if options.quick else (100, 5, 200)
    for field, default in zip(("megabytes", "runs", "startup_runs"), defaults):
        if getattr(options, field) is None:
            setattr(options, field, default)
    if min(options.megabytes, options.runs, options.startup_runs) < 1:
        parser.error("--megabytes, --runs and --startup-runs must be at least 1")
    options.corpora = list(corpus.GENERATORS)
    options.selected = None
    if options.only:
        options.selected = [n.strip() for n in options.only.split(",") if n.strip()]
        unknown = [n for n in options.selected if n not in names]
        if unknown:
            parser.error("unknown row %s; the rows are %s" % (", ".join(unknown), ", ".join(names)))
    rix = os.path.abspath(options.rix)
    if not os.access(rix, os.X_OK):
        parser.error("no rix at %s (build it, or name it with --rix)" % rix)
    options.rix = rix
    return options


def plan(options):
    """The (row, input) pairs, and whether the start-up figure runs."""
    wanted = options.selected
    pairs = [(row, input_name) for row in workloads.ROWS if wanted is None or row.name in wanted
             for input_name in row.inputs]
    startup = wanted is None or workloads.STARTUP in wanted
    return pairs, startup


def main(argv=None):
    options = options_of(argv)
    if not os.path.exists(timing.GNU_TIME):
        log("GNU time absent: install the Debian package time; peak memory is not measured")
    started_load = machine.load_average()
    pairs, startup = plan(options)
    sources = {input_name for _, input_name in pairs}
    sources |= {i + "_tenth" for row, i in pairs if row.scaling and i in corpus.GENERATORS}
    if startup:
        sources.add("one")
    results = []
    with tempfile.TemporaryDirectory(prefix="rix-bench-") as work:
        paths = corpus.make_inputs(work, options, sources, log)
        for row, input_name in pairs:
            log("%s on %s" % (row.name, input_name))
            try:
                results.append(measure(row, input_name, options.rix, paths, options, work))
            except timing.CommandFailed as error:
                log("  FAILED: %s" % error)
                failed = Result(row, input_name)
                failed.error = str(error)
                results.append(failed)
        if startup:
            log(workloads.STARTUP)
            try:
                results.append(measure_startup(options.rix, paths, options, work))
            except timing.CommandFailed as error:
                log("  FAILED: %s" % error)
                failed = Result(STARTUP_ROW, "one")
                failed.error = str(error)
                results.append(failed)
    sys.stdout.write(report.report(results, options, started_load))
    bad = any(r.differs or r.error is not None for r in results)
    if bad:
        log("some outputs differed or a command failed: see the notes under the table")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
