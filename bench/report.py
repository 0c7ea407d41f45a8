"""The Markdown report: the table of the everyday rows, the table of the
pattern shapes, the table of the parallel rows, the scaling check, the notes
on outputs that differed, the machine and the commands."""

import copy
import shlex

import corpus
import machine
import workloads

# The scaling check calls the time ratio between the full corpus and its first
# tenth linear within this band around 10. Below it the fixed cost of a run
# weighs on the small input; above it the cost grows faster than the input.
LINEAR_BAND = (7.0, 13.0)

OTHER_INPUTS = {"patho": "a's", "patho_long": "a's", "one": "one line", "big": "logs, big file",
                "wide_xs": "x's", "narrow_xs": "x's"}


def input_text(input_name):
    kind = corpus.kind_of(input_name)
    part = input_name.rpartition("_")[2]
    if part in corpus.PARTS and kind is not None:
        return "%s, first %s" % (kind, part)
    return kind if kind is not None else OTHER_INPUTS.get(input_name, input_name)


class Result:
    """What one row measured on one input."""

    def __init__(self, row, input_name):
        self.row = row
        self.input = input_name
        self.ms = {}            # label -> median ms; "rix" is rix's
        self.spread = {}        # label -> (fastest, slowest) ms of the timed runs
        self.rss = {}           # label -> peak RSS in KiB
        self.absent = {}        # label -> how to install it
        self.differs = {}       # label -> the first difference
        self.tenth_ms = None    # rix on the first tenth of the corpus
        self.error = None

    @property
    def rix_ms(self):
        return self.ms.get("rix")

    @property
    def rss_kib(self):
        return self.rss.get("rix")

    def as_row(self, row):
        """The same measurement reported for another row with the same
        commands (its own targets; the scaling check stays with this one)."""
        twin = copy.copy(self)
        twin.row = row
        twin.tenth_ms = None
        return twin

    def mismatch(self):
        """rix's output is not what it must be: the row's ratios mean nothing."""
        if "rix" in self.differs:
            return True
        return bool(self.row.peers) and self.row.peers[0].label in self.differs

    def name(self):
        return "%s (%s)" % (self.row.name, input_text(self.input))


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


def quoted(arg):
    """An argument as a shell takes it; a tab or a newline as bash's $'\\t'
    and $'\\n', which a table cell shows."""
    if "\t" not in arg and "\n" not in arg:
        return shlex.quote(arg)
    escaped = arg.replace("\\", "\\\\").replace("'", "\\'")
    return "$'%s'" % escaped.replace("\t", "\\t").replace("\n", "\\n")


def script_text(args):
    return " ".join(quoted(a) for a in args)


def target_text(targets):
    if not targets:
        return "peak RSS ≤ {:,} KiB".format(workloads.RSS_TARGET_KIB)
    parts = []
    for target in targets:
        if len(target.peers) == 1:
            parts.append("≤ %g × %s" % (target.factor, target.peers[0]))
        else:
            parts.append("≤ %g × the faster of %s" % (target.factor, " and ".join(target.peers)))
    return ", ".join(parts)


def target_met(result, target):
    """True, False, or why the target cannot be judged."""
    present = [p for p in target.peers if p in result.ms and p not in result.differs]
    missing = [p for p in target.peers if p not in present]
    if target.of not in result.ms:
        missing.append(target.of)
    if missing:
        return "n/a (%s %s)" % (", ".join(missing),
                                "absent" if not result.differs else "absent or differing")
    return result.ms[target.of] <= target.factor * min(result.ms[p] for p in present)


def verdict(result, targets=None):
    """'yes', 'no', or why the targets cannot be judged."""
    targets = result.row.targets if targets is None else targets
    if result.error is not None:
        return "failed"
    if result.mismatch():
        return "**invalid: output differs**"
    if not targets:
        if result.rss_kib is None:
            return "n/a (peak RSS not measured)"
        return "yes" if result.rss_kib <= workloads.RSS_TARGET_KIB else "no"
    met = True
    for target in targets:
        judged = target_met(result, target)
        if not isinstance(judged, bool):
            return judged
        met = met and judged
    return "yes" if met else "no"


