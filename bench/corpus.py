"""The inputs of the benchmark, every one generated with a fixed seed.

Two corpora: English-like prose, and log-like text (application and access
logs, CSV, HTML, blank and indented lines). Beside each: its text cut into
lines of 3,999 characters and a tenth of it with wordN tokens for the
199-pattern script. Also: text cut into 10,000-character lines and the same
text in 3,999-character lines, lines of a's for the pathological patterns, a
big log-like file for the parallel rows, and a one-line input for the
start-up figure.
"""

import os
import random
import re

MANY_PATTERNS = 199  # the most commands a script may hold

# ---- The prose corpus ----------------------------------------------------------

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


def many_patterns_decorate(rng):
    """Puts a wordN (1 <= N <= MANY_PATTERNS) into a third of the lines."""
    def decorate(line):
        if rng.random() < 1 / 3:
            return line + " word%d" % rng.randint(1, MANY_PATTERNS)
        return line
    return decorate


# ---- The log-like corpus ------------------------------------------------------

LOG_SEED = 20261223

LEVELS = ["INFO"] * 30 + ["DEBUG"] * 10 + ["WARN"] * 6 + ["ERROR"] * 3 + ["TRACE"]
COMPONENTS = ["http", "db.pool", "scheduler", "auth", "cache", "queue", "mailer",
              "worker-1", "worker-2", "worker-3", "worker-12", "api.v2", "billing"]
USERS = ["alice", "bob", "carol", "dave", "erin", "frank", "grace", "heidi", "ivan",
         "judy", "mallory", "oscar", "peggy", "trent", "victor", "walter"]
METHODS = ["GET"] * 12 + ["POST"] * 4 + ["PUT", "DELETE", "HEAD"]
STATUSES = ["200"] * 20 + ["304"] * 3 + ["301", "302", "400", "401", "403"] + ["404"] * 3 \
    + ["500", "502", "503"]
PATHS = ["/", "/index.html", "/api/v1/items", "/api/v1/items/%d", "/api/v2/users/%d/orders",
         "/static/css/site.css", "/static/js/app.%d.js", "/images/logo.png", "/search?q=%s",
         "/login", "/logout", "/feed.xml", "/docs/%s/index.html", "/health"]
AGENTS = ["Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0",
          "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)",
          "curl/7.88.1", "Wget/1.21.3", "python-requests/2.31.0", "Go-http-client/1.1", "-"]
CLASSES = ["Worker", "Scheduler", "Pool", "Handler", "Cache", "Parser", "Router"]
TAGS = ["div", "span", "p", "li", "td", "a", "em"]

# Application messages; %s takes words, %d numbers, %i an IP address. Some
# say "error" in lower case, some hold "the" and "quick", as real logs do.
MESSAGES = [
    "request handled in %d ms status=%d bytes=%d",
    "connection from %i:%d closed after %d requests",
    "error reading the config file /etc/app/%s.conf: no such file or directory",
    "user %s logged in from %i",
    "retrying the job %d (attempt %d of 5)",
    "cache miss for key %s:%d",
    "timeout after %d ms waiting for the lock on %s",
    "Error: the quick check of %s failed with code %d",
    "processed %d records in %d.%d s",
    "sent %d bytes to %i port %d",
    "the %s queue holds %d messages, %d in flight",
    "deprecated option %s used; see the manual",
    "disk usage at %d%% on /var/lib/%s",
    "GC pause %d.%d ms, heap %d MB of %d MB",
]
MESSAGE_PIECES = [re.split(r"(%[sdi%])", template) for template in MESSAGES]


