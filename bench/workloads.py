"""What the benchmark runs: one line per row.

A row names the edit, the inputs it runs on, the rix arguments, the peers
that must give the same output (the first is the reference) and the targets.
To add a row, add a line to ROWS; `python3 bench/run.py --only NAME` runs
it alone.

Inputs: PROSE is the corpus (see corpus.py); the other inputs are named in
corpus.make_inputs.

Targets: under(0.5, "mawk") means rix's time at most 0.5 times mawk's;
under(0.5, "grep", "mawk") compares with the faster of the two. A row with no
target is judged by rix's peak memory alone.
"""

import corpus

PROSE = ("prose",)

# The Debian package that installs each peer, named when a peer is absent.
PACKAGES = {"cat": "coreutils", "wc": "coreutils", "tr": "coreutils", "grep": "grep",
            "rg": "ripgrep", "mawk": "mawk", "perl": "perl"}
PACKAGE_NAMES = {"rg": "ripgrep"}  # the name a user knows a peer by

# Exit statuses that mean success: grep and ripgrep say 1 when nothing matched.
OK_STATUSES = {"grep": (0, 1), "rg": (0, 1)}


class Peer:
    """A command that makes the same edit: its label in the table, its argv
    (input on standard input), and how the list of commands shows it when
    the argv is too long to read."""

    def __init__(self, label, argv, shown=None):
        self.label = label
        self.argv = argv
        self.shown = shown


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


def under(factor, *peers):
    return (factor, list(peers))


class Row:
    """One edit, run on each of its inputs.

    scaling: the row also runs on the first tenth of its corpus (the scaling
    check). label: the row's text in the table (else its name and the rix
    arguments); note: said after it."""

    def __init__(self, name, inputs, rix_args, peers, targets, scaling=False, label=None,
                 note="", shown=None):
        self.name = name
        self.inputs = inputs
        self.rix_args = rix_args
        self.peers = peers
        self.targets = targets
        self.scaling = scaling
        self.label = label
        self.note = note
        self.shown = shown  # how the list of commands shows rix's, when too long to read


def wordn_script(count):
    return "\n".join("/word%d/p" % n for n in range(1, count + 1))


def wordn_awk(count):
    return "\n".join("/word%d/ { print }" % n for n in range(1, count + 1)) + "\n1"


MANY = corpus.MANY_PATTERNS

JOIN_PLAIN = '{ if ((getline next_line) > 0) print $0 " " next_line; else print }'
GROUPS = "s/\\([a-z]*\\) \\([a-z]*\\)/\\2 \\1/"
GROUPS_PERL = perl("-pe", "s/([a-z]*) ([a-z]*)/$2 $1/")
THE = "s/the/THE/g"
THE_MAWK = mawk('{ gsub(/the/, "THE") } 1')
CAT = Peer("cat", ["cat"])

ROWS = [
    # name            inputs  rix arguments                 peers (the reference first)                          targets
    Row("copy",        PROSE, [""],                          [mawk("1"), CAT],                                    [under(0.5, "mawk")], scaling=True),
    Row("count",       PROSE, ["-n", "$="],                  [mawk("END { print NR }"), Peer("wc -l", ["wc", "-l"])], [under(0.5, "mawk")], scaling=True),
    Row("select",      PROSE, ["-n", "/qu[a-z]*ck/p"],       [grep("qu[a-z]*ck"), mawk("/qu[a-z]*ck/"), rg("qu[a-z]*ck")], [under(0.5, "grep", "mawk"), under(1.5, "rg")], scaling=True),
    Row("delete",      PROSE, ["/^#/d"],                     [grep("-v", "^#", label="grep -v"), rg("-v", "^#", label="rg -v")], [under(0.8, "grep -v"), under(0.8, "rg -v")], scaling=True),
    Row("subst_lit",   PROSE, [THE],                         [THE_MAWK],                                          [under(0.6, "mawk")], scaling=True),
    Row("subst_class", PROSE, ["s/[[:digit:]][[:digit:]]*/N/g"], [mawk('{ gsub(/[0-9]+/, "N") } 1')],            [under(0.6, "mawk")], scaling=True),
    Row("subst_groups", PROSE, [GROUPS],                     [GROUPS_PERL],                                       [under(0.15, "perl")], scaling=True),
    Row("translit",    PROSE, ["y/abcdefghij/ABCDEFGHIJ/"],  [tr("abcdefghij", "ABCDEFGHIJ")],                    [under(1.2, "tr")], scaling=True),
    Row("join_pairs",  PROSE, ["$!N;s/\\n/ /"],              [mawk(JOIN_PLAIN)],                                  [under(0.4, "mawk")], scaling=True),
    Row("dotstar",     PROSE, ["-n", "/.*quick.*the/p"],     [grep(".*quick.*the")],                              [under(3.0, "grep")], scaling=True),
    Row("classstar",   PROSE, ["-n", "/[a-z]*ness/p"],       [grep("[a-z]*ness")],                                [under(2.0, "grep")], scaling=True),
    Row("long_lines",  ("long",), [THE],                     [THE_MAWK],                                          [under(0.8, "mawk")], label="long lines: subst_lit `s/the/THE/g`",
        note="on 3,999-character lines"),
    Row("many_patterns", ("many",), [wordn_script(MANY)],   [mawk(wordn_awk(MANY), "mawk \"$(seq -f '/word%%g/ { print }' %d; echo 1)\"" % MANY)],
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

# The start-up figure: `p` on a one-line input against cat, which does not
# make the same edit, so rix's output is checked against mawk printing the
# line twice, and only cat is timed.
STARTUP = "startup"
STARTUP_CHECK = ["mawk", "{ print; print }"]

# Peak resident memory rix may use on any workload, in KiB (2.0 MiB).
RSS_TARGET_KIB = 2048
