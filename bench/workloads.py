"""What the benchmark runs: one line per row.

A row names the edit, the inputs it runs on, the rix arguments, the peers
that must give the same output (the first is the reference) and the targets.
To add a row, add a line to ROWS, SHAPE_ROWS or PARALLEL_ROWS;
`python3 bench/run.py --only NAME` runs it alone.

Inputs: PROSE and LOGS are the corpora (see corpus.py), BOTH runs a row on
each; the other inputs are named in corpus.make_inputs.

Targets: under(0.5, "mawk") means rix's time at most 0.5 times mawk's;
under(0.5, "grep", "mawk") compares with the faster of the two;
under(0.2, ONE, of=EIGHT) compares two commands of the row other than rix.
A row with no target is judged by rix's peak memory alone.

Three groups of rows: ROWS, the edits of every day on both corpora;
SHAPE_ROWS, pattern shapes, each with the example first and variants of it
(other words, other sets, other characters) after, so that a gain for the
example alone shows; PARALLEL_ROWS, one big input on every processor
against one (taskset), against the peers, and against GNU parallel.

In an argv, RIX stands for the rix measured, BASELINE for the rix of
--baseline, INPUT for the path of the row's input and CPUS[n] for the first
n processors the run may use.
"""

import corpus

PROSE = ("prose",)
LOGS = ("logs",)
BOTH = PROSE + LOGS

# Peak resident memory rix may use on any workload of one processor, in KiB
# (2.0 MiB); on all processors, the parallel rows allow 100 MiB.
RSS_TARGET_KIB = 2048
RSS_PARALLEL_KIB = 100 * 1024

RIX = "{rix}"
BASELINE = "{baseline}"  # the rix of --baseline; its peers run only with one
INPUT = "{input}"
CPUS = {1: "{cpus:1}", 8: "{cpus:8}"}

# The Debian package that installs each peer, named when a peer is absent.
PACKAGES = {"cat": "coreutils", "wc": "coreutils", "tr": "coreutils", "grep": "grep",
            "rg": "ripgrep", "mawk": "mawk", "perl": "perl", "taskset": "util-linux",
            "parallel": "parallel"}
PACKAGE_NAMES = {"rg": "ripgrep"}  # the name a user knows a peer by

# The columns every row of one processor gains (run.py --eight): rix on the
# first 8 processors, and the physical limit, the input read and thrown
# away (`cat INPUT >/dev/zero`), which makes no edit and is not checked.
EIGHT_COLUMN = "rix on 8"
LIMIT = "cat >/dev/zero"
LIMIT_ARGV = ["cat", INPUT]

# Exit statuses that mean success: grep and ripgrep say 1 when nothing matched.
OK_STATUSES = {"grep": (0, 1), "rg": (0, 1)}


class Peer:
    """A command that makes the same edit: its label in the table, its argv
    (input on standard input, unless the argv names INPUT), and how the
    list of commands shows it when the argv is too long to read. `input`
    maps the row's input to another, for a peer that is rix itself on
    other lines."""

    def __init__(self, label, argv, shown=None, input=None, checked=True):
        self.label = label
        self.argv = argv
        self.shown = shown
        self.input = input
        self.checked = checked  # its output must be rix's (the physical limit's is not)


def mawk(program, shown=None):
    return Peer("mawk", ["mawk", program], shown)


def rg(*args, label="rg"):
    # --no-config: a user's configuration file must not change the edit.
    return Peer(label, ["rg", "--no-config"] + list(args))


def grep(*args, label="grep"):
    return Peer(label, ["grep"] + list(args))


def perl(*args):
    return Peer("perl", ["perl"] + list(args))


def tr(*args):
    return Peer("tr", ["tr"] + list(args))


class Target:
    """The time of `of` (rix's, unless named) at most `factor` times the
    fastest of `peers`."""

    def __init__(self, factor, peers, of="rix"):
        self.factor = factor
        self.peers = peers
        self.of = of


def under(factor, *peers, of="rix"):
    return Target(factor, list(peers), of)


