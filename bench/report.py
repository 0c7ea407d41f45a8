"""The Markdown report: the table of the rows, the scaling check, the notes
on outputs that differed, the machine and the commands."""

import shlex

import machine
import workloads

# The scaling check calls the time ratio between the full corpus and its first
# tenth linear within this band around 10. Below it the fixed cost of a run
# weighs on the small input; above it the cost grows faster than the input.
LINEAR_BAND = (7.0, 13.0)

INPUT_TEXT = {"prose": "prose", "prose_tenth": "prose, first tenth", "long": "prose",
              "many": "prose", "patho": "a's", "patho_long": "a's", "one": "one line"}


class Result:
    """What one row measured on one input."""

    def __init__(self, row, input_name):
        self.row = row
        self.input = input_name
        self.rix_ms = None
        self.peer_ms = {}       # label -> median ms
        self.absent = {}        # label -> how to install it
        self.differs = {}       # label -> the first difference
        self.rss_kib = None
        self.tenth_ms = None    # rix on the first tenth of the corpus
        self.error = None

    def mismatch(self):
        """rix's output is not what it must be: the row's ratios mean nothing."""
        return bool(self.row.peers) and self.row.peers[0].label in self.differs

    def name(self):
        return "%s (%s)" % (self.row.name, INPUT_TEXT.get(self.input, self.input))


def ms(value):
    if value is None:
        return "-"
    if value < 10:
        return "%.2f ms" % value
    return "{:,.0f} ms".format(value)


def kib(value):
    return "-" if value is None else "{:,} KiB".format(value)


def cell(text):
    """A table cell: a '|' would end it."""
    return text.replace("|", "\\|")


def script_text(args):
    return " ".join(shlex.quote(a) for a in args)


def target_text(targets):
    if not targets:
        return "peak RSS ≤ {:,} KiB".format(workloads.RSS_TARGET_KIB)
    parts = []
    for factor, peers in targets:
        if len(peers) == 1:
            parts.append("≤ %g × %s" % (factor, peers[0]))
        else:
            parts.append("≤ %g × the faster of %s" % (factor, " and ".join(peers)))
    return ", ".join(parts)


def verdict(result):
    """'yes', 'no', or why the target cannot be judged."""
    if result.error is not None:
        return "failed"
    if result.mismatch():
        return "**invalid: output differs**"
    if not result.row.targets:
        if result.rss_kib is None:
            return "n/a (peak RSS not measured)"
        return "yes" if result.rss_kib <= workloads.RSS_TARGET_KIB else "no"
    met = True
    for factor, peers in result.row.targets:
        present = [p for p in peers if p in result.peer_ms and p not in result.differs]
        if len(present) < len(peers):
            return "n/a (%s %s)" % (", ".join(p for p in peers if p not in present),
                                    "absent" if not result.differs else "absent or differing")
        fastest = min(result.peer_ms[p] for p in present)
        met = met and result.rix_ms <= factor * fastest
    return "yes" if met else "no"


def ratio_text(result):
    if result.error is not None:
        return result.error
    parts = []
    for peer in result.row.peers:
        if peer.label in result.absent:
            parts.append("%s absent" % peer.label)
        elif peer.label in result.peer_ms:
            text = "%.2f × %s" % (result.rix_ms / result.peer_ms[peer.label], peer.label)
            if peer.label in result.differs or result.mismatch():
                text += " (invalid)"
            parts.append(text)
    return ", ".join(parts) if parts else "-"


def peers_text(result):
    parts = ["%s %s" % (p.label, ms(result.peer_ms[p.label]))
             for p in result.row.peers if p.label in result.peer_ms]
    return ", ".join(parts) if parts else "-"


def label_text(row):
    text = row.label if row.label else "%s `%s`" % (row.name, script_text(row.rix_args))
    return text + (" " + row.note if row.note else "")


def scaling_text(ratio):
    low, high = LINEAR_BAND
    if ratio > high:
        return "not linear"
    if ratio < low:
        return "linear (start-up weighs on the small input)"
    return "linear"


def header(options):
    parts = []
    if "prose" in options.corpora:
        parts.append("prose: %d MB of English-like lines" % options.megabytes)
    if "prose" in options.corpora:
        parts.append("long lines: %d MB of 3,999-character lines of the prose" % options.megabytes)
    parts.append("many patterns: a tenth of the corpus")
    return ("Inputs: %s; medians of %d interleaved runs after one warm-up (start-up: %d runs); "
            "output to /dev/zero; LC_ALL=C; %s."
            % ("; ".join(parts), options.runs, options.startup_runs, machine.processors_text()))


