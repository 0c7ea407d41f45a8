#!/usr/bin/env python3
"""End-to-end runner: runs rix over the cases of one or more .cases files.

A case file is a sequence of cases. A case starts with a line "=== name" and
holds one field per line; lines starting with '#' and blank lines are
ignored. A field is "key: value" (the value is an escaped byte string) or
"key= expression" (a Python expression giving str, bytes or, for args, a
list of them). Escapes: \\n \\t \\r \\0 \\\\ \\xHH; any other byte stands for
itself, so scripts keep their backslashes in "args:".

  args: -n 2p in.txt        command-line arguments, split like a shell does
                            (single quotes keep everything literal)
  args= ["-e", "a\\\\\\nb"] the same as a Python list
  stdin: a\\nb\\n           standard input (default: empty)
  stdin closed              standard input is closed
  stdin file NAME           standard input reads the fixture file NAME
  stdout closed             standard output is closed (so is "stderr closed")
  stdout full               standard output is /dev/full (writes fail)
  stdout append NAME        standard output appends to the fixture file NAME
                            (also "stderr append NAME")
  file size limit BYTES     no file rix writes may grow past BYTES (a larger
                            write fails, as on a full disk): for cases that
                            would otherwise fill the disk when they fail
  file NAME: text           a fixture file, created before the run
  dir NAME                  a fixture directory
  link NAME TARGET          a fixture symbolic link NAME to TARGET
  fifo NAME                 a fixture FIFO, which nothing writes to
  stdout: text              expected standard output (default: empty)
  stderr: text              expected standard error (default: empty)
  status: 2                 expected exit status (default: 0)
  expect NAME: text         a file that must exist afterwards, with this content
  absent NAME               a file that must not exist afterwards
  fast paths only: reason   the case needs the fast paths: a run with --general
                            skips it and says why. The reason is one of two:
                            "step limit: ..." (a search that reaches the step
                            limit without the matcher's shortcuts: the one
                            place where the two engines may give other bytes)
                            or "too slow: ..." (the same bytes, in hours)
  windows skip: reason      the case needs what Windows lacks (FIFOs,
                            /dev/full, closed descriptors, POSIX paths): a
                            run with --windows skips it and says why
  windows stdout: text      what a run with --windows must write instead
                            (also "windows stderr:", "windows expect NAME:"),
                            as the bytes themselves, for cases whose input
                            has CR LF line ends

With --windows (rix.exe under a wrapper such as wine), line ends follow the
platform: every LF of an expected standard output, standard error and file
is expected as CR LF, unless the case gives its Windows bytes itself or the
file is expected as its fixture was (a file rix must leave alone). Inputs
stay as the case gives them, so an LF-only input is read as it is on Linux.

Every run happens in a fresh temporary directory, which is the working
directory of rix, so relative paths in cases name fixtures.
"""

import argparse
import concurrent.futures
import os
import resource
import shlex
import signal
import subprocess
import sys
import tempfile

# A case that runs longer has hung. Builds under the sanitizers run some
# searches ten times slower (a search that gives up takes its 40 million
# steps): CI gives them more time through RIX_CASE_TIMEOUT.
TIMEOUT_SECONDS = int(os.environ.get("RIX_CASE_TIMEOUT", "20"))



# Why a case may be kept from the general engine: only a search that
# reaches the step limit may give other bytes there (rix.h says so); the
# other cases are too slow without the fast paths, and give the same bytes.
FAST_ONLY_REASONS = ("step limit:", "too slow:")

def unescape(text):
    """Decodes the escaped byte-string syntax of case values."""
    raw = text.encode("utf-8", "surrogateescape")
    out = bytearray()
    i = 0
    simple = {ord("n"): 10, ord("t"): 9, ord("r"): 13, ord("0"): 0, ord("\\"): 92}
    while i < len(raw):
        c = raw[i]
        if c == 92 and i + 1 < len(raw):
            n = raw[i + 1]
            if n in simple:
                out.append(simple[n])
                i += 2
                continue
            if n == ord("x") and i + 4 <= len(raw):
                out.append(int(raw[i + 2:i + 4], 16))
                i += 4
                continue
        out.append(c)
        i += 1
    return bytes(out)


def to_bytes(value):
    if isinstance(value, bytes):
        return value
    if isinstance(value, str):
        return value.encode("utf-8", "surrogateescape")
    raise TypeError("expected str or bytes, got %r" % type(value))


class Case:
    def __init__(self, name, origin):
        self.name = name
        self.origin = origin
        self.args = []
        self.stdin = b""
        self.stdin_closed = False
        self.closed = []     # descriptors closed in the child
        self.stdout_full = False
        self.stdout_append = None
        self.stderr_append = None
        self.file_size_limit = None
        self.stdin_file = None
        self.files = []      # (name, bytes or None for a directory)
        self.links = []      # (name, target)
        self.fifos = []      # names
        self.stdout = b""
        self.stderr = b""
        self.status = 0
        self.expect = []     # (name, bytes)
        self.absent = []
        self.fast_only = None  # why the case needs the fast paths
        self.windows_skip = None  # why the case cannot run on Windows
        self.windows = {}     # what Windows writes instead: stdout, stderr, NAME