class Row:
    """One edit, run on each of its inputs.

    scaling: the row also runs on the first tenth of its corpus (the scaling
    check). label: the row's text in the table (else its name and the rix
    arguments); note: said after it. shape: the key of the pattern shape
    (SHAPES) of a shape row. reference: the argv whose output every command
    of the row must give on its own input, rix's included (else rix's output
    is the one the peers must give). pipe: every command reads `cat INPUT`
    through a pipe. quiet: standard error goes to /dev/null (the row's
    warnings are many and the same in every run). ratios: the pairs of
    labels whose time ratio the table shows (else rix against each peer).
    rss: for the parallel rows, the most peak memory, in KiB, each command
    labelled may use (the other rows share RSS_TARGET_KIB for rix).
    one_processor: rix runs on the first processor the benchmark may use
    (as with taskset -c, but without another program's start in the time),
    as in every row but the parallel ones: their figures and targets are
    those of one processor, and the parallel rows show what the others add."""

    def __init__(self, name, inputs, rix_args, peers, targets, scaling=False, label=None,
                 note="", shown=None, shape=None, reference=None, pipe=False, quiet=False,
                 ratios=None, rss=None, one_processor=True):
        self.name = name
        self.inputs = inputs
        self.rix_args = rix_args
        self.peers = peers
        self.targets = targets
        self.scaling = scaling
        self.label = label
        self.note = note
        self.shown = shown  # how the list of commands shows rix's, when too long to read
        self.shape = shape
        self.reference = reference
        self.pipe = pipe
        self.quiet = quiet
        self.ratios = ratios or [("rix", peer.label) for peer in peers]
        self.rss = rss or {}
        self.one_processor = one_processor
        self.group = "main"


def wordn_script(count):
    return "\n".join("/word%d/p" % n for n in range(1, count + 1))


def wordn_awk(count):
    return "\n".join("/word%d/ { print }" % n for n in range(1, count + 1)) + "\n1"


MANY = corpus.MANY_PATTERNS

JOIN_PLAIN = '{ if ((getline next_line) > 0) print $0 " " next_line; else print }'
DIGITS = "s/[[:digit:]][[:digit:]]*/N/g"
DIGITS_MAWK = mawk('{ gsub(/[0-9]+/, "N") } 1')
GROUPS = "s/\\([a-z]*\\) \\([a-z]*\\)/\\2 \\1/"
GROUPS_PERL = perl("-pe", "s/([a-z]*) ([a-z]*)/$2 $1/")
THE = "s/the/THE/g"
THE_MAWK = mawk('{ gsub(/the/, "THE") } 1')
CAT = Peer("cat", ["cat"])

ROWS = [
    # name            inputs  rix arguments                 peers (the reference first)                          targets
    Row("copy",        BOTH, [""],                           [mawk("1"), CAT],                                    [under(0.5, "mawk")], scaling=True),
    Row("count",       BOTH, ["-n", "$="],                   [mawk("END { print NR }"), Peer("wc -l", ["wc", "-l"])], [under(0.5, "mawk")], scaling=True),
    Row("select",      BOTH, ["-n", "/qu[a-z]*ck/p"],        [grep("qu[a-z]*ck"), mawk("/qu[a-z]*ck/"), rg("qu[a-z]*ck")], [under(0.5, "grep", "mawk"), under(1.5, "rg")], scaling=True),
    Row("delete",      BOTH, ["/^#/d"],                      [grep("-v", "^#", label="grep -v"), rg("-v", "^#", label="rg -v")], [under(0.8, "grep -v"), under(0.8, "rg -v")], scaling=True),
    Row("subst_lit",   BOTH, [THE],                          [THE_MAWK],                                          [under(0.6, "mawk")], scaling=True),
    Row("subst_negated", BOTH, ["/INFO/!s/the/THE/g"], [mawk('!/INFO/ { gsub(/the/, "THE") } 1')], [under(0.5, "mawk")]),
    Row("subst_class", BOTH, [DIGITS],                       [DIGITS_MAWK],                                       [under(0.6, "mawk")], scaling=True),
    Row("subst_groups", BOTH, [GROUPS],                      [GROUPS_PERL],                                       [under(0.15, "perl")], scaling=True),
    Row("translit",    BOTH, ["y/abcdefghij/ABCDEFGHIJ/"],   [tr("abcdefghij", "ABCDEFGHIJ")],                    [under(1.2, "tr")], scaling=True),
    Row("join_pairs",  BOTH, ["$!N;s/\\n/ /"],               [mawk(JOIN_PLAIN)],                                  [under(0.4, "mawk")], scaling=True),
    Row("dotstar",     BOTH, ["-n", "/.*quick.*the/p"],      [grep(".*quick.*the")],                              [under(3.0, "grep")], scaling=True),
    Row("classstar",   BOTH, ["-n", "/[a-z]*ness/p"],        [grep("[a-z]*ness")],                                [under(2.0, "grep")], scaling=True),
    Row("long_lines",  ("long", "long_logs"), [THE],         [THE_MAWK],                                          [under(0.8, "mawk")], label="long lines: subst_lit `s/the/THE/g`",
        note="on 3,999-character lines"),
    Row("many_patterns", ("many", "many_logs"), [wordn_script(MANY)], [mawk(wordn_awk(MANY), "mawk \"$(seq -f '/word%%g/ { print }' %d; echo 1)\"" % MANY)],
        [under(0.8, "mawk")], label="many patterns: %d commands `/wordN/p`" % MANY,
        shown="rix \"$(seq -f '/word%%g/p' %d)\"" % MANY),
    Row("patho_group", ("patho",), ["-n", "/\\(a*\\)*b/p"], [grep("\\(a*\\)*b")],                                [under(2.0, "grep")], note="(20,000 lines of 24–28 a's)"),
    Row("patho_star",  ("patho",), ["-n", "/a*a*a*a*a*a*b/p"], [perl("-ne", "print if /a*a*a*a*a*a*b/")],        [under(2.0, "perl")], note="(same file)"),
    # Each of these lines costs a search more steps than the matcher takes
    # before it starts remembering failed attempts, so the run holds more
    # than 100,000 searches that remember: the table they use must not grow
    # the memory (it did once its marks wrapped at 65,536 searches).
    Row("patho_star_long", ("patho_long",), ["-n", "/a*a*a*a*a*a*b/p"], [perl("-ne", "print if /a*a*a*a*a*a*b/")], [],
        label="patho_star `-n '/a*a*a*a*a*a*b/p'`", note="(120,000 lines of 24–28 a's: the peak RSS over as many remembering searches)"),
]

