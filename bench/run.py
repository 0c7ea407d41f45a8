#!/usr/bin/env python3
"""Benchmark: rix against the other tools a user could pick for the same edit.

Every workload runs one rix script and the peer programs that make the same
edit (cat, wc, grep, ripgrep, tr, mawk, perl). Before anything is timed, the
output of every peer is compared byte for byte with rix's; the first peer of
a workload is its reference, and when rix differs from it the workload is
reported as a mismatch and its ratios are marked invalid.

Timing: one warm-up round, then --runs rounds in which the commands of a
workload take turns (A B C A B C ...); each figure is the median wall time of
its rounds. Every command runs with LC_ALL=C, reads its input from a file on
standard input and writes to /dev/zero (not /dev/null, where some tools stop
early because nothing will read the output). The warm-up of rix runs under
GNU time for its peak resident memory.

Also measured: the start-up cost (many runs over a one-line input, against
cat) and the scaling with the input size (rix on the first tenth of the
corpus, timed in the same rounds: the time ratio should be about 10).

    python3 bench/run.py --rix build/rix                 # the full run
    python3 bench/run.py --rix build/rix --quick         # a short smoke run
    python3 bench/run.py --rix build/rix --only select,dotstar

The Markdown table goes to standard output, progress to standard error. The
exit status is 1 when an output differed, 0 otherwise (missed targets do not
change it: they are figures, not failures).
"""

import argparse
import os
import random
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# ---- Peers ---------------------------------------------------------------------

# The Debian package that installs each peer, named when a peer is absent.
PACKAGES = {
    "cat": "coreutils",
    "wc": "coreutils",
    "tr": "coreutils",
    "grep": "grep",
    "rg": "ripgrep",
    "mawk": "mawk",
    "perl": "perl",
}
PACKAGE_NAMES = {"rg": "ripgrep"}  # the name a user knows a peer by

# Exit statuses that mean success: grep and ripgrep say 1 when nothing matched.
OK_STATUSES = {"grep": (0, 1), "rg": (0, 1)}

RG = ["rg", "--no-config"]  # a user's configuration file must not change the edit


def many_patterns_script(count):
    return "\n".join("/word%d/p" % n for n in range(1, count + 1))


def many_patterns_awk(count):
    return "\n".join("/word%d/ { print }" % n for n in range(1, count + 1)) + "\n1"


MANY_PATTERNS = 199  # the most commands a script may hold


# A workload: its name, its label in the table, its input, the rix arguments,
# the peers as (label, argv) with the reference first, the targets as
# (factor, [peer labels]) meaning rix <= factor x the fastest of those peers
# (none: the target is rix's peak memory alone), whether it runs over the
# corpus (and so takes part in the scaling check), and a note on its input.
class Workload:
    def __init__(self, name, label, source, rix_args, peers, targets, scaling=False, note=""):
        self.name = name
        self.label = label
        self.note = note
        self.source = source
        self.rix_args = rix_args
        self.peers = peers
        self.targets = targets
        self.scaling = scaling