def serial_table(results):
    out = ["| workload | input | rix | peers | ratio | target | met | rix peak RSS |",
           "|---|---|---|---|---|---|---|---|"]
    for r in results:
        out.append("| %s | %s | %s | %s | %s | %s | %s | %s |" % tuple(cell(t) for t in (
            label_text(r.row), INPUT_TEXT.get(r.input, r.input), ms(r.rix_ms), peers_text(r),
            ratio_text(r), target_text(r.row.targets), verdict(r), kib(r.rss_kib))))
    measured = [r for r in results if r.rss_kib is not None]
    if measured:
        worst = max(measured, key=lambda r: r.rss_kib)
        out.append("| peak RSS, the most of any workload | | {:,} KiB ({}) | | | ≤ {:,} KiB (2.0 MiB) "
                   "on every workload | {} | |".format(
                       worst.rss_kib, worst.name(), workloads.RSS_TARGET_KIB,
                       "yes" if worst.rss_kib <= workloads.RSS_TARGET_KIB else "no"))
    elif results:
        out.append("| peak RSS | | not measured (GNU time: install the Debian package time) "
                   "| | | | | |")
    return out


def scaling_table(results, options):
    out = []
    for corpus in options.corpora:
        scaled = [r for r in results if r.tenth_ms is not None and r.input == corpus]
        if not scaled:
            continue
        out += ["", "Scaling on the %s: rix on the first tenth of the corpus (%d MB) against the "
                "whole (%d MB), timed in the same rounds; linear is a ratio of about 10."
                % (corpus, options.megabytes // 10, options.megabytes), "",
                "| workload | first tenth | whole | ratio | |", "|---|---|---|---|---|"]
        for r in scaled:
            ratio = r.rix_ms / r.tenth_ms
            out.append("| %s | %s | %s | %.1f | %s |" % (
                r.row.name, ms(r.tenth_ms), ms(r.rix_ms), ratio, scaling_text(ratio)))
        whole = sum(r.rix_ms for r in scaled)
        tenth = sum(r.tenth_ms for r in scaled)
        out.append("| all of them | %s | %s | %.1f | %s |" % (
            ms(tenth), ms(whole), whole / tenth, scaling_text(whole / tenth)))
    return out


def commands_list(results):
    out = ["", "Commands (input on standard input unless named):", ""]
    seen = set()
    for r in results:
        row = r.row
        if (row.name, row.inputs) in seen:
            continue
        seen.add((row.name, row.inputs))
        shown = [row.shown or "rix " + script_text(row.rix_args)]
        for peer in row.peers:
            shown.append(peer.shown or shlex.join(peer.argv))
        inputs = ", ".join(INPUT_TEXT.get(i, i) for i in row.inputs)
        out.append("- %s (%s): %s" % (row.name, inputs, "; ".join("`%s`" % c for c in shown)))
    return out


def report(results, options, started_load):
    out = []
    invalid = [r.name() for r in results if r.mismatch()]
    if invalid:
        out += ["**MISMATCH: an output differs from what it must be in %s; those ratios are "
                "invalid (see the notes under the table).**" % ", ".join(invalid), ""]
    out += [header(options), ""]
    if results:
        out += serial_table(results)
        out += scaling_table(results, options)

    notes = []
    for r in results:
        for label, hint in r.absent.items():
            notes.append("%s: %s absent (%s)." % (r.name(), label, hint))
        for label, difference in r.differs.items():
            notes.append("%s: **%s's output differs** (%s)." % (r.name(), label, difference))
    differed = any(r.differs for r in results)
    out += ["", "Output checks: before timing, every peer's output was compared byte for byte "
            "with rix's (the first peer of a row is its reference; for start-up, rix's output was "
            "checked against `mawk '{ print; print }'` and only cat was timed)."
            + ("" if differed else " All were identical.")]
    for note in notes:
        out += ["", "- " + note]
    out += ["", "Machine: %s, %s; load average %s at the start, %s at the end. Peers: %s."
            % (machine.cpu_model(), machine.processors_text(), started_load,
               machine.load_average(), machine.peer_versions())]
    out += commands_list(results)
    return "\n".join(out) + "\n"