# ---- Pattern shapes --------------------------------------------------------------
#
# Each shape: its title, and rows on both corpora, the example first. A
# variant keeps the shape and changes the words, the sets or the characters.

SHAPES = {
    "chain": "chain of one-character sets",
    "trail": "an element that can match empty, before `$`",
    "trim": "both ends trimmed",
    "negated": "negated address",
    "runs": "runs of one character, global",
    "between": "a literal between sets",
    "short": "a select with a short literal",
    "backref": "`.*` before a back-reference",
    "literals": "many literals",
    "digits": "digits on logs",
    "groups": "groups on logs",
    "wide": "lines past 4,000 characters",
}


def shape(key, name, rix_args, peers, targets, inputs=BOTH, **extra):
    row = Row(name, inputs, rix_args, peers, targets, shape=key, **extra)
    row.group = "shape"
    return row


def sets_of(word):
    """[Ee][Rr][Rr][Oo][Rr] for "error": each letter in either case."""
    return "".join("[%s%s]" % (c.upper(), c) for c in word)


def chain(name, pattern):
    return shape("chain", name, ["-n", "/%s/p" % pattern], [rg(pattern)], [under(1.0, "rg")])


# The elements of these shapes are written alike in rix's patterns and mawk's.

def trail(name, element):
    return shape("trail", name, ["s/%s*$//" % element],
                 [mawk('{ sub(/%s+$/, "") } 1' % element)], [under(0.8, "mawk")])


def trim(name, start, end=None):
    end = end or start
    return shape("trim", name, ["s/^%s*//;s/%s*$//" % (start, end)],
                 [mawk('{ sub(/^%s+/, ""); sub(/%s+$/, "") } 1' % (start, end))],
                 [under(0.8, "mawk")])


def negated(name, pattern):
    return shape("negated", name, ["/%s/!d" % pattern], [rg(pattern)], [under(1.0, "rg")])


def runs(name, char):
    return shape("runs", name, ["s/%s%s*/%s/g" % (char, char, char)], [tr("-s", char)],
                 [under(1.0, "tr")])


def select(key, name, pattern, rg_pattern=None):
    return shape(key, name, ["-n", "/%s/p" % pattern], [rg(rg_pattern or pattern)],
                 [under(1.0, "rg")])


def literals(name, words):
    """One command `/word/p` a word, as many as a script may hold."""
    script = "\n".join("/%s/p" % w for w in words)
    program = "\n".join("/%s/ { print }" % w for w in words)
    first = corpus.WORDS.index(words[0])
    row = shape("literals", name, ["-n", script],
                [mawk(program, "mawk '/%s/ { print } /%s/ { print } … /%s/ { print }'"
                      % (words[0], words[1], words[-1]))],
                [under(0.5, "mawk")],
                shown="rix -n '/%s/p;/%s/p;…;/%s/p'" % (words[0], words[1], words[-1]),
                label="literals: %d commands `/word/p`, one per word" % len(words),
                # A fiftieth of each corpus: 199 words are slow in every tool.
                inputs=("prose_fiftieth", "logs_fiftieth"),
                note="(the words of rank %d to %d in corpus.WORDS, a command a line)"
                % (first + 1, first + len(words)))
    return row