WORKLOADS = [
    Workload("copy", "copy", "corpus", [""],
             [("mawk", ["mawk", "1"]), ("cat", ["cat"])],
             [(0.5, ["mawk"])], scaling=True),
    Workload("count", "count", "corpus", ["-n", "$="],
             [("mawk", ["mawk", "END { print NR }"]), ("wc -l", ["wc", "-l"])],
             [(0.5, ["mawk"])], scaling=True),
    Workload("select", "select", "corpus", ["-n", "/qu[a-z]*ck/p"],
             [("grep", ["grep", "qu[a-z]*ck"]), ("mawk", ["mawk", "/qu[a-z]*ck/"]),
              ("rg", RG + ["qu[a-z]*ck"])],
             [(0.5, ["grep", "mawk"]), (1.5, ["rg"])], scaling=True),
    Workload("delete", "delete", "corpus", ["/^#/d"],
             [("grep -v", ["grep", "-v", "^#"]), ("rg -v", RG + ["-v", "^#"])],
             [(0.8, ["grep -v"]), (0.8, ["rg -v"])], scaling=True),
    Workload("subst_lit", "subst_lit", "corpus", ["s/the/THE/g"],
             [("mawk", ["mawk", '{ gsub(/the/, "THE") } 1'])],
             [(0.6, ["mawk"])], scaling=True),
    Workload("subst_class", "subst_class", "corpus", ["s/[[:digit:]][[:digit:]]*/N/g"],
             [("mawk", ["mawk", '{ gsub(/[0-9]+/, "N") } 1'])],
             [(0.6, ["mawk"])], scaling=True),
    Workload("subst_groups", "subst_groups", "corpus", ["s/\\([a-z]*\\) \\([a-z]*\\)/\\2 \\1/"],
             [("perl", ["perl", "-pe", "s/([a-z]*) ([a-z]*)/$2 $1/"])],
             [(0.15, ["perl"])], scaling=True),
    Workload("translit", "translit", "corpus", ["y/abcdefghij/ABCDEFGHIJ/"],
             [("tr", ["tr", "abcdefghij", "ABCDEFGHIJ"])],
             [(1.2, ["tr"])], scaling=True),
    Workload("join_pairs", "join_pairs", "corpus", ["$!N;s/\\n/ /"],
             [("mawk", ["mawk", '{ if ((getline next_line) > 0) print $0 " " next_line; else print }'])],
             [(0.4, ["mawk"])], scaling=True),
    Workload("dotstar", "dotstar", "corpus", ["-n", "/.*quick.*the/p"],
             [("grep", ["grep", ".*quick.*the"])],
             [(3.0, ["grep"])], scaling=True),
    Workload("classstar", "classstar", "corpus", ["-n", "/[a-z]*ness/p"],
             [("grep", ["grep", "[a-z]*ness"])],
             [(2.0, ["grep"])], scaling=True),
    Workload("patho_group", "patho_group", "patho", ["-n", "/\\(a*\\)*b/p"],
             [("grep", ["grep", "\\(a*\\)*b"])],
             [(2.0, ["grep"])], note="(20,000 lines of 24–28 a's)"),
    Workload("patho_star", "patho_star", "patho", ["-n", "/a*a*a*a*a*a*b/p"],
             [("perl", ["perl", "-ne", "print if /a*a*a*a*a*a*b/"])],
             [(2.0, ["perl"])], note="(same file)"),
    Workload("long_lines", "long lines: subst_lit", "long", ["s/the/THE/g"],
             [("mawk", ["mawk", '{ gsub(/the/, "THE") } 1'])],
             [(0.8, ["mawk"])], note="on 3,999-character lines"),
    Workload("many_patterns", "many patterns: %d commands `/wordN/p`" % MANY_PATTERNS, "many",
             [many_patterns_script(MANY_PATTERNS)],
             [("mawk", ["mawk", many_patterns_awk(MANY_PATTERNS)])],
             [(0.8, ["mawk"])]),
    # Each of these lines costs a search more steps than the matcher takes
    # before it starts remembering failed attempts, so the run holds more
    # than 100,000 searches that remember: the table they use must not grow
    # the memory (it did once its marks wrapped at 65,536 searches).
    Workload("patho_star_long", "patho_star", "patho_long", ["-n", "/a*a*a*a*a*a*b/p"],
             [("perl", ["perl", "-ne", "print if /a*a*a*a*a*a*b/"])],
             [], note="(120,000 lines of 24–28 a's: the peak RSS over as many remembering searches)"),
]

# The start-up figure: `p` on a one-line input against cat, which does not
# make the same edit, so rix's output is checked against mawk printing the
# line twice, and only cat is timed.
STARTUP = "startup"
STARTUP_LINE = b"the quick brown fox jumps over the lazy dog\n"
STARTUP_CHECK = ["mawk", "{ print; print }"]

# Peak resident memory rix may use on any workload, in KiB (2.0 MiB).
RSS_TARGET_KIB = 2048

# The scaling check calls the time ratio between the full corpus and its first
# tenth linear within this band around 10. Below it the fixed cost of a run
# weighs on the small input; above it the cost grows faster than the input.
LINEAR_BAND = (7.0, 13.0)

# ---- Inputs --------------------------------------------------------------------

SEED = 20261222

