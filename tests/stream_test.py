#!/usr/bin/env python3
"""Functional tests of rix as a stage of a live pipeline.

A slow writer feeds standard input one line at a time and, before it sends
the next, waits until the output that line must produce has come back: rix
has to handle each line as soon as it has arrived, and show the result at
once on a terminal. Every wait has a generous deadline; a run that misses it
has held on to a line it already had. Nothing here measures time.

Also: `q` ends the run without waiting for input that has not come, and
leaves a regular standard input just after the last line used, so that the
next program reading it goes on from there.

    python3 tests/stream_test.py --rix build/rix
    python3 tests/stream_test.py --rix build-windows/rix.exe --wrapper wine --windows

With --windows only the tests of what Windows has run (no terminals, FIFOs
or signals), and rix's output is expected with CR LF line ends.
"""

import argparse
import os
import select
import shlex
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty

DEADLINE_SECONDS = 10
# The size of rix's reads of an input (INPUT_BLOCK_SIZE in src/rix_limits.h).
READ_BLOCK = 128 * 1024
WINDOWS = False  # rix is a Windows program: line ends are written CR LF


class Failure(Exception):
    pass


class Output:
    """What rix writes on one descriptor, read as it comes."""

    def __init__(self, fd, terminal):
        self.fd = fd
        self.terminal = terminal
        self.data = b""
        self.closed = False

    def _read_some(self, until):
        ready, _, _ = select.select([self.fd], [], [], max(0.0, until - time.monotonic()))
        if not ready:
            return
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:  # a terminal whose other side has closed
            chunk = b""
        if not chunk:
            self.closed = True
        # A terminal turns every newline into a carriage return and newline.
        self.data += chunk.replace(b"\r\n", b"\n") if self.terminal else chunk

    def expect(self, lines, what):
        """Waits until `lines` have come, right after what came before."""
        wanted = b"".join(line + b"\n" for line in lines)
        until = time.monotonic() + DEADLINE_SECONDS
        while len(self.data) < len(wanted) and not self.closed and time.monotonic() < until:
            self._read_some(until)
        got, self.data = self.data[:len(wanted)], self.data[len(wanted):]
        if got != wanted:
            raise Failure("%s: expected %r, got %r" % (what, wanted, got))

    def rest(self):
        until = time.monotonic() + DEADLINE_SECONDS
        while not self.closed and time.monotonic() < until:
            self._read_some(until)
        if not self.closed:
            raise Failure("the output did not end")
        return self.data


def wait_for_exit(process, what):
    try:
        return process.wait(timeout=DEADLINE_SECONDS)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise Failure("%s: rix did not end" % what)


# Slow-writer scenarios: the script, then steps of (line sent, lines that
# must come back before the next line is sent), then the lines that must
# follow once standard input is closed. A script with `$` must look one byte
# past each line, so its output for a line comes once the next line is sent.
TERMINAL_SCENARIOS = [
    ("each line at the end of its cycle", ["s/x/y/"],
     [(b"ax", [b"ay"]), (b"bx", [b"by"]), (b"c", [b"c"])], []),
    ("the print of n before n waits", ["n;s/^/>/"],
     [(b"a", [b"a"]), (b"b", [b">b"]), (b"c", [b"c"])], []),
    ("a p before N waits", ["p;N;s/\\n/+/"],
     [(b"a", [b"a"]), (b"b", [b"a+b"]), (b"c", [b"c"])], []),
    ("the print of n before the look-ahead for the last line waits", ["n;$s/^/L/"],
     [(b"a", []), (b"b", [b"a"]), (b"c", [b"b"]), (b"d", [b"c"])], [b"Ld"]),
]


