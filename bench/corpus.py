"""The inputs of the benchmark, every one generated with a fixed seed.

The corpus of English-like prose; beside it: the prose cut into lines of
3,999 characters, a tenth of the prose with wordN tokens for the 199-pattern
script, lines of a's for the pathological patterns, and a one-line input for
the start-up figure.
"""

import os
import random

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


# ---- Writing -------------------------------------------------------------------

GENERATORS = {"prose": corpus_lines}
CORPUS_SEEDS = {"prose": SEED}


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


def write_corpus(path, size, rng, decorate=None):
    """The prose corpus, `size` bytes of whole lines."""
    write_lines(path, size, corpus_lines(rng), decorate)


def write_prefix(source, path, size):
    """The first `size` bytes of `source`, cut back to a whole line."""
    with open(source, "rb") as f:
        data = f.read(size)
    with open(path, "wb") as f:
        f.write(data[:data.rfind(b"\n") + 1])


LONG_LINE = 3999  # one short of the 4,000 characters a line may hold


def write_long_lines(path, size, rng, length=LONG_LINE):
    """The prose text cut into lines of exactly `length` characters, as many
    as fit in `size` bytes."""
    lines = size // (length + 1)
    pending = ""
    with open(path, "w", encoding="ascii", newline="\n") as f:
        source = corpus_lines(rng)
        for _ in range(lines):
            while len(pending) < length:
                pending += " ".join(next(source) for _ in range(40)) + " "
            f.write(pending[:length] + "\n")
            pending = pending[length:]


def write_patho(path, rng, lines):
    """Lines of 24 to 28 a's: no line holds the b the patterns need."""
    with open(path, "w") as f:
        for _ in range(lines):
            f.write("a" * rng.randint(24, 28) + "\n")


def make_inputs(work, options, sources, log):
    """Writes the inputs named in `sources` into `work`; returns their paths.
    A corpus is named by its kind ("prose"); "prose_tenth" is its first
    tenth."""
    paths = {}
    size = options.megabytes * 1_000_000

    def path(name):
        paths[name] = os.path.join(work, name + ".txt")
        return paths[name]

    for kind in GENERATORS:
        if not sources & {kind, kind + "_tenth"}:
            continue
        log("writing the %s corpus: %d MB" % (kind, options.megabytes))
        write_lines(path(kind), size, GENERATORS[kind](random.Random(CORPUS_SEEDS[kind])))
        write_prefix(paths[kind], path(kind + "_tenth"), size // 10)
    if "long" in sources:
        log("writing the 3,999-character lines: %d MB" % options.megabytes)
        write_long_lines(path("long"), size, random.Random(SEED + 1))
    if "patho" in sources:
        write_patho(path("patho"), random.Random(SEED + 2), 20_000)
    if "patho_long" in sources:
        write_patho(path("patho_long"), random.Random(SEED + 2), 120_000)
    if "many" in sources:
        # A tenth of the corpus: a script of 199 patterns is slow in every tool.
        many_megabytes = max(1, options.megabytes // 10)
        log("writing the many-pattern input: %d MB" % many_megabytes)
        rng = random.Random(SEED + 3)
        write_corpus(path("many"), many_megabytes * 1_000_000, rng, many_patterns_decorate(rng))
    if "one" in sources:
        with open(path("one"), "wb") as f:
            f.write(STARTUP_LINE)
    return paths


STARTUP_LINE = b"the quick brown fox jumps over the lazy dog\n"