# English-like words, most frequent first; their weights fall off as 1/rank.
# "quick" and the words ending in "ness" are placed so that the select,
# dotstar and classstar workloads find matches on a fraction of the lines.
WORDS = """
the of and to a in is it you that he was for on are with as I his they be at one
have this from or had by not word but what some we can out other were all there
when up use your how said an each she which do their time if will way about many
then them write would like so these her long make thing see him two has look more
day could go come did number sound no most people my over know water than call
first who may down side been now find any new work part take get place made live
where after back little only round man year came show every good me give our
under name very through just form sentence great think say help low line differ
turn cause much mean before move right boy old too same tell does set three want
air well also play small end put home read hand port large spell add even land
here must big high such follow act why ask men change went light kind off need
house picture try us again animal point mother world near build self earth father
head stand own page should country found answer school grow study still learn
plant cover food sun four between state keep eye never last let thought city tree
cross farm hard start might story saw far sea draw left late run while press close
night real life few north open seem together next white children begin got walk
example ease paper group always music those both mark often letter until mile river
car feet care second book carry took science eat room friend began idea fish
mountain stop once base hear horse cut sure watch color face wood main enough plain
girl usual young ready above ever red list though feel talk bird soon body dog
family direct pose leave song measure door product black short numeral class wind
question happen complete ship area half rock order fire south problem piece told
knew pass since top whole king space heard best hour better true during hundred
five remember step early hold west ground interest reach fast verb sing listen six
table travel less morning ten simple several vowel toward war lay against pattern
slow center love person money serve appear road map rain rule govern pull cold
notice voice unit power town fine certain fly fall lead cry dark machine note wait
plan figure star box noun field rest correct able pound done beauty drive stood
contain front teach week final gave green oh quick develop ocean warm free minute
strong special mind behind clear tail produce fact street inch multiply nothing
course stay wheel full force blue object decide surface deep moon island foot
system busy test record boat common gold possible plane stead dry wonder laugh
thousand ago ran check game shape equate hot miss brought heat snow tire bring yes
distant fill east paint language among grand ball yet wave drop heart am present
heavy dance engine position arm wide sail material size vary settle speak weight
general ice matter circle pair include divide syllable felt perhaps pick sudden
count square reason length represent art subject region energy hunt probable bed
brother egg ride cell believe fraction forest sit race window store summer train
sleep prove lone leg exercise wall catch mount wish sky board joy winter sat written
wild instrument kept glass grass cow job edge sign visit past soft fun bright gas
weather month million bear finish happy hope flower clothe strange gone jump baby
eight village meet root buy raise solve metal whether push seven paragraph third
shall held hair describe cook floor either result burn hill safe cat century
consider type law bit coast copy phrase silent tall sand soil roll temperature
finger industry value fight lie beat excite natural view sense ear else quite
broke case middle kill son lake moment scale loud spring observe child straight
consonant nation dictionary milk speed method organ pay age section dress cloud
surprise quiet stone tiny climb cool design poor lot experiment bottom key iron
single stick flat twenty skin smile crease hole business trade melody trip office
receive row mouth exact symbol die least trouble shout except wrote seed tone join
suggest clean break lady yard rise bad blow oil blood touch grew cent mix team wire
cost lost brown wear garden equal sent choose fell fit flow fair bank collect save
control decimal gentle woman captain practice separate difficult doctor please
protect noon whose locate ring character insect caught period indicate radio spoke
atom human history effect electric expect crop modern element hit student corner
party supply bone rail imagine provide agree thus capital chair danger fruit rich
thick soldier process operate guess necessary sharp wing create neighbor wash bat
rather crowd corn compare poem string bell depend meat rub tube famous dollar
stream fear sight thin triangle planet hurry chief colony clock mine tie enter
major fresh search send yellow gun allow print dead spot desert suit current lift
rose continue block chart hat sell success company subtract event particular deal
swim term opposite wife shoe shoulder spread arrange camp invent cotton born
determine quart nine truck noise level chance gather shop stretch throw shine
property column molecule select wrong gray repeat require broad prepare salt nose
plural anger claim continent oxygen sugar death pretty skill women season solution
magnet silver thank branch match suffix especially fig afraid huge sister steel
discuss forward similar guide experience score apple bought led pitch coat mass
card band rope slip win dream evening condition feed tool total basic smell valley
nor double seat arrive master track parent shore division sheet substance favor
connect post spend chord fat glad original share station dad bread charge proper
bar offer segment slave duck instant market degree populate chick dear enemy reply
drink occur support speech nature range steam motion path liquid log meant
quotient teeth shell neck kindness darkness quickly happiness witness illness
weakness awareness fairness fitness goodness sadness quack
""".split()

NUMBERS = ["0", "7", "42", "99", "100", "365", "1999", "2024", "3.14", "10,000", "64"]