def parse_value(sep, value):
    if sep == ":":
        return unescape(value)
    return eval(value, {"__builtins__": __builtins__})  # the tables are ours


def parse_cases(path):
    cases = []
    current = None
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    for number, line in enumerate(lines, 1):
        where = "%s:%d" % (path, number)
        if line.startswith("==="):
            current = Case(line[3:].strip(), where)
            cases.append(current)
            continue
        if not line.strip() or line.startswith("#"):
            continue
        if current is None:
            raise SystemExit("%s: field before the first case" % where)
        if line.startswith("fast paths only:"):
            current.fast_only = line[len("fast paths only:"):].strip()
            if not current.fast_only.startswith(FAST_ONLY_REASONS):
                raise SystemExit("%s: a case is for the fast paths only for one of the reasons %s"
                                 % (where, ", ".join(repr(r) for r in FAST_ONLY_REASONS)))
            continue
        if line.startswith("windows skip:"):
            current.windows_skip = line[len("windows skip:"):].strip()
            continue
        windows = line.startswith("windows ")
        if windows:
            line = line[len("windows "):]
        if line.endswith(":"):
            line += " "  # "key:" alone is an empty value
        colon = line.find(": ")
        equals = line.find("= ")
        if colon < 0 and equals < 0:
            words = line.split()
            if words[0] == "dir" and len(words) == 2:
                current.files.append((words[1], None))
            elif words[0] == "link" and len(words) == 3:
                current.links.append((words[1], words[2]))
            elif words[0] == "fifo" and len(words) == 2:
                current.fifos.append(words[1])
            elif words[0] == "absent" and len(words) == 2:
                current.absent.append(words[1])
            elif words == ["stdin", "closed"]:
                current.stdin_closed = True
                current.closed.append(0)
            elif words == ["stdout", "closed"]:
                current.closed.append(1)
            elif words == ["stderr", "closed"]:
                current.closed.append(2)
            elif words[:2] == ["stdin", "file"] and len(words) == 3:
                current.stdin_file = words[2]
            elif words[:2] == ["stdout", "append"] and len(words) == 3:
                current.stdout_append = words[2]
            elif words[:2] == ["stderr", "append"] and len(words) == 3:
                current.stderr_append = words[2]
            elif words[:3] == ["file", "size", "limit"] and len(words) == 4:
                current.file_size_limit = int(words[3])
            elif words == ["stdout", "full"]:
                current.stdout_full = True
            else:
                raise SystemExit("%s: cannot read field %r" % (where, line))
            continue
        if colon < 0 or (0 <= equals < colon):
            key, sep, value = line[:equals], "=", line[equals + 2:]
        else:
            key, sep, value = line[:colon], ":", line[colon + 2:]
        words = key.split()
        if windows:
            if words[0] not in ("stdout", "stderr", "expect") or sep != ":":
                raise SystemExit("%s: a windows field gives stdout, stderr or expect NAME" % where)
            current.windows[words[1] if words[0] == "expect" else words[0]] = unescape(value)
            continue
        try:
            # "args:" is split like a shell does, with no escapes of ours.
            parsed = value if (words[0] == "args" and sep == ":") else parse_value(sep, value)
        except Exception as error:  # a broken table must say where
            raise SystemExit("%s: %s" % (where, error))
        field = words[0]
        if field == "args":
            if sep == ":":
                current.args = [to_bytes(w) for w in shlex.split(value)]
            else:
                current.args = [to_bytes(w) for w in parsed]
        elif field == "stdin":
            current.stdin = to_bytes(parsed)
        elif field == "stdout":
            current.stdout = to_bytes(parsed)
        elif field == "stderr":
            current.stderr = to_bytes(parsed)
        elif field == "status":
            current.status = int(value)
        elif field == "file" and len(words) == 2:
            current.files.append((words[1], to_bytes(parsed)))
        elif field == "expect" and len(words) == 2:
            current.expect.append((words[1], to_bytes(parsed)))
        else:
            raise SystemExit("%s: unknown field %r" % (where, key))
    return cases


def show(data):
    text = repr(data)
    return text if len(text) <= 400 else text[:200] + " ... " + text[-150:]


def crlf(data):
    return data.replace(b"\n", b"\r\n")