def log_lines(rng):
    """Yields log-like lines forever: application log lines with timestamps
    and levels, access-log lines, CSV, HTML, stack traces and other indented
    lines, blank lines, prose, comments, a few long lines, trailing blanks,
    runs of spaces and some adjacent duplicate lines (3 in 100). 18 in 100
    bytes are digits."""
    r = rng.random
    prose = corpus_lines(random.Random(rng.random()))
    words = WORDS[:400]
    clock = 9 * 3600
    day = 14

    def number(limit):
        return int(r() * limit)

    def ip():
        return "%d.%d.%d.%d" % (10 + number(200), number(256), number(256), 1 + number(254))

    def word():
        return words[int(r() * r() * len(words))]

    def message():
        out = []
        for piece in MESSAGE_PIECES[number(len(MESSAGE_PIECES))]:
            if piece == "%s":
                out.append(word())
            elif piece == "%d":
                out.append(str(number(10 ** (1 + number(3)))))
            elif piece == "%i":
                out.append(ip())
            elif piece == "%%":
                out.append("%")
            else:
                out.append(piece)
        return "".join(out)

    while True:
        clock += number(3)
        if clock >= 86400:
            clock -= 86400
            day += 1
        stamp = "2026-03-%02d %02d:%02d:%02d" % (1 + day % 28, clock // 3600, clock // 60 % 60,
                                                 clock % 60)
        kind = r()
        if kind < 0.26:
            line = "%s %-5s [%s] %s" % (stamp, LEVELS[number(len(LEVELS))],
                                        COMPONENTS[number(len(COMPONENTS))], message())
        elif kind < 0.38:
            path = PATHS[number(len(PATHS))]
            if "%d" in path:
                path = path % number(100000)
            elif "%s" in path:
                path = path % word()
            line = '%s - %s [%02d/Mar/2026:%02d:%02d:%02d +0000] "%s %s HTTP/1.1" %s %d "%s" "%s"' % (
                ip(), USERS[number(len(USERS))] if r() < 0.3 else "-", 1 + day % 28,
                clock // 3600, clock // 60 % 60, clock % 60,
                METHODS[number(len(METHODS))], path, STATUSES[number(len(STATUSES))],
                number(60000), "-" if r() < 0.6 else "https://example.org/" + word(),
                AGENTS[number(len(AGENTS))])
        elif kind < 0.42:
            if r() < 0.02:
                line = "id,user,date,amount,note,status"
            else:
                note = " ".join(word() for _ in range(1 + number(4)))
                if r() < 0.2:
                    note = '"%s, %s"' % (note, word())
                line = "%d,%s,2026-03-%02d,%d.%02d,%s,%s" % (
                    number(1000000), USERS[number(len(USERS))], 1 + number(28),
                    number(5000), number(100), note, "ok" if r() < 0.9 else "failed")
        elif kind < 0.57:
            tag = TAGS[number(len(TAGS))]
            line = "%s<%s class=\"%s\"><a href=\"/%s/%d.html\">%s</a></%s>" % (
                "  " * (1 + number(5)), tag, word(), word(), number(100000), next(prose), tag)
        elif kind < 0.65:
            name = CLASSES[number(len(CLASSES))]
            if r() < 0.5:
                line = "\tat com.example.%s.%s(%s.java:%d)" % (name, word(), name, number(900))
            else:
                line = "%s%s   =   %s" % (" " * (2 + 2 * number(4)), word(), word())
        elif kind < 0.70:
            line = "" if r() < 0.7 else " " * (1 + number(6))
        elif kind < 0.975:
            line = next(prose)
        elif kind < 0.985:
            line = "# " + next(prose)
        elif kind < 0.992:
            line = "-" * (10 + number(60))
        elif kind < 0.9995:
            # Columns aligned with runs of spaces, as ps or df print them.
            line = "%-10s %6d %5d.%d %8d   %s" % (USERS[number(len(USERS))], number(99999),
                                                   number(100), number(10), number(10 ** 7),
                                                   word())
        else:
            # A long line, as a JSON dump or a minified script gives. Two of
            # them stay short of the 4,000 characters of the pattern space,
            # so that N joins a long line with its duplicate whole.
            items = []
            length = 1000 + number(990)
            size = 2
            while size < length:
                item = '{"id":%d,"name":"%s","ip":"%s"}' % (number(100000), word(), ip())
                items.append(item)
                size += len(item) + 1
            line = "[" + ",".join(items)[:length - 2] + "]"
        if r() < 0.08:
            line += " " * (1 + number(3)) if r() < 0.7 else "\t"
        yield line
        if r() < 0.02:
            # Adjacent duplicates: a retried line, a repeated message.
            for _ in range(1 + number(2)):
                yield line


# ---- Writing -------------------------------------------------------------------

GENERATORS = {"prose": corpus_lines, "logs": log_lines}
CORPUS_SEEDS = {"prose": SEED, "logs": LOG_SEED}


def write_lines(path, size, lines, decorate=None):
    """Writes whole lines from `lines` up to `size` bytes; `decorate` may
    change a line."""
    written = 0
    chunk = []
    with open(path, "w", encoding="ascii", newline="\n") as f:
        for line in lines:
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
WIDE_LINE = 10_000  # a line rix reads as pieces of 4,000 characters


def write_long_lines(path, size, source, length=LONG_LINE):
    """The text of `source` (lines joined by blanks) cut into lines of
    exactly `length` characters, as many as fit in `size` bytes."""
    lines = size // (length + 1)
    pending = ""
    with open(path, "w", encoding="ascii", newline="\n") as f:
        for _ in range(lines):
            while len(pending) < length:
                pending += " ".join(next(source) for _ in range(40)) + " "
            f.write(pending[:length] + "\n")
            pending = pending[length:]


def write_recut(source, path, length):
    """The text of `source` with its newlines moved: the same characters cut
    into lines of `length` (the last one shorter)."""
    with open(source) as f:
        text = f.read().replace("\n", "")
    with open(path, "w", encoding="ascii", newline="\n") as f:
        for at in range(0, len(text), length):
            f.write(text[at:at + length] + "\n")