def corpus_lines(rng):
    """Yields English-like lines forever: 4-16 words, some capitalised, some
    with commas and a full stop, some with numbers, and one in fifty a
    comment line starting with '#'."""
    cum_weights = []
    total = 0.0
    for rank in range(len(WORDS)):
        total += 1.0 / (rank + 1)
        cum_weights.append(total)
    while True:
        words = rng.choices(WORDS, cum_weights=cum_weights, k=200_000)
        draws = [rng.random() for _ in range(7 * 20_000)]
        at = 0
        for d in range(0, len(draws), 7):
            if at + 16 > len(words):
                break
            n = 4 + int(draws[d] * 13)
            line = words[at:at + n]
            at += n
            if draws[d + 1] < 0.25:
                line[int(draws[d + 2] * n)] = NUMBERS[int(draws[d + 3] * len(NUMBERS))]
            if draws[d + 4] < 0.2:
                line[int(draws[d + 5] * n)] += ","
            text = " ".join(line)
            if draws[d + 6] < 0.5:
                text = text[0].upper() + text[1:] + "."
            if draws[d + 6] > 0.98:
                text = "# " + text
            yield text


def write_corpus(path, size, rng, decorate=None):
    """Writes whole lines up to `size` bytes; `decorate` may change a line."""
    written = 0
    chunk = []
    with open(path, "w", encoding="ascii", newline="\n") as f:
        for line in corpus_lines(rng):
            if decorate is not None:
                line = decorate(line)
            line += "\n"
            if written + len(line) > size:
                break
            chunk.append(line)
            written += len(line)
            if len(chunk) == 10_000:
                f.write("".join(chunk))
                chunk = []
        f.write("".join(chunk))


def write_prefix(source, path, size):
    """The first `size` bytes of `source`, cut back to a whole line."""
    with open(source, "rb") as f:
        data = f.read(size)
    with open(path, "wb") as f:
        f.write(data[:data.rfind(b"\n") + 1])


LONG_LINE = 3999  # one short of the 4,000 characters a line may hold


def write_long_lines(path, size, rng):
    """The corpus text cut into lines of exactly LONG_LINE characters."""
    lines = size // (LONG_LINE + 1)
    pending = ""
    with open(path, "w", encoding="ascii", newline="\n") as f:
        source = corpus_lines(rng)
        for _ in range(lines):
            while len(pending) < LONG_LINE:
                pending += " ".join(next(source) for _ in range(40)) + " "
            f.write(pending[:LONG_LINE] + "\n")
            pending = pending[LONG_LINE:]


def write_patho(path, rng, lines):
    """Lines of 24 to 28 a's: no line holds the b the patterns need."""
    with open(path, "w") as f:
        for _ in range(lines):
            f.write("a" * rng.randint(24, 28) + "\n")


def many_patterns_decorate(rng):
    """Puts a wordN (1 <= N <= MANY_PATTERNS) into a third of the lines."""
    def decorate(line):
        if rng.random() < 1 / 3:
            return line + " word%d" % rng.randint(1, MANY_PATTERNS)
        return line
    return decorate


