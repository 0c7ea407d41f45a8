#!/usr/bin/env python3
"""Runs the examples of the README and of the manual page, so none can rot.

The examples are terminal transcripts: a line "$ command" is a command, lines
"> more" right after it continue it (as a shell prompts for the rest of a
here-document or a quoted newline), and every other line up to the next
command is its exact output, standard output and standard error together.
Each command runs with bash in a scratch directory that the commands of one
transcript share, with `rix` on PATH and `build/rix` both the program under
test, and `examples/` the project's example scripts.

Where the transcripts stand:

- README.md (Markdown): every fenced block marked `console`. The other blocks
  are `sh` (commands for the reader to run, such as the build) or `text`
  (outputs, syntax). A command of an `sh` block that runs rix is run too,
  and the block right after it must be a `text` block with its output (the
  Quick start does this). Indented code blocks are refused, and so is inline
  code that begins with "rix ": an example must be in a block that is run.
- doc/rix.1 (roff): every .EX/.EE block whose first line begins with "$ ".
  The roff escapes that such a block may use are turned back into the
  characters they stand for; any other escape is refused.

    check_doc_examples.py --rix build/rix --examples examples README.md doc/rix.1
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

TIMEOUT_SECONDS = 20

# rix in the place of a command: at the start, or after a pipe, a ;, &&, ( or $(.
RUNS_RIX = re.compile(r"(?:^|[|;(]|&&|\$\()\s*(?:\S*/)?rix(?=\s|$)")


class Transcript:
    def __init__(self, origin):
        self.origin = origin
        self.steps = []  # (command, expected output lines)


def parse_session(lines, origin):
    """Turns the lines of a transcript into its commands and outputs."""
    transcript = Transcript(origin)
    for line in lines:
        if line.startswith("$ "):
            transcript.steps.append([line[2:], []])
        elif not transcript.steps:
            raise SystemExit("%s: a transcript must begin with a \"$ \" command" % origin)
        elif line.startswith("> ") and not transcript.steps[-1][1]:
            transcript.steps[-1][0] += "\n" + line[2:]
        else:
            transcript.steps[-1][1].append(line)
    return transcript


# --- Markdown

def markdown_blocks(path):
    """Yields (kind, lines, line number) for every fenced code block and
    refuses what would hide an example from the check."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    fence = None
    previous_blank = True
    for number, line in enumerate(lines, 1):
        if fence is not None:
            if line.startswith("```"):
                yield fence[0], fence[1], fence[2]
                fence = None
            else:
                fence[1].append(line)
            continue
        if line.startswith("```"):
            fence = (line[3:].strip(), [], number)
            continue
        if previous_blank and line.startswith("    ") and line.strip():
            raise SystemExit("%s:%d: an indented code block; use a fenced block marked "
                             "console, sh or text" % (path, number))
        for span in re.findall(r"`([^`]+)`", line):
            if span.startswith("rix "):
                raise SystemExit("%s:%d: the example `%s` is not run; put it in a console "
                                 "block" % (path, number, span))
        previous_blank = not line.strip()
    if fence is not None:
        raise SystemExit("%s:%d: a code block is not closed" % (path, fence[2]))


def markdown_transcripts(path):
    transcripts = []
    blocks = list(markdown_blocks(path))
    for index, (kind, lines, number) in enumerate(blocks):
        origin = "%s:%d" % (path, number)
        if kind == "console":
            transcripts.append(parse_session(lines, origin))
        elif kind == "sh":
            runs = [part for line in lines for part in line.split(" && ") if RUNS_RIX.search(part)]
            if not runs:
                continue
            following = blocks[index + 1] if index + 1 < len(blocks) else None
            if following is None or following[0] != "text":
                raise SystemExit("%s: a command that runs rix must be followed by a text "
                                 "block with its output" % origin)
            transcript = Transcript(origin)
            transcript.steps.append([" && ".join(runs), following[1]])
            transcripts.append(transcript)
        elif kind != "text":
            raise SystemExit("%s: a code block must be marked console, sh or text, not %r"
                             % (origin, kind))
    return transcripts


# --- roff

ROFF_ESCAPES = {"e": "\\", "\\": "\\", "-": "-", "&": "", "(aq": "'", "(dq": '"',
                "(ha": "^", "(ti": "~", "(ga": "`"}


def roff_to_text(line, origin):
    out = []
    i = 0
    while i < len(line):
        c = line[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        for escape, text in ROFF_ESCAPES.items():
            if line.startswith(escape, i + 1):
                out.append(text)
                i += 1 + len(escape)
                break
        else:
            raise SystemExit("%s: the roff escape %r cannot be checked in an example"
                             % (origin, line[i:i + 4]))
    return "".join(out)


def roff_transcripts(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    transcripts = []
    block = None
    for number, line in enumerate(lines, 1):
        if line == ".EX":
            block = (number, [])
        elif line == ".EE":
            if block is None:
                raise SystemExit("%s:%d: .EE without .EX" % (path, number))
            start, body = block
            origin = "%s:%d" % (path, start)
            text = [roff_to_text(l, origin) for l in body]
            if text and text[0].startswith("$ "):
                transcripts.append(parse_session(text, origin))
            block = None
        elif block is not None:
            if line.startswith(".") or line.startswith("'"):
                raise SystemExit("%s:%d: a request inside an example" % (path, number))
            block[1].append(line)
    return transcripts


# --- running

def run_transcript(transcript, rix, examples):
    with tempfile.TemporaryDirectory() as scratch:
        bindir = os.path.join(scratch, ".bin")
        os.mkdir(bindir)
        os.symlink(rix, os.path.join(bindir, "rix"))
        os.mkdir(os.path.join(scratch, "build"))
        os.symlink(rix, os.path.join(scratch, "build", "rix"))
        os.symlink(examples, os.path.join(scratch, "examples"))
        env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get("PATH", ""), LC_ALL="C")
        for command, expected_lines in transcript.steps:
            expected = "".join(line + "\n" for line in expected_lines).encode()
            run = subprocess.run(["bash", "-c", command], cwd=scratch, env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, timeout=TIMEOUT_SECONDS)
            if run.stdout != expected:
                return "%s: $ %s\n  printed  %r\n  expected %r" % (
                    transcript.origin, command, run.stdout, expected)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rix", required=True)
    parser.add_argument("--examples", required=True, help="the example scripts' directory")
    parser.add_argument("documents", nargs="+")
    args = parser.parse_args()
    rix = os.path.abspath(args.rix)
    examples = os.path.abspath(args.examples)

    passed = 0
    failures = []
    for document in args.documents:
        if document.endswith(".md"):
            transcripts = markdown_transcripts(document)
        else:
            transcripts = roff_transcripts(document)
        if not transcripts:
            failures.append("%s: no example found" % document)
        for transcript in transcripts:
            failure = run_transcript(transcript, rix, examples)
            if failure:
                failures.append(failure)
            else:
                passed += 1
        print("%s: %d examples, %d commands" % (
            document, len(transcripts), sum(len(t.steps) for t in transcripts)))
    for failure in failures:
        print("FAIL " + failure)
    print("%d passed, %d failed" % (passed, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