def digits(name, bre, ere, into):
    return shape("digits", name, ["s/%s%s*/%s/g" % (bre, bre, into)],
                 [mawk('{ gsub(/%s+/, "%s") } 1' % (ere, into))], [under(0.6, "mawk")])


def groups(name, script, perl_script):
    return shape("groups", name, [script], [perl("-pe", perl_script)], [under(0.2, "perl")])


def wide(name, script, tr_from, tr_to, inputs=("wide", "wide_logs")):
    """rix on 10,000-character lines against rix itself on 3,999-character
    lines of the same text and size. Both outputs must be what tr gives on
    each input (the automatic print writes the pieces of a long line back to
    back); the warnings of the pieces at the limit go to /dev/null. Inputs:
    the text of each corpus, and for the example lines of x's alone."""
    return shape("wide", name, [script],
                [Peer("rix, 3,999-character lines", [RIX, script],
                      input={"wide": "narrow", "wide_logs": "narrow_logs",
                             "wide_xs": "narrow_xs"})],
                [under(3.0, "rix, 3,999-character lines")], reference=["tr", tr_from, tr_to],
                quiet=True, note="on 10,000-character lines", inputs=inputs)


SHAPE_ROWS = [
    # the example of each shape first, then its variants
    chain("chain_error", sets_of("error")),
    chain("chain_warn", sets_of("warn")),
    chain("chain_timeout", sets_of("timeout")),
    chain("chain_vowels", "[aeiou][aeiou][aeiou]"),
    chain("chain_digits", "[0-9][0-9][0-9][0-9][0-9]"),
    trail("trail_blanks", "[ \\t]"),
    trail("trail_space", " "),
    trail("trail_class", "[[:space:]]"),
    trail("trail_digits", "[0-9]"),
    trail("trail_punct", "[.,;]"),
    trim("trim_blanks", "[ \\t]"),
    trim("trim_space", " "),
    trim("trim_blank", "[[:blank:]]"),
    trim("trim_marks", "[#<-]", "[.>,]"),
    negated("negated_error", "ERROR"),
    negated("negated_warn", "WARN"),
    negated("negated_lower", "error"),
    negated("negated_status", " 404 "),
    negated("negated_equals", "="),
    runs("runs_space", " "),
    runs("runs_dash", "-"),
    runs("runs_zero", "0"),
    runs("runs_e", "e"),
    runs("runs_tab", "\t"),
    select("between", "between_ip", "[0-9]\\.[0-9][0-9]*\\.[0-9][0-9]*\\.[0-9]"),
    select("between", "between_time", "[0-9]:[0-9][0-9]:[0-9]"),
    select("between", "between_equals", "[a-z]=[a-z0-9]"),
    select("between", "between_comma", "[0-9],[a-z][a-z]*,[0-9]"),
    select("between", "between_path", "[a-z]\\/[a-z][a-z]*\\.[a-z]", "[a-z]/[a-z][a-z]*\\.[a-z]"),
    select("short", "short_quick", "qu[a-z]*ck"),
    select("short", "short_ba", "ba[a-z]*k"),
    select("short", "short_st", "st[a-z]*ed"),
    select("short", "short_in", "in[a-z]*ion"),
    shape("backref", "backref_uniq", ["$!N;/^\\(.*\\)\\n\\1$/!P;D"], [mawk("NR == 1 || $0 != prev { print } { prev = $0 }")],
          [under(0.8, "mawk")]),
    shape("backref", "backref_dups", ["$!N;/^\\(.*\\)\\n\\1$/P;D"],
          [mawk("NR > 1 && $0 == prev { print prev } { prev = $0 }")], [under(0.8, "mawk")]),
    shape("backref", "backref_prefix", ["$!N;/^\\(.*\\)\\n\\1/!P;D"],
          [mawk("NR > 1 && substr($0, 1, length(prev)) != prev { print prev } { prev = $0 } "
                "END { if (NR > 0) print prev }")], [under(0.8, "mawk")]),
    shape("backref", "backref_halves", ["-n", "/^\\(.*\\) \\1$/p"],
          [perl("-ne", "print if /^(.*) \\1$/")], [under(0.8, "perl")]),
    literals("literals_middle", corpus.WORDS[100:100 + MANY]),
    literals("literals_rare", corpus.WORDS[600:600 + MANY]),
    literals("literals_common", corpus.WORDS[20:20 + MANY]),
    digits("digits_digit", "[[:digit:]]", "[0-9]", "N"),
    digits("digits_alpha", "[[:alpha:]]", "[A-Za-z]", "W"),
    digits("digits_hex", "[0-9a-f]", "[0-9a-f]", "H"),
    digits("digits_upper", "[[:upper:]]", "[A-Z]", "U"),
    digits("digits_punct", "[[:punct:]]", "[[:punct:]]", "P"),
    groups("groups_words", GROUPS, "s/([a-z]*) ([a-z]*)/$2 $1/"),
    groups("groups_dot", "s/\\([0-9]*\\)\\.\\([0-9]*\\)/\\2.\\1/", "s/([0-9]*)\\.([0-9]*)/$2.$1/"),
    groups("groups_equals", "s/\\([A-Za-z]*\\)=\\([a-z0-9]*\\)/\\2=\\1/", "s/([A-Za-z]*)=([a-z0-9]*)/$2=$1/"),
    groups("groups_comma", "s/\\([a-z]*\\), \\([a-z]*\\)/\\2, \\1/", "s/([a-z]*), ([a-z]*)/$2, $1/"),
    wide("wide_x", "s/x/y/g", "x", "y", inputs=("wide", "wide_logs", "wide_xs")),
    wide("wide_e", "s/e/E/g", "e", "E"),
    wide("wide_space", "s/ /_/g", " ", "_"),
    wide("wide_y", "y/abc/xyz/", "abc", "xyz"),
]