def make_inputs(work, megabytes, sources, log):
    paths = {}
    size = megabytes * 1_000_000
    if sources & {"corpus", "corpus_tenth"}:
        log("writing the corpus: %d MB" % megabytes)
        paths["corpus"] = os.path.join(work, "corpus.txt")
        write_corpus(paths["corpus"], size, random.Random(SEED))
        paths["corpus_tenth"] = os.path.join(work, "corpus-tenth.txt")
        write_prefix(paths["corpus"], paths["corpus_tenth"], size // 10)
    if "long" in sources:
        log("writing the long lines: %d MB" % megabytes)
        paths["long"] = os.path.join(work, "long.txt")
        write_long_lines(paths["long"], size, random.Random(SEED + 1))
    if "patho" in sources:
        paths["patho"] = os.path.join(work, "patho.txt")
        write_patho(paths["patho"], random.Random(SEED + 2), 20_000)
    if "patho_long" in sources:
        paths["patho_long"] = os.path.join(work, "patho-long.txt")
        write_patho(paths["patho_long"], random.Random(SEED + 2), 120_000)
    if "many" in sources:
        # A tenth of the corpus: a script of 199 patterns is slow in every tool.
        many_megabytes = max(1, megabytes // 10)
        log("writing the many-pattern input: %d MB" % many_megabytes)
        rng = random.Random(SEED + 3)
        paths["many"] = os.path.join(work, "many.txt")
        write_corpus(paths["many"], many_megabytes * 1_000_000, rng, many_patterns_decorate(rng))
    if "one" in sources:
        paths["one"] = os.path.join(work, "one.txt")
        with open(paths["one"], "wb") as f:
            f.write(STARTUP_LINE)
    return paths


# ---- Running -------------------------------------------------------------------

ENVIRONMENT = dict(os.environ, LC_ALL="C")
SINK = "/dev/zero"
GNU_TIME = "/usr/bin/time"  # reports the peak memory of the program alone


def ok_statuses(argv):
    return OK_STATUSES.get(os.path.basename(argv[0]), (0,))


def timed_run(argv, input_path):
    """Wall seconds of one run, input on standard input, output to SINK.
    posix_spawn keeps the cost of starting the child small and equal for all."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, input_path, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, SINK, os.O_WRONLY, 0)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, ENVIRONMENT, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code not in ok_statuses(argv):
        raise RuntimeError("%s exited with status %d" % (shlex.join(argv), code))
    return elapsed


def memory_run(argv, input_path, memory_path):
    """One run under GNU time: its peak resident memory in KiB. A child forked
    from this Python process directly would report Python's memory as its
    own peak; GNU time is small, so what it reports is the program's."""
    with open(input_path, "rb") as stdin, open(SINK, "wb") as stdout:
        code = subprocess.call([GNU_TIME, "-f", "%M", "-o", memory_path] + argv,
                               stdin=stdin, stdout=stdout, env=ENVIRONMENT)
    if code not in ok_statuses(argv):
        raise RuntimeError("%s exited with status %d" % (shlex.join(argv), code))
    with open(memory_path) as f:
        return int(f.read().split()[-1])


def output_of(argv, input_path, output_path):
    with open(input_path, "rb") as stdin, open(output_path, "wb") as stdout:
        code = subprocess.call(argv, stdin=stdin, stdout=stdout, env=ENVIRONMENT)
    if code not in ok_statuses(argv):
        raise RuntimeError("%s exited with status %d" % (shlex.join(argv), code))


def first_difference(expected_path, argv, input_path):
    """Runs argv and compares its output with the file's, block by block.
    None when identical, else a description of the first difference."""
    block = 1 << 20
    with open(input_path, "rb") as stdin, open(expected_path, "rb") as expected:
        child = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.PIPE, env=ENVIRONMENT)
        offset = 0
        lines = 0
        difference = None
        while difference is None:
            got = child.stdout.read(block)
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
                difference = "output %s than rix's: %d bytes in common" % (
                    "shorter" if not got else "longer", offset + common)
            else:
                start = max(got.rfind(b"\n", 0, common), want.rfind(b"\n", 0, common)) + 1

                def shown(data):
                    end = data.find(b"\n", start)
                    return data[start:end if end >= 0 else len(data)][:80]
                difference = "line %d (byte %d): rix %r, peer %r" % (
                    line, offset + common, shown(want), shown(got))
        child.stdout.close()
        code = child.wait()
    if difference is None and code not in ok_statuses(argv):
        difference = "exited with status %d" % code
    return difference


def median_ms(seconds):
    return statistics.median(seconds) * 1000.0


# ---- Measuring -----------------------------------------------------------------

class Result:
    def __init__(self, workload):
        self.workload = workload
        self.rix_ms = None
        self.peer_ms = {}       # label -> median ms
        self.absent = {}        # label -> how to install it
        self.differs = {}       # label -> the first difference
        self.rss_kib = None
        self.tenth_ms = None    # rix on the first tenth of the corpus
        self.error = None

    def mismatch(self):
        """rix differs from the reference peer: its ratios mean nothing."""
        return bool(self.workload.peers) and self.workload.peers[0][0] in self.differs


def resolve(argv):
    path = shutil.which(argv[0])
    return None if path is None else [path] + argv[1:]


def install_hint(argv):
    tool = os.path.basename(argv[0])
    return "%s: install the Debian package %s" % (PACKAGE_NAMES.get(tool, tool),
                                                  PACKAGES.get(tool, tool))


def measure(workload, rix, paths, options, work, log):
    result = Result(workload)
    input_path = paths[workload.source]
    commands = [("rix", [rix] + workload.rix_args, input_path)]
    for label, argv in workload.peers:
        found = resolve(argv)
        if found is None:
            result.absent[label] = install_hint(argv)
            log("  %s absent (%s); going on without it" % (label, result.absent[label]))
            continue
        commands.append((label, found, input_path))

    # The outputs first: a peer that makes another edit gives no fair ratio.
    rix_output = os.path.join(work, "rix.out")
    log("  checking the outputs")
    output_of(commands[0][1], input_path, rix_output)
    for label, argv, _ in commands[1:]:
        difference = first_difference(rix_output, argv, input_path)
        if difference is not None:
            result.differs[label] = difference
            which = "the reference" if label == workload.peers[0][0] else "a peer"
            log("  MISMATCH: %s (%s) differs from rix: %s" % (label, which, difference))
    os.remove(rix_output)

    if workload.scaling:
        commands.append(("rix, first tenth", commands[0][1], paths["corpus_tenth"]))

    # One warm-up round, rix's under GNU time for its peak memory.
    log("  warm-up")
    for label, argv, path in commands:
        if label == "rix" and os.path.exists(GNU_TIME):
            result.rss_kib = memory_run(argv, path, os.path.join(work, "memory"))
        else:
            timed_run(argv, path)

    times = {label: [] for label, _, _ in commands}
    for run in range(options.runs):
        log("  run %d of %d" % (run + 1, options.runs))
        for label, argv, path in commands:
            times[label].append(timed_run(argv, path))
    result.rix_ms = median_ms(times["rix"])
    for label, _, _ in commands[1:]:
        if label == "rix, first tenth":
            result.tenth_ms = median_ms(times[label])
        else:
            result.peer_ms[label] = median_ms(times[label])
    return result


def measure_startup(rix, paths, options, work, log):
    """Median wall time per run of `p` over one line, against cat."""
    workload = Workload(STARTUP, "start-up: `p` on a one-line input", "one", ["p"],
                        [("mawk", STARTUP_CHECK), ("cat", ["cat"])], [(1.0, ["cat"])])
    result = Result(workload)
    input_path = paths["one"]
    rix_argv = [rix, "p"]
    expected = os.path.join(work, "rix.out")
    output_of(rix_argv, input_path, expected)
    check = resolve(STARTUP_CHECK)
    if check is None:
        result.absent["mawk"] = install_hint(STARTUP_CHECK)
        log("  mawk absent (%s): the output is not checked" % result.absent["mawk"])
    else:
        difference = first_difference(expected, check, input_path)
        if difference is not None:
            result.differs["mawk"] = difference
            log("  MISMATCH: mawk (the reference) differs from rix: %s" % difference)
    commands = [("rix", rix_argv)]
    cat = resolve(["cat"])
    if cat is None:
        result.absent["cat"] = install_hint(["cat"])
    else:
        commands.append(("cat", cat))
    if os.path.exists(GNU_TIME):
        result.rss_kib = memory_run(rix_argv, input_path, os.path.join(work, "memory"))
    for _, argv in commands:
        timed_run(argv, input_path)
    times = {label: [] for label, _ in commands}
    log("  %d runs" % options.startup_runs)
    for _ in range(options.startup_runs):
        for label, argv in commands:
            times[label].append(timed_run(argv, input_path))
    result.rix_ms = median_ms(times["rix"])
    if "cat" in times:
        result.peer_ms["cat"] = median_ms(times["cat"])
    return result


# ---- Reporting -----------------------------------------------------------------

def ms(value):
    if value is None:
        return "-"
    if value < 10:
        return "%.2f ms" % value
    return "{:,.0f} ms".format(value)


def script_text(args):
    return " ".join(shlex.quote(a) for a in args)


def target_text(targets):
    if not targets:
        return "peak RSS ≤ {:,} KiB".format(RSS_TARGET_KIB)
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
    if not result.workload.targets:
        if result.rss_kib is None:
            return "n/a (peak RSS not measured)"
        return "yes" if result.rss_kib <= RSS_TARGET_KIB else "no"
    met = True
    for factor, peers in result.workload.targets:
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
    for label, _ in result.workload.peers:
        if label in result.absent:
            parts.append("%s absent" % label)
        elif label in result.peer_ms:
            text = "%.2f × %s" % (result.rix_ms / result.peer_ms[label], label)
            if label in result.differs or result.mismatch():
                text += " (invalid)"
            parts.append(text)
    return ", ".join(parts) if parts else "-"


def peers_text(result):
    parts = []
    for label, _ in result.workload.peers:
        if label in result.peer_ms:
            parts.append("%s %s" % (label, ms(result.peer_ms[label])))
    return ", ".join(parts) if parts else "-"


def label_text(workload):
    if workload.name == "many_patterns" or workload.name == STARTUP:
        text = workload.label
    else:
        text = "%s `%s`" % (workload.label, script_text(workload.rix_args))
    return text + (" " + workload.note if workload.note else "")


def scaling_text(ratio):
    low, high = LINEAR_BAND
    if ratio > high:
        return "not linear"
    if ratio < low:
        return "linear (start-up weighs on the small input)"
    return "linear"


def report(results, options, started_load, log):
    out = []
    megabytes = options.megabytes
    invalid = [r.workload.name for r in results if r.mismatch()]
    if invalid:
        out.append("**MISMATCH: rix's output differs from the reference peer's in %s; "
                   "those ratios are invalid (see the notes under the table).**"
                   % ", ".join(invalid))
        out.append("")
    out.append("Inputs: %d MB of English-like lines; long lines: %d MB of %s-character lines; "
               "many patterns: %d MB; medians of %d interleaved runs after one warm-up "
               "(start-up: %d runs); output to %s; LC_ALL=C."
               % (megabytes, megabytes, "{:,}".format(LONG_LINE), max(1, megabytes // 10), options.runs,
                  options.startup_runs, SINK))
    out.append("")
    out.append("| workload | rix | peers | ratio | target | met | rix peak RSS |")
    out.append("|---|---|---|---|---|---|---|")
    for r in results:
        rss = "-" if r.rss_kib is None else "{:,} KiB".format(r.rss_kib)
        out.append("| %s | %s | %s | %s | %s | %s | %s |" % (
            label_text(r.workload), ms(r.rix_ms), peers_text(r), ratio_text(r),
            target_text(r.workload.targets), verdict(r), rss))
    measured = [r for r in results if r.rss_kib is not None]
    if measured:
        worst = max(measured, key=lambda r: r.rss_kib)
        out.append("| peak RSS, the most of any workload | {:,} KiB ({}) | | | ≤ {:,} KiB (2.0 MiB) "
                   "on every workload | {} | |".format(
                       worst.rss_kib, worst.workload.name, RSS_TARGET_KIB,
                       "yes" if worst.rss_kib <= RSS_TARGET_KIB else "no"))
    else:
        out.append("| peak RSS | not measured (GNU time: install the Debian package time) "
                   "| | | | | |")

    scaled = [r for r in results if r.tenth_ms is not None]
    if scaled:
        out.append("")
        out.append("Scaling: rix on the first tenth of the corpus (%d MB) against the whole "
                   "(%d MB), timed in the same rounds; linear is a ratio of about 10."
                   % (megabytes // 10, megabytes))
        out.append("")
        out.append("| workload | first tenth | whole | ratio | |")
        out.append("|---|---|---|---|---|")
        for r in scaled:
            ratio = r.rix_ms / r.tenth_ms
            out.append("| %s | %s | %s | %.1f | %s |" % (
                r.workload.name, ms(r.tenth_ms), ms(r.rix_ms), ratio, scaling_text(ratio)))
        whole = sum(r.rix_ms for r in scaled)
        tenth = sum(r.tenth_ms for r in scaled)
        out.append("| all of them | %s | %s | %.1f | %s |" % (
            ms(tenth), ms(whole), whole / tenth, scaling_text(whole / tenth)))

    notes = []
    for r in results:
        for label, hint in r.absent.items():
            notes.append("%s: %s absent (%s)." % (r.workload.name, label, hint))
        for label, difference in r.differs.items():
            notes.append("%s: **%s's output differs from rix's** (%s)." % (
                r.workload.name, label, difference))
    out.append("")
    out.append("Output checks: before timing, every peer's output was compared byte for byte "
               "with rix's (the first peer of a row is its reference; for start-up, rix's "
               "output was checked against `mawk '{ print; print }'` and only cat was timed)."
               + (" All were identical." if not any(r.differs for r in results) else ""))
    for note in notes:
        out.append("")
        out.append("- " + note)
    out.append("")
    out.append("Machine: %s, %d CPUs; load average %s at the start, %s at the end. Peers: %s."
               % (cpu_model(), os.cpu_count() or 0, started_load, load_average(),
                  peer_versions()))
    out.append("")
    out.append("Commands (input on standard input):")
    out.append("")
    for r in results:
        w = r.workload
        if w.name == "many_patterns":
            shown = ["rix \"$(seq -f '/word%%g/p' %d)\"" % MANY_PATTERNS,
                     "mawk \"$(seq -f '/word%%g/ { print }' %d; echo 1)\"" % MANY_PATTERNS]
        else:
            shown = ["rix " + script_text(w.rix_args)] + [shlex.join(argv) for _, argv in w.peers]
        out.append("- %s: %s" % (w.name, "; ".join("`%s`" % c for c in shown)))
    return "\n".join(out) + "\n"


def load_average():
    try:
        with open("/proc/loadavg") as f:
            return " ".join(f.read().split()[:3])
    except OSError:
        return "unknown"


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def peer_versions():
    probes = [("grep", ["grep", "--version"]), ("ripgrep", ["rg", "--version"]),
              ("mawk", ["mawk", "-W", "version"]), ("perl", ["perl", "-e", "print $^V"]),
              ("coreutils", ["cat", "--version"])]
    found = []
    for name, argv in probes:
        if shutil.which(argv[0]) is None:
            continue
        try:
            text = subprocess.run(argv, capture_output=True, text=True, env=ENVIRONMENT,
                                  timeout=10).stdout.strip().splitlines()[0]
        except (OSError, IndexError, subprocess.TimeoutExpired):
            continue
        words = text.replace("(", " ").replace(")", " ").split()
        version = next((w for w in words if w[:1].isdigit() or w[:2] == "v5"), text)
        found.append("%s %s" % (name, version))
    return ", ".join(found)


# ---- Main ----------------------------------------------------------------------

def main():
    names = [w.name for w in WORKLOADS] + [STARTUP]
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rix", default="build/rix", help="the rix to measure")
    parser.add_argument("--megabytes", type=int, help="corpus size (default 100; --quick 10)")
    parser.add_argument("--runs", type=int, help="timed runs per command (default 5; --quick 3)")
    parser.add_argument("--startup-runs", type=int,
                        help="runs of the start-up figure (default 200; --quick 50)")
    parser.add_argument("--only", help="workloads to run, comma-separated: " + ",".join(names))
    parser.add_argument("--quick", action="store_true", help="a short smoke run")
    options = parser.parse_args()
    defaults = (10, 3, 50) if options.quick else (100, 5, 200)
    if options.megabytes is None:
        options.megabytes = defaults[0]
    if options.runs is None:
        options.runs = defaults[1]
    if options.startup_runs is None:
        options.startup_runs = defaults[2]
    if options.megabytes < 1 or options.runs < 1 or options.startup_runs < 1:
        parser.error("--megabytes, --runs and --startup-runs must be at least 1")
    selected = names
    if options.only:
        selected = [n.strip() for n in options.only.split(",") if n.strip()]
        unknown = [n for n in selected if n not in names]
        if unknown:
            parser.error("unknown workload %s; the workloads are %s"
                         % (", ".join(unknown), ", ".join(names)))
    rix = os.path.abspath(options.rix)
    if not os.access(rix, os.X_OK):
        parser.error("no rix at %s (build it, or name it with --rix)" % rix)

    def log(text):
        print(text, file=sys.stderr, flush=True)

    if not os.path.exists(GNU_TIME):
        log("GNU time absent: install the Debian package time; peak memory is not measured")
    started_load = load_average()
    workloads = [w for w in WORKLOADS if w.name in selected]
    sources = {w.source for w in workloads} | ({"one"} if STARTUP in selected else set())
    results = []
    with tempfile.TemporaryDirectory(prefix="rix-bench-") as work:
        paths = make_inputs(work, options.megabytes, sources, log)
        for workload in workloads:
            log("%s" % workload.name)
            try:
                results.append(measure(workload, rix, paths, options, work, log))
            except RuntimeError as error:
                log("  FAILED: %s" % error)
                failed = Result(workload)
                failed.error = str(error)
                results.append(failed)
        if STARTUP in selected:
            log(STARTUP)
            try:
                results.append(measure_startup(rix, paths, options, work, log))
            except RuntimeError as error:
                log("  FAILED: %s" % error)
                failed = Result(Workload(STARTUP, "start-up", "one", ["p"], [], []))
                failed.error = str(error)
                results.append(failed)
    sys.stdout.write(report(results, options, started_load, log))
    bad = any(r.differs or r.error is not None for r in results)
    if bad:
        log("some outputs differed or a command failed: see the notes under the table")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