def run_slow_writer(rix, script, steps, after_close, terminal, what):
    """Standard output is a terminal, or a pipe while every line also goes to
    standard error, which is written unbuffered."""
    if terminal:
        master, slave = os.openpty()
        tty.setraw(slave)
        process = subprocess.Popen(rix + script, stdin=subprocess.PIPE, stdout=slave,
                                   stderr=subprocess.DEVNULL)
        os.close(slave)
        watched = Output(master, True)
    else:
        process = subprocess.Popen(rix + script + ["-e", "w /dev/stderr"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        watched = Output(process.stderr.fileno(), False)
    sent = []
    try:
        for line, back in steps:
            process.stdin.write(line + b"\n")
            process.stdin.flush()
            sent.append(line)
            watched.expect(back, "%s, after sending %r" % (what, b"\\n".join(sent)))
        process.stdin.close()
        watched.expect(after_close, "%s, after closing standard input" % what)
        if watched.rest() != b"":
            raise Failure("%s: more output than expected" % what)
        if terminal:
            status = wait_for_exit(process, what)
        else:
            # Standard output to a pipe is written at the end, all of it.
            everything = process.stdout.read()
            status = wait_for_exit(process, what)
            expected = b"".join(line + b"\n" for line in sent)
            if everything != expected:
                raise Failure("%s: standard output %r, expected %r" % (what, everything, expected))
        if status != 0:
            raise Failure("%s: exit status %d" % (what, status))
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        if terminal:
            os.close(master)


def test_slow_writer_to_terminal(rix):
    for what, script, steps, after_close in TERMINAL_SCENARIOS:
        run_slow_writer(rix, script, steps, after_close, True, "terminal: " + what)


def test_slow_writer_to_pipe(rix):
    # With a pipe as standard output rix still takes each line as it comes;
    # the `w /dev/stderr` added to each script shows when. Both scripts pass
    # the lines through unchanged.
    scenarios = [
        ("lines as they come", [], [(b"a", [b"a"]), (b"b", [b"b"]), (b"c", [b"c"])], []),
        ("the look-ahead for the last line waits for one byte only", ["-e", "$s/^//"],
         [(b"a", []), (b"b", [b"a"]), (b"c", [b"b"])], [b"c"]),
    ]
    for what, script, steps, after_close in scenarios:
        run_slow_writer(rix, script, steps, after_close, False, "pipe: " + what)


def test_terminal_shows_each_cycle_before_a_wait_elsewhere(rix):
    # Line 2 reads a FIFO into the output, and opening it waits for a
    # writer. Line 1's cycle is over by then, so a terminal shows it already.
    with tempfile.TemporaryDirectory() as folder:
        fifo = os.path.join(folder, "fifo")
        os.mkfifo(fifo)
        path = os.path.join(folder, "in")
        with open(path, "wb") as f:
            f.write(b"a\nb\n")
        master, slave = os.openpty()
        tty.setraw(slave)
        process = subprocess.Popen(rix + ["2r " + fifo, path], stdout=slave, stderr=subprocess.DEVNULL)
        os.close(slave)
        watched = Output(master, True)
        try:
            watched.expect([b"a"], "terminal: a cycle before r waits for its file")
            writer = os.open(fifo, os.O_WRONLY)
            os.write(writer, b"r\n")
            os.close(writer)
            watched.expect([b"b", b"r"], "terminal: the cycle of r")
            status = wait_for_exit(process, "terminal: r of a FIFO")
            if status != 0:
                raise Failure("terminal: r of a FIFO: exit status %d" % status)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            os.close(master)


def test_quit_before_the_next_line(rix):
    # The writer sends one line and keeps its end of the pipe open: `1q`
    # must end the run without waiting for more.
    process = subprocess.Popen(rix + ["1q"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        process.stdin.write(b"a\n")
        process.stdin.flush()
        status = wait_for_exit(process, "1q with the writer still there")
        output = process.stdout.read()
        if (status, output) != (0, b"a\r\n" if WINDOWS else b"a\n"):
            raise Failure("1q with the writer still there: status %d, output %r" % (status, output))
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        process.stdin.close()


def test_quit_leaves_the_rest_of_a_regular_input(rix):
    long_lines = b"".join(b"%07d %s\n" % (i, b"x" * 90) for i in range(5000))
    # CR LF lines of 10 bytes after a short first line, so that the CR of
    # line `astride` is the last byte of the first read and its LF the first
    # of the next: on Windows the two are still one line end.
    tens = (READ_BLOCK - 12) // 10
    crlf_lines = b"y" * (READ_BLOCK - 11 - 10 * tens) + b"\r\n" + b"".join(
        b"l%07d\r\n" % i for i in range(2, tens + 100))
    astride = tens + 2
    assert crlf_lines[READ_BLOCK - 1:READ_BLOCK + 1] == b"\r\n"
    crlf_split = crlf_lines.split(b"\r\n")
    cases = [
        # (what, rix arguments, input, what rix writes, what is left for cat)
        ("1q", ["1q"], b"a\nb\nc\n", b"a\n", b"b\nc\n"),
        ("the look-ahead's byte is given back", ["-n", "$p;2q"], b"1\n2\n3\n4\n", b"", b"3\n4\n"),
        ("q on the last line", ["2q"], b"1\n2\n", b"1\n2\n", b""),
        ("q on a last line without a newline", ["-n", "2{p;q;}"], b"1\n2", b"2\n", b""),
        ("within the first of several blocks", ["-n", "3000{p;q;}"], long_lines,
         long_lines.split(b"\n")[2999] + b"\n", b"\n".join(long_lines.split(b"\n")[3000:])),
        ("CR LF line ends", ["2q"], b"1\r\n2\r\n3\r\n", b"1\r\n2\r\n", b"3\r\n"),
        ("the look-ahead after a CR LF", ["-n", "$p;2q"], b"1\r\n2\r\n3\r\n4\r\n", b"", b"3\r\n4\r\n"),
        ("a CR LF astride two reads", ["-n", "%d{p;q;}" % astride], crlf_lines,
         crlf_split[astride - 1] + b"\r\n", b"\r\n".join(crlf_split[astride:])),
        ("the line after a CR LF astride two reads", ["-n", "%d{p;q;}" % (astride + 1)], crlf_lines,
         crlf_split[astride] + b"\r\n", b"\r\n".join(crlf_split[astride + 1:])),
    ]
    with tempfile.TemporaryDirectory() as folder:
        for what, arguments, content, rix_output, rest in cases:
            path = os.path.join(folder, "in")
            with open(path, "wb") as f:
                f.write(content)
            # Both programs share one open file, as `{ rix 1q; cat; } < in`.
            if WINDOWS:
                # Every line end of these outputs is one that Windows reads
                # (LF or CR LF) and writes as CR LF.
                rix_output = rix_output.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            with open(path, "rb") as shared:
                first = subprocess.run(rix + arguments, stdin=shared, capture_output=True,
                                       timeout=DEADLINE_SECONDS)
                second = subprocess.run(["cat"], stdin=shared, capture_output=True,
                                        timeout=DEADLINE_SECONDS)
            if (first.returncode, first.stdout, second.stdout) != (0, rix_output, rest):
                raise Failure("offset, %s: status %d, rix wrote %r, cat got %r" %
                              (what, first.returncode, first.stdout[:80], second.stdout[:80]))


def test_reader_gone_ends_the_run(rix):
    # With SIGPIPE ignored, a write to a pipe whose reader has gone fails:
    # rix must say so and stop at once, not read on while its input lasts
    # (here it never ends).
    process = subprocess.Popen(
        rix + ["p"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))

    def feed():
        line = b"x" * 99 + b"\n"
        try:
            while process.poll() is None:
                process.stdin.write(line * 1000)
        except (BrokenPipeError, ValueError, OSError):
            pass

    writer = threading.Thread(target=feed, daemon=True)
    writer.start()
    try:
        process.stdout.read(10)
        process.stdout.close()
        status = wait_for_exit(process, "a reader that has gone")
        errors = process.stderr.read()
        if (status, errors) != (2, b"rix: write error on /dev/stdout\n"):
            raise Failure("a reader that has gone: status %d, stderr %r" % (status, errors))
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        writer.join(DEADLINE_SECONDS)


TESTS = [
    test_reader_gone_ends_the_run,
    test_slow_writer_to_terminal,
    test_slow_writer_to_pipe,
    test_terminal_shows_each_cycle_before_a_wait_elsewhere,
    test_quit_before_the_next_line,
    test_quit_leaves_the_rest_of_a_regular_input,
]
WINDOWS_TESTS = [test_quit_before_the_next_line, test_quit_leaves_the_rest_of_a_regular_input]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rix", required=True)
    parser.add_argument("--wrapper", default="", help="a command that runs rix (e.g. wine)")
    parser.add_argument("--windows", action="store_true", help="rix is a Windows program")
    options = parser.parse_args()
    global WINDOWS
    WINDOWS = options.windows
    rix = shlex.split(options.wrapper) + [os.path.abspath(options.rix)]
    tests = WINDOWS_TESTS if WINDOWS else TESTS
    failed = 0
    for test in tests:
        try:
            test(rix)
            print("ok   %s" % test.__name__)
        except (Failure, subprocess.TimeoutExpired) as failure:
            failed += 1
            print("FAIL %s: %s" % (test.__name__, failure))
    print("%d of %d tests passed" % (len(tests) - failed, len(tests)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
