#!/usr/bin/env python3
"""Benchmark: rix against the other tools a user could pick for the same edit.

Every row runs one rix script and the peer programs that make the same edit
(cat, wc, grep, ripgrep, tr, mawk, perl, GNU parallel). Before anything is
timed, the output of every peer is compared byte for byte with rix's; the
first peer of a row is its reference, and when rix differs from it the row
is reported as a mismatch and its ratios are marked invalid.

Three groups of rows (see workloads.py): the edits of every day, on a prose
corpus and a log-like one; pattern shapes, each with variants; and one big
log-like input on every processor against one.

Timing: one warm-up round, then --runs rounds in which the commands of a
row take turns (A B C A B C ...); each figure is the median wall time of
its rounds. The warm-up of rix runs under GNU time for its peak resident
memory. Also measured: the start-up cost (many runs over a one-line input,
against cat) and the scaling with the input size (rix on the first tenth of
the corpus, timed in the same rounds: the time ratio should be about 10).

    python3 bench/run.py --rix build/rix                 # the default run
    python3 bench/run.py --rix build/rix --quick         # a short smoke run
    python3 bench/run.py --rix build/rix --only select,dotstar
    python3 bench/run.py --rix build/rix --shapes        # the pattern shapes
    python3 bench/run.py --rix build/rix --parallel --big

The Markdown table goes to standard output, progress to standard error. The
exit status is 1 when an output differed or a command failed, 0 otherwise
(missed targets do not change it: they are figures, not failures).
"""

import argparse
import os
import sys
import tempfile
import time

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

def expand(argv, options, input_path):
    """argv with the placeholders of workloads.py filled in."""
    cpus = {text: machine.cpu_list(count) for count, text in workloads.CPUS.items()}
    filled = {workloads.RIX: options.rix, workloads.BASELINE: options.baseline,
              workloads.INPUT: input_path, **cpus}
    return [filled.get(a, a) for a in argv]


def commands_of(row, input_name, options, paths, result):
    """The commands of the row on the input, rix's first; a peer that is
    absent is noted in the result and left out."""
    def command(label, argv, name, checked=True):
        path = paths[name]
        names_input = workloads.INPUT in argv
        argv = expand(argv, options, path)
        if names_input:
            return Command(label, argv, quiet=row.quiet, checked=checked)
        if row.pipe:
            return Command(label, argv, cat=path, quiet=row.quiet)
        return Command(label, argv, stdin=path, quiet=row.quiet)

    commands = [command("rix", [workloads.RIX] + row.rix_args, input_name)]
    if row.one_processor:
        commands[0].cpus = machine.processors()[:1]
        if options.eight:
            eight = command(workloads.EIGHT_COLUMN, [workloads.RIX] + row.rix_args, input_name)
            eight.cpus = machine.processors()[:8]
            commands.append(eight)
            limit = Command(workloads.LIMIT, expand(workloads.LIMIT_ARGV, options, paths[input_name]),
                            checked=False)
            limit.argv = timing.resolve(limit.argv) or limit.argv
            commands.append(limit)
    for peer in row.peers:
        argv = peer.argv
        if workloads.BASELINE in argv and options.baseline is None:
            continue
        if argv[0] != workloads.RIX:
            argv = timing.resolve(argv)
            if argv is None:
                result.absent[peer.label] = timing.install_hint(peer.argv)
                log("  %s absent (%s); going on without it" % (peer.label, result.absent[peer.label]))
                continue
        commands.append(command(peer.label, argv, (peer.input or {}).get(input_name, input_name), peer.checked))
    return commands


def measure(row, input_name, paths, options, work):
    result = Result(row, input_name)
    commands = commands_of(row, input_name, options, paths, result)
    if row.reference is None:
        result.differs = checks.check(commands, work, log)
    else:
        reference = timing.resolve(row.reference)
        if reference is None:
            raise timing.CommandFailed("the reference %s is absent (%s)" % (
                row.reference[0], timing.install_hint(row.reference)))
        result.differs = checks.check(commands, work, log, reference=reference)

    tenth = input_name + "_tenth"
    if row.scaling and tenth in paths:
        commands.append(Command("rix, first tenth", commands[0].argv, stdin=paths[tenth], cpus=commands[0].cpus))
    memory = tuple(row.rss) or ("rix",)
    times, peaks = timing.rounds(commands, options.runs, work, log, memory=memory)
    result.rss = peaks
    for command in commands:
        if command.label == "rix, first tenth":
            result.tenth_ms = timing.median_ms(times[command.label])
        else:
            result.ms[command.label] = timing.median_ms(times[command.label])
            result.spread[command.label] = (min(times[command.label]) * 1000.0,
                                            max(times[command.label]) * 1000.0)
    return result


def same_commands(row, input_name):
    """What a measurement depends on: rows that agree on it share one."""
    return (tuple(row.rix_args), tuple((p.label, tuple(p.argv)) for p in row.peers), input_name,
            row.pipe, row.quiet, tuple(row.reference or ()))