def write_repeated(source, path, size):
    """`size` bytes of whole lines: `source` over and over."""
    with open(source, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        written = 0
        while written + len(data) <= size:
            f.write(data)
            written += len(data)
        rest = data[:size - written]
        f.write(rest[:rest.rfind(b"\n") + 1])


def write_patho(path, rng, lines):
    """Lines of 24 to 28 a's: no line holds the b the patterns need."""
    with open(path, "w") as f:
        for _ in range(lines):
            f.write("a" * rng.randint(24, 28) + "\n")


# The first part of a corpus, by the suffix of its name: the tenth for the
# scaling check, the fiftieth for the scripts of 199 words, slow in every tool.
PARTS = {"tenth": 10, "fiftieth": 50}

# The inputs made from a corpus, by the suffix of their name ("long" and
# "many" alone are the prose's): each from its own stream of the corpus.
DERIVED_SEEDS = {"long": 1, "many": 3, "wide": 4}


def derived_name(base, kind):
    return base if kind == "prose" else base + "_" + kind


def kind_of(input_name):
    """The corpus an input is made from, or None (the a's, the one line, the
    big file, which is the logs' whatever the corpora chosen)."""
    if input_name in GENERATORS:
        return input_name
    base, _, kind = input_name.partition("_")
    if base in DERIVED_SEEDS or base in ("narrow",):
        kind = kind or "prose"
        return kind if kind in GENERATORS else None
    if kind in PARTS and base in GENERATORS:
        return base
    return None


def wide_bytes(options):
    """The size of the 10,000-character lines: rix is slow on them today, so
    a fiftieth of the corpus."""
    return max(200_000, options.megabytes * 1_000_000 // 50)


def make_inputs(work, options, sources, log):
    """Writes the inputs named in `sources` into `work`; returns their paths.
    A corpus is named by its kind ("prose", "logs"); "prose_tenth" is its
    first tenth, "prose_fiftieth" its first fiftieth; "long_logs" is the logs in 3,999-character lines, and so
    on (see derived_name)."""
    paths = {}
    size = options.megabytes * 1_000_000

    def path(name):
        paths[name] = os.path.join(work, name + ".txt")
        return paths[name]

    def stream(kind, derived):
        return GENERATORS[kind](random.Random(CORPUS_SEEDS[kind] + DERIVED_SEEDS[derived]))

    if "big" in sources:
        sources = sources | {"logs"}
    for kind in GENERATORS:
        if sources & ({kind} | {kind + "_" + part for part in PARTS}):
            log("writing the %s corpus: %d MB" % (kind, options.megabytes))
            write_lines(path(kind), size, GENERATORS[kind](random.Random(CORPUS_SEEDS[kind])))
            for part, fraction in PARTS.items():
                write_prefix(paths[kind], path(kind + "_" + part), size // fraction)
        name = derived_name("long", kind)
        if name in sources:
            log("writing the %s in 3,999-character lines: %d MB" % (kind, options.megabytes))
            write_long_lines(path(name), size, stream(kind, "long"))
        name = derived_name("many", kind)
        if name in sources:
            # A tenth of the corpus: a script of 199 patterns is slow in every tool.
            many_megabytes = max(1, options.megabytes // 10)
            log("writing the %s with wordN tokens: %d MB" % (kind, many_megabytes))
            rng = random.Random(CORPUS_SEEDS[kind] + DERIVED_SEEDS["many"])
            write_lines(path(name), many_megabytes * 1_000_000, GENERATORS[kind](rng),
                        many_patterns_decorate(rng))
        name = derived_name("wide", kind)
        if name in sources:
            log("writing the %s in 10,000- and 3,999-character lines: %d kB each"
                % (kind, wide_bytes(options) // 1000))
            write_long_lines(path(name), wide_bytes(options), stream(kind, "wide"), WIDE_LINE)
            write_recut(paths[name], path(derived_name("narrow", kind)), LONG_LINE)
    if "wide_xs" in sources:
        # Lines of nothing but x: s/x/y/g fills every piece to the limit.
        lines = wide_bytes(options) // 10 // (WIDE_LINE + 1)
        with open(path("wide_xs"), "w") as f:
            f.write(("x" * WIDE_LINE + "\n") * max(1, lines))
        write_recut(paths["wide_xs"], path("narrow_xs"), LONG_LINE)
    if "big" in sources:
        log("writing the big log-like file: %d MB" % options.parallel_megabytes)
        write_repeated(paths["logs"], path("big"), options.parallel_megabytes * 1_000_000)
    if "patho" in sources:
        write_patho(path("patho"), random.Random(SEED + 2), 20_000)
    if "patho_long" in sources:
        write_patho(path("patho_long"), random.Random(SEED + 2), 120_000)
    if "one" in sources:
        with open(path("one"), "wb") as f:
            f.write(STARTUP_LINE)
    return paths


STARTUP_LINE = b"the quick brown fox jumps over the lazy dog\n"