def ratio_text(result):
    if result.error is not None:
        return result.error
    parts = []
    for peer in result.row.peers:
        if peer.label in result.absent:
            parts.append("%s absent" % peer.label)
        elif peer.label in result.ms:
            text = "%.2f × %s" % (result.rix_ms / result.ms[peer.label], peer.label)
            if peer.label in result.differs or result.mismatch():
                text += " (invalid)"
            parts.append(text)
    return ", ".join(parts) if parts else "-"


def peers_text(result):
    parts = ["%s %s" % (p.label, ms(result.ms[p.label]))
             for p in result.row.peers if p.label in result.ms]
    return ", ".join(parts) if parts else "-"


def label_text(row):
    if row.group == "shape" and row.label:
        text = "%s: %s" % (row.name, row.label.split(": ", 1)[-1])
    else:
        text = row.label if row.label else "%s `%s`" % (row.name, script_text(row.rix_args))
    return text + (" " + row.note if row.note else "")


def scaling_text(ratio):
    low, high = LINEAR_BAND
    if ratio > high:
        return "not linear"
    if ratio < low:
        return "linear (start-up weighs on the small input)"
    return "linear"


CORPUS_TEXT = {"prose": "English-like lines",
               "logs": "log-like lines (application and access logs, CSV, HTML, stack traces, "
                       "blank and indented lines, prose; 18% of the bytes digits)"}


