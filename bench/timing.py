"""Running commands: wall time, peak memory, and their outputs.

Every command runs with LC_ALL=C and writes to /dev/zero (not /dev/null,
where some tools stop early because nothing will read the output). Its input
is a file on standard input, a file named in its arguments, or (for the rows
about pipes) cat of a file through a pipe. posix_spawn keeps the cost of
starting a child small and equal for all.
"""

import os
import shutil
import statistics
import time

import workloads

ENVIRONMENT = dict(os.environ, LC_ALL="C")
SINK = "/dev/zero"
GNU_TIME = "/usr/bin/time"  # reports the peak memory of the program alone


class Command:
    """A command to time: its label, its argv (resolved to a path), and its
    input: `stdin` a file on standard input, or `cat` a file that cat sends
    through a pipe; neither when the argv names the file. quiet: standard
    error to /dev/null. cpus: the processors it may run on (else those of
    the benchmark)."""

    def __init__(self, label, argv, stdin=None, cat=None, quiet=False, cpus=None, checked=True):
        self.label = label
        self.argv = argv
        self.stdin = stdin
        self.cat = cat
        self.quiet = quiet
        self.cpus = cpus
        self.checked = checked  # its output must be rix's (the physical limit's is not)

    def input(self):
        return self.stdin if self.stdin is not None else self.cat


class CommandFailed(RuntimeError):
    pass


def resolve(argv):
    """argv with its program found on PATH, or None when it is absent."""
    path = shutil.which(argv[0])
    return None if path is None else [path] + argv[1:]


def install_hint(argv):
    tool = os.path.basename(argv[0])
    return "%s: install the Debian package %s" % (workloads.PACKAGE_NAMES.get(tool, tool),
                                                  workloads.PACKAGES.get(tool, tool))


def ok_statuses(argv):
    return workloads.OK_STATUSES.get(os.path.basename(argv[0]), (0,))


def start(command, stdout_fd, memory_path=None):
    """Starts the command writing to stdout_fd; returns the pids to wait for,
    the command's own last."""
    argv = command.argv
    if memory_path is not None:
        argv = [GNU_TIME, "-f", "%M", "-o", memory_path] + argv
    pids = []
    actions = [(os.POSIX_SPAWN_DUP2, stdout_fd, 1)]
    if command.quiet:
        actions.append((os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0))
    read_end = None
    if command.cat is not None:
        read_end, write_end = os.pipe()
        cat = shutil.which("cat")
        try:
            pids.append(os.posix_spawn(cat, [cat, command.cat], ENVIRONMENT, file_actions=[
                (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
                (os.POSIX_SPAWN_DUP2, write_end, 1)]))
        finally:
            os.close(write_end)
        actions.append((os.POSIX_SPAWN_DUP2, read_end, 0))
    else:
        actions.append((os.POSIX_SPAWN_OPEN, 0, command.stdin or "/dev/null", os.O_RDONLY, 0))
    # A child keeps the processors of its parent: this process takes the
    # command's for the moment of the spawn.
    saved = os.sched_getaffinity(0)
    try:
        if command.cpus is not None:
            os.sched_setaffinity(0, command.cpus)
        pids.append(os.posix_spawn(argv[0], argv, ENVIRONMENT, file_actions=actions))
    finally:
        if command.cpus is not None:
            os.sched_setaffinity(0, saved)
        if read_end is not None:
            os.close(read_end)
    return pids


def wait(command, pids):
    """Waits for the pids; raises when the command failed."""
    code = 0
    for pid in pids:
        _, status = os.waitpid(pid, 0)
        code = os.waitstatus_to_exitcode(status)
    if code not in ok_statuses(command.argv):
        raise CommandFailed("%s exited with status %d" % (" ".join(command.argv), code))


def timed_run(command):
    """Wall seconds of one run, output to SINK."""
    sink = os.open(SINK, os.O_WRONLY)
    try:
        begun = time.perf_counter()
        pids = start(command, sink)
        wait(command, pids)
        return time.perf_counter() - begun
    finally:
        os.close(sink)


def memory_run(command, memory_path):
    """One run under GNU time: its peak resident memory in KiB. A child forked
    from this Python process directly would report Python's memory as its
    own peak; GNU time is small, so what it reports is the program's."""
    sink = os.open(SINK, os.O_WRONLY)
    try:
        wait(command, start(command, sink, memory_path))
    finally:
        os.close(sink)
    with open(memory_path) as f:
        return int(f.read().split()[-1])


def output_to(command, path):
    """Runs the command once, its standard output into the file at path."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        wait(command, start(command, fd))
    finally:
        os.close(fd)


def rounds(commands, runs, work, log, memory=()):
    """One warm-up round, then `runs` rounds in which the commands take turns
    (A B C A B C ...). The warm-up of each command labelled in `memory` runs
    under GNU time. Returns ({label: [seconds of each round]}, {label: KiB})."""
    peaks = {}
    log("  warm-up")
    for command in commands:
        if command.label in memory and os.path.exists(GNU_TIME):
            peaks[command.label] = memory_run(command, os.path.join(work, "memory"))
        else:
            timed_run(command)
    times = {command.label: [] for command in commands}
    for run in range(runs):
        log("  run %d of %d" % (run + 1, runs))
        for command in commands:
            times[command.label].append(timed_run(command))
    return times, peaks


def median_ms(seconds):
    return statistics.median(seconds) * 1000.0