# ---- Every processor on one big input --------------------------------------------
#
# rix on all the processors the run may use, against rix pinned to the first
# 8 and to the first one (taskset -c), against the peers on the same job, and
# against GNU parallel --pipepart running rix on pieces of the file.

ALL = "rix"
EIGHT = "rix, 8 processors"
ONE = "rix, 1 processor"
BASELINE_ONE = "baseline, 1 processor"


def pinned(count, args):
    return Peer(EIGHT if count == 8 else ONE, ["taskset", "-c", CPUS[count], RIX] + list(args))


def baseline(args):
    """The serial run of an earlier build (--baseline): the serial path must
    stay as fast as it was."""
    return Peer(BASELINE_ONE, ["taskset", "-c", CPUS[1], BASELINE] + list(args))


def pipepart(args):
    # -q quotes the arguments for the shell parallel starts them in; -k
    # keeps the pieces' output in input order; a block per job slot.
    return Peer("parallel --pipepart", ["parallel", "--pipepart", "-a", INPUT, "--block", "-1",
                                        "-k", "-q", RIX] + list(args))


def parallel_row(name, rix_args, others, targets, limit=False, **extra):
    """limit: the row also times the physical limit, `cat INPUT >/dev/zero`,
    against which rix on 8 processors is set."""
    peers = [pinned(1, rix_args), pinned(8, rix_args)] + others + [baseline(rix_args)]
    ratios = [(ALL, ONE), (EIGHT, ONE)] + [(ALL, p.label) for p in others] + [(ONE, BASELINE_ONE)]
    if limit:
        peers.append(Peer(LIMIT, LIMIT_ARGV, checked=False))
        ratios.append((EIGHT, LIMIT))
    row = Row(name, ("big",), rix_args, peers, targets, ratios=ratios,
              rss={ALL: RSS_PARALLEL_KIB, ONE: RSS_TARGET_KIB}, one_processor=False, **extra)
    row.group = "parallel"
    return row


SELECT = "/qu[a-z]*ck/p"

PARALLEL_ROWS = [
    parallel_row("par_subst_lit", [THE], [THE_MAWK, pipepart([THE])],
                 [under(0.2, ONE, of=EIGHT), under(0.1, "mawk")]),
    parallel_row("par_subst_groups", [GROUPS], [], [under(0.2, ONE, of=EIGHT)]),
    parallel_row("par_subst_dot", ["-n", "s/\\([a-z]*\\)\\.\\([a-z]*\\)/\\2.\\1/p"], [],
                 [under(0.16, ONE, of=EIGHT)]),
    parallel_row("par_pipe", [THE], [], [under(0.35, ONE, of=EIGHT)], pipe=True,
                 label="par_pipe `cat file | rix s/the/THE/g`"),
    parallel_row("par_select", ["-n", SELECT], [rg("qu[a-z]*ck"), pipepart(["-n", SELECT])],
                 [under(0.6, "rg")], limit=True),
]

# The start-up figure: `p` on a one-line input against cat, which does not
# make the same edit, so rix's output is checked against mawk printing the
# line twice, and only cat is timed.
STARTUP = "startup"
STARTUP_CHECK = ["mawk", "{ print; print }"]