STARTUP_ROW = workloads.Row(workloads.STARTUP, ("one",), ["p"],
                            [workloads.Peer("mawk", workloads.STARTUP_CHECK), workloads.CAT],
                            [workloads.under(1.0, "cat")], label="start-up: `p` on a one-line input",
                            one_processor=False)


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
    result.rss = peaks
    result.ms["rix"] = timing.median_ms(times["rix"])
    if "cat" in times:
        result.ms["cat"] = timing.median_ms(times["cat"])
    return result


# ---- Main -------------------------------------------------------------------------

ALL_ROWS = workloads.ROWS + workloads.SHAPE_ROWS + workloads.PARALLEL_ROWS


def options_of(argv):
    names = sorted({r.name for r in ALL_ROWS} | {workloads.STARTUP} | set(workloads.SHAPES))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rix", default="build/rix", help="the rix to measure")
    parser.add_argument("--megabytes", type=int, help="corpus size (default 100; --quick 10)")
    parser.add_argument("--runs", type=int, help="timed runs per command (default 5; --quick 3)")
    parser.add_argument("--startup-runs", type=int,
                        help="runs of the start-up figure (default 200; --quick 50)")
    parser.add_argument("--only", help="rows to run, comma-separated, by name or by shape: "
                        + ", ".join(names))
    parser.add_argument("--shapes", action="store_true",
                        help="the pattern shapes, the example and the variants of each")
    parser.add_argument("--parallel", action="store_true",
                        help="the rows of one big input on every processor")
    parser.add_argument("--all", action="store_true", help="every row, every variant")
    parser.add_argument("--corpus", help="the corpora of the rows that run on one, "
                        "comma-separated: " + ",".join(corpus.GENERATORS) + " (default both)")
    parser.add_argument("--parallel-megabytes", type=int,
                        help="size of the big input of the parallel rows (default 150; "
                        "--quick 30; --big 1000)")
    parser.add_argument("--big", action="store_true",
                        help="the parallel rows on a 1 GB input")
    parser.add_argument("--baseline", help="an earlier build of rix: the parallel rows also "
                        "time its serial run against this one's")
    parser.add_argument("--quick", action="store_true", help="a short smoke run")
    parser.add_argument("--eight", action="store_true",
                        help="the rows of one processor also time rix on the first 8 processors "
                        "and the physical limit, `cat FILE >/dev/zero`")
    options = parser.parse_args(argv)
    defaults = (10, 3, 50, 30) if options.quick else (100, 5, 200, 150)
    if options.big and options.parallel_megabytes is None:
        options.parallel_megabytes = 1000
    for field, default in zip(("megabytes", "runs", "startup_runs", "parallel_megabytes"),
                              defaults):
        if getattr(options, field) is None:
            setattr(options, field, default)
    if min(options.megabytes, options.runs, options.startup_runs,
           options.parallel_megabytes) < 1:
        parser.error("--megabytes, --runs, --startup-runs and --parallel-megabytes must be "
                     "at least 1")
    options.corpora = list(corpus.GENERATORS)
    if options.corpus:
        options.corpora = [n.strip() for n in options.corpus.split(",") if n.strip()]
        unknown = [n for n in options.corpora if n not in corpus.GENERATORS]
        if unknown or not options.corpora:
            parser.error("unknown corpus %s; the corpora are %s" % (
                ", ".join(unknown), ", ".join(corpus.GENERATORS)))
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
    if options.baseline is not None:
        options.baseline = os.path.abspath(options.baseline)
        if not os.access(options.baseline, os.X_OK):
            parser.error("no rix at %s (--baseline)" % options.baseline)
    return options


def chosen_rows(options):
    """The rows to run, and whether the start-up figure runs. By default:
    the everyday rows, the parallel rows and the start-up figure (the shapes
    with their variants take longer than the rest together); --only,
    --shapes and --parallel each add theirs to a selection of their own."""
    if options.all:
        return ALL_ROWS, True
    if options.selected is None and not options.shapes and not options.parallel:
        return workloads.ROWS + workloads.PARALLEL_ROWS, True
    wanted = set(options.selected or ())
    rows = [row for row in ALL_ROWS if row.name in wanted or row.shape in wanted
            or (options.shapes and row.group == "shape")
            or (options.parallel and row.group == "parallel")]
    return rows, workloads.STARTUP in wanted


def plan(options):
    """The (row, input) pairs, and whether the start-up figure runs."""
    rows, startup = chosen_rows(options)
    pairs = [(row, input_name) for row in rows for input_name in row.inputs
             if corpus.kind_of(input_name) in options.corpora + [None]]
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
    measured = {}
    with tempfile.TemporaryDirectory(prefix="rix-bench-") as work:
        paths = corpus.make_inputs(work, options, sources, log)
        for row, input_name in pairs:
            log("%s on %s" % (row.name, input_name))
            begun = time.monotonic()
            key = same_commands(row, input_name)
            if key in measured:
                log("  the same commands as %s: measured once" % measured[key].row.name)
                results.append(measured[key].as_row(row))
                continue
            try:
                results.append(measure(row, input_name, paths, options, work))
                measured[key] = results[-1]
            except timing.CommandFailed as error:
                log("  FAILED: %s" % error)
                failed = Result(row, input_name)
                failed.error = str(error)
                results.append(failed)
            log("  %.1f s" % (time.monotonic() - begun))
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
