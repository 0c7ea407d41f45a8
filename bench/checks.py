"""Output checks: before anything is timed, the standard output of every
command of a row is compared byte for byte with what it must print. A peer
that makes another edit gives no fair ratio."""

import os

import timing


def first_difference(expected_path, command):
    """Runs the command and compares its output with the file's, block by
    block. None when identical, else a description of the first difference."""
    block = 1 << 20
    read_end, write_end = os.pipe()
    try:
        pids = timing.start(command, write_end)
    finally:
        os.close(write_end)
    difference = None
    with os.fdopen(read_end, "rb") as got_stream, open(expected_path, "rb") as expected:
        offset = 0
        lines = 0
        while difference is None:
            got = got_stream.read(block)
            want = expected.read(len(got)) if got else expected.read(block)
            if got == want:
                if not got:
                    break
                lines += got.count(b"\n")
                offset += len(got)
                continue
            common = 0
            while common < min(len(got), len(want)) and got[common] == want[common]:
                common += 1
            line = lines + got.count(b"\n", 0, common) + 1
            if not got or not want:
                difference = "output %s than expected: %d bytes in common" % (
                    "shorter" if not got else "longer", offset + common)
            else:
                start = max(got.rfind(b"\n", 0, common), want.rfind(b"\n", 0, common)) + 1

                def shown(data):
                    end = data.find(b"\n", start)
                    return data[start:end if end >= 0 else len(data)][:80]
                difference = "line %d (byte %d): expected %r, got %r" % (
                    line, offset + common, shown(want), shown(got))
        # Whatever is left unread: the command must still end.
        while got_stream.read(block):
            pass
    try:
        timing.wait(command, pids)
    except timing.CommandFailed as error:
        if difference is None:
            difference = str(error)
    return difference


def check(commands, work, log, reference=None):
    """Compares the output of each command after the first with the first's
    (rix's); with a reference argv, each command's output with the
    reference's on that command's own input instead, rix's included.
    Returns {label: the first difference} for those that differ."""
    differs = {}
    expected = os.path.join(work, "expected.out")
    log("  checking the outputs")
    if reference is None:
        timing.output_to(commands[0], expected)
        to_check = commands[1:]
    else:
        to_check = commands
    for command in to_check:
        if not command.checked:
            continue
        if reference is not None:
            timing.output_to(timing.Command("reference", reference, command.stdin, command.cat),
                             expected)
        difference = first_difference(expected, command)
        if difference is not None:
            differs[command.label] = difference
            log("  MISMATCH: %s differs: %s" % (command.label, difference))
    os.remove(expected)
    return differs