def header(options, results):
    inputs = {r.input for r in results}
    parts = ["%s: %d MB of %s" % (kind, options.megabytes, CORPUS_TEXT[kind])
             for kind in options.corpora
             if inputs & ({kind} | {kind + "_" + part for part in corpus.PARTS})]
    if inputs & {"long", "long_logs"}:
        parts.append("long lines: %d MB of each in 3,999-character lines" % options.megabytes)
    if inputs & {"many", "many_logs"}:
        parts.append("many patterns: a tenth of each, with wordN tokens")
    if inputs & {"wide", "wide_logs"}:
        parts.append("lines past 4,000 characters: %d kB of each in 10,000-character lines, and "
                     "the same text in 3,999-character lines" % (corpus.wide_bytes(options) // 1000))
    if "wide_xs" in inputs:
        parts.append("x's: %d kB of x's in 10,000- and in 3,999-character lines"
                     % (corpus.wide_bytes(options) // 10000))
    if "big" in inputs:
        parts.append("the parallel rows: %d MB of the log-like lines" % options.parallel_megabytes)
    startup = ""
    if "one" in inputs:
        startup = " (start-up: %d runs)" % options.startup_runs
    return ("Inputs: %s; medians of %d interleaved runs after one warm-up%s; "
            "output to /dev/zero; LC_ALL=C; %s."
            % ("; ".join(parts), options.runs, startup, machine.processors_text()))


def spread_text(result, label):
    """The median of a command and the range of its timed runs."""
    if label not in result.ms:
        return "-"
    if label not in result.spread:
        return ms(result.ms[label])
    low, high = result.spread[label]
    return "%s (%s–%s)" % (ms(result.ms[label]), ms(low), ms(high))


def eight_text(result):
    """rix on 8 processors: its time, against rix on one and against the
    fastest peer that makes the same edit."""
    eight = result.ms.get(workloads.EIGHT_COLUMN)
    if eight is None or result.rix_ms is None:
        return "-"
    parts = [spread_text(result, workloads.EIGHT_COLUMN), "%.2f × 1 processor" % (eight / result.rix_ms)]
    peers = [p.label for p in result.row.peers if p.label in result.ms and p.label not in result.differs]
    if peers:
        best = min(peers, key=lambda p: result.ms[p])
        parts.append("%.2f × %s" % (eight / result.ms[best], best))
    if workloads.EIGHT_COLUMN in result.differs:
        parts.append("(invalid: output differs)")
    return ", ".join(parts)


def limit_text(result):
    """The physical limit, and rix on one and on 8 against it."""
    limit = result.ms.get(workloads.LIMIT)
    if limit is None or result.rix_ms is None:
        return "-"
    parts = [spread_text(result, workloads.LIMIT), "1: %.2f ×" % (result.rix_ms / limit)]
    if workloads.EIGHT_COLUMN in result.ms:
        parts.append("8: %.2f ×" % (result.ms[workloads.EIGHT_COLUMN] / limit))
    return ", ".join(parts)


def rows_table(results, shapes=False):
    columns = ["workload", "input", "rix", "peers", "ratio", "target", "met", "rix peak RSS"]
    eight = any(workloads.EIGHT_COLUMN in r.ms or workloads.LIMIT in r.ms for r in results)
    if eight:
        columns += ["rix on 8 processors", "limit (`cat FILE >/dev/zero`)"]
    if shapes:
        columns.insert(0, "shape")
    out = ["| %s |" % " | ".join(columns), "|%s" % ("---|" * len(columns))]
    for r in results:
        cells = [label_text(r.row), input_text(r.input), spread_text(r, "rix"), peers_text(r),
                 ratio_text(r), target_text(r.row.targets), verdict(r), kib(r.rss_kib)]
        if eight:
            cells += [eight_text(r), limit_text(r)]
        if shapes:
            cells.insert(0, workloads.SHAPES[r.row.shape])
        out.append("| %s |" % " | ".join(cell(t) for t in cells))
    return out


def rss_summary(results, shapes=False):
    """The line of the most peak RSS of any workload of one processor: the
    figure in the rix column, the limit in the target column."""
    measured = [r for r in results if r.rss_kib is not None]
    if not results:
        return []
    cells = ["peak RSS, the most of any workload above", "", "", "", "", "", "", ""]
    if measured:
        worst = max(measured, key=lambda r: r.rss_kib)
        cells[2] = "{:,} KiB ({})".format(worst.rss_kib, worst.name())
        cells[5] = "≤ {:,} KiB (2.0 MiB) on every workload".format(workloads.RSS_TARGET_KIB)
        cells[6] = "yes" if worst.rss_kib <= workloads.RSS_TARGET_KIB else "no"
    else:
        cells[2] = "not measured (GNU time: install the Debian package time)"
    if shapes:
        cells.insert(0, "")
    return ["| %s |" % " | ".join(cells)]


def processors_label(label):
    available = len(machine.processors())
    if label == workloads.ALL:
        return "all %d processors" % available
    if label == workloads.EIGHT:
        return "%d processors" % min(8, available)
    if label == workloads.ONE:
        return "1"
    return label


def parallel_table(results):
    out = ["| workload | measure | time | against | ratio | target | met | peak RSS (all; 1) |",
           "|---|---|---|---|---|---|---|---|"]
    for r in results:
        first = True
        for numerator, denominator in r.row.ratios:
            if denominator == workloads.BASELINE_ONE and denominator not in r.ms \
                    and denominator not in r.absent and r.error is None:
                continue  # no --baseline
            targets = [t for t in r.row.targets if t.of == numerator and denominator in t.peers]
            if numerator in r.ms and denominator in r.ms:
                ratio = "%.2f" % (r.ms[numerator] / r.ms[denominator])
                if r.mismatch() or {numerator, denominator} & set(r.differs):
                    ratio += " (invalid)"
            elif r.error is not None:
                ratio = r.error
            else:
                ratio = "%s absent" % (denominator if denominator not in r.ms else numerator)
            rss = "-"
            if first:
                rss = "%s; %s" % (kib(r.rss.get(workloads.ALL)), kib(r.rss.get(workloads.ONE)))
            measure = "%s against %s" % (processors_label(numerator), processors_label(denominator))
            if denominator == workloads.BASELINE_ONE:
                measure = "1 processor against the baseline's"
            out.append("| %s |" % " | ".join(cell(t) for t in (
                label_text(r.row) if first else "", measure, ms(r.ms.get(numerator)),
                "%s %s" % (denominator, ms(r.ms.get(denominator))), ratio,
                target_text(targets) if targets else "", verdict(r, targets) if targets else "",
                rss)))
            first = False
    for label, text in ((workloads.ALL, "all processors"), (workloads.ONE, "one processor")):
        measured = [r for r in results if r.rss.get(label) is not None]
        if not measured:
            continue
        worst = max(measured, key=lambda r: r.rss[label])
        limit = worst.row.rss[label]
        out.append("| peak RSS on {}, the most of these rows | | {:,} KiB ({}) | | | ≤ {:,} KiB "
                   "| {} | |".format(text, worst.rss[label], worst.row.name, limit,
                                     "yes" if worst.rss[label] <= limit else "no"))
    return out


def scaling_table(results, options):
    out = []
    for kind in options.corpora:
        scaled = [r for r in results if r.tenth_ms is not None and r.input == kind]
        if not scaled:
            continue
        out += ["", "Scaling on the %s: rix on the first tenth of the corpus (%d MB) against the "
                "whole (%d MB), timed in the same rounds; linear is a ratio of about 10."
                % (kind, options.megabytes // 10, options.megabytes), "",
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


def shown_argv(argv):
    """An argv as the list of commands shows it: rix by its name, the cpus
    as taskset gets them, the input of a command that names it as FILE."""
    names = {workloads.RIX: "rix", workloads.BASELINE: "BASELINE", workloads.INPUT: "FILE"}
    names.update({text: machine.cpu_list(count) for count, text in workloads.CPUS.items()})
    return " ".join(quoted(names.get(a, a)) for a in argv)


def commands_list(results, options):
    out = ["", "Commands (input on standard input unless the command names FILE; "
           "`cat FILE |` where it is piped):", ""]
    seen = set()
    for r in results:
        row = r.row
        if row.name in seen:
            continue
        seen.add(row.name)
        shown = [row.shown or "rix " + script_text(row.rix_args)]
        if row.one_processor:
            shown[0] = "taskset -c %s %s" % (machine.cpu_list(1), shown[0])
        for peer in row.peers:
            if workloads.BASELINE in peer.argv and options.baseline is None:
                continue
            text = peer.shown or shown_argv(peer.argv)
            if peer.input:
                text += " (on the 3,999-character lines)"
            shown.append(text)
        if row.pipe:
            shown = ["cat FILE | " + c for c in shown]
        if row.reference:
            shown.append("each output checked against %s on its own input"
                         % shlex.join(row.reference))
        inputs = "; ".join(dict.fromkeys(input_text(i) for i in row.inputs))
        out.append("- %s (%s): %s" % (row.name, inputs, "; ".join("`%s`" % c for c in shown)))
    return out


def report(results, options, started_load):
    out = []
    invalid = [r.name() for r in results if r.mismatch()]
    if invalid:
        out += ["**MISMATCH: an output differs from what it must be in %s; those ratios are "
                "invalid (see the notes under the table).**" % ", ".join(invalid), ""]
    out += [header(options, results), ""]
    serial = [r for r in results if r.row.group == "main"]
    shapes = [r for r in results if r.row.group == "shape"]
    parallel = [r for r in results if r.row.group == "parallel"]
    if serial or shapes:
        out += ["rix runs on one processor (taskset -c %s) in the tables of everyday edits and of "
                "pattern shapes; the table of parallel runs shows what the other processors add."
                % machine.cpu_list(1), ""]
    if serial:
        out += rows_table(serial)
        if not shapes:
            out += rss_summary(serial)
    if shapes:
        if serial:
            out += [""]
        out += ["Pattern shapes: the first row of each shape is its example, the others are "
                "variants (other words, other sets, other characters).", ""]
        out += rows_table(shapes, shapes=True)
        out += rss_summary(serial + shapes, shapes=True)
    if parallel:
        out += ["", "Every processor on one big input: rix as it starts (all %d processors "
                "the run may use) against rix pinned by taskset -c to %s processors and to 1, "
                "against the peers on the same job, and against GNU parallel --pipepart "
                "running rix on pieces of the file."
                % (len(machine.processors()), min(8, len(machine.processors()))), ""]
        out += parallel_table(parallel)
    out += scaling_table(results, options)

    notes = []
    for r in results:
        for label, hint in r.absent.items():
            notes.append("%s: %s absent (%s)." % (r.name(), label, hint))
        for label, difference in r.differs.items():
            notes.append("%s: **%s's output differs** (%s)." % (r.name(), label, difference))
    differed = any(r.differs for r in results)
    exceptions = ["the first peer of a row is its reference"]
    if any(r.row.reference for r in results):
        exceptions.append("for the lines past 4,000 characters, each output with tr's on the "
                          "same input")
    if any(r.row.name == workloads.STARTUP for r in results):
        exceptions.append("for start-up, rix's output was checked against "
                          "`mawk '{ print; print }'` and only cat was timed")
    out += ["", "Output checks: before timing, every peer's output was compared byte for byte "
            "with rix's (%s)." % "; ".join(exceptions)
            + ("" if differed else " All were identical.")]
    for note in notes:
        out += ["", "- " + note]
    out += ["", "Machine: %s, %s; load average %s at the start, %s at the end. Peers: %s."
            % (machine.cpu_model(), machine.processors_text(), started_load,
               machine.load_average(), machine.peer_versions())]
    out += commands_list(results, options)
    return "\n".join(out) + "\n"