def run_case(command, case, windows=False):
    """Runs one case with `command` (the program, after its wrapper if any);
    the list of what went wrong."""
    problems = []
    expected_stdout, expected_stderr = case.stdout, case.stderr
    expected_files = case.expect
    if windows:
        expected_stdout = case.windows.get("stdout", crlf(case.stdout))
        expected_stderr = case.windows.get("stderr", crlf(case.stderr))
        # A file expected as its fixture is one rix must leave alone: its
        # bytes stay as they were, LF line ends and all.
        fixtures = dict(case.files)
        expected_files = [(name, case.windows.get(name, content if fixtures.get(name) == content else crlf(content)))
                          for name, content in case.expect]
    with tempfile.TemporaryDirectory(prefix="rix-case-") as work:
        for name, content in case.files:
            path = os.path.join(work, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if content is None:
                os.makedirs(path, exist_ok=True)
            else:
                with open(path, "wb") as f:
                    f.write(content)
        for name, target in case.links:
            os.symlink(target, os.path.join(work, name))
        for name in case.fifos:
            os.mkfifo(os.path.join(work, name))
        stdin = subprocess.PIPE
        if case.stdin_closed:
            stdin = None
        elif case.stdin_file is not None:
            stdin = open(os.path.join(work, case.stdin_file), "rb")
        stdout = subprocess.PIPE
        if case.stdout_full:
            stdout = open("/dev/full", "wb")
        elif case.stdout_append is not None:
            stdout = open(os.path.join(work, case.stdout_append), "ab")

        stderr = subprocess.PIPE
        if case.stderr_append is not None:
            stderr = open(os.path.join(work, case.stderr_append), "ab")

        def prepare_child():
            for fd in case.closed:
                os.close(fd)
            if case.file_size_limit is not None:
                # A write past the limit then fails with an error rather
                # than ending rix by the signal.
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (case.file_size_limit, case.file_size_limit))
        try:
            process = subprocess.Popen(
                command + case.args, cwd=work, stdin=stdin,
                stdout=stdout, stderr=stderr,
                close_fds=True,
                preexec_fn=prepare_child if case.closed or case.file_size_limit is not None else None)
            out, err = process.communicate(
                case.stdin if stdin is subprocess.PIPE else None, timeout=TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            return ["timed out after %d s" % TIMEOUT_SECONDS]
        finally:
            if stdout is not subprocess.PIPE:
                stdout.close()
            if stderr is not subprocess.PIPE:
                stderr.close()
            if stdin not in (subprocess.PIPE, None):
                stdin.close()
        if out is None:
            out = b""
        if err is None:
            err = b""
        if out != expected_stdout:
            problems.append("stdout\n    expected %s\n    got      %s" % (show(expected_stdout), show(out)))
        if err != expected_stderr:
            problems.append("stderr\n    expected %s\n    got      %s" % (show(expected_stderr), show(err)))
        if process.returncode != case.status:
            problems.append("status: expected %d, got %d" % (case.status, process.returncode))
        for name, content in expected_files:
            path = os.path.join(work, name)
            if not os.path.isfile(path):
                problems.append("file %s was not created" % name)
                continue
            with open(path, "rb") as f:
                got = f.read()
            if got != content:
                problems.append("file %s\n    expected %s\n    got      %s" % (name, show(content), show(got)))
        for name in case.absent:
            if os.path.exists(os.path.join(work, name)):
                problems.append("file %s exists" % name)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rix", required=True, help="the rix program to test")
    parser.add_argument("--general", action="store_true",
                        help="the program runs with its fast paths off: skip the cases that need them")
    parser.add_argument("--wrapper", default="",
                        help="a command that runs the program, split like a shell does (e.g. wine)")
    parser.add_argument("--windows", action="store_true",
                        help="the program is a Windows one: skip the cases Windows cannot run, "
                             "expect CR LF line ends")
    parser.add_argument("--jobs", type=int, default=1, help="cases run at once")
    parser.add_argument("case_files", nargs="+")
    options = parser.parse_args()
    command = shlex.split(options.wrapper) + [os.path.abspath(options.rix)]
    command = [to_bytes(word) for word in command]
    runnable = []
    for path in options.case_files:
        for case in parse_cases(path):
            if options.general and case.fast_only:
                print("skip %s (%s): %s" % (case.name, case.origin, case.fast_only))
            elif options.windows and case.windows_skip:
                print("skip %s (%s): %s" % (case.name, case.origin, case.windows_skip))
            else:
                runnable.append(case)
    # Each case runs in a directory of its own, so cases may run at once; the
    # report keeps the order of the tables.
    with concurrent.futures.ThreadPoolExecutor(max(1, options.jobs)) as pool:
        outcomes = pool.map(lambda case: run_case(command, case, options.windows), runnable)
        failed = 0
        for case, problems in zip(runnable, outcomes):
            if problems:
                failed += 1
                print("FAIL %s (%s)\n  args %s" % (case.name, case.origin, show(case.args)))
                for problem in problems:
                    print("  " + problem)
    print("%d of %d cases passed" % (len(runnable) - failed, len(runnable)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
