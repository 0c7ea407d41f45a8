// Every size limit and reserved value of rix, each once, with the reason for
// its value. Nothing else in the program spells these numbers.
#pragma once

#include <cstddef>
#include <cstdint>

// Text buffers (pattern space, hold space, work buffer, script line): at most
// SPACE_MAX characters followed by a terminating NUL.
inline constexpr int SPACE_MAX = 4000;
inline constexpr int SPACE_SIZE = SPACE_MAX + 1;

// The command table has one record more than the 199 commands a script may
// hold: the record after the last command is always the end mark (code 0).
inline constexpr int COMMAND_TABLE_SIZE = 200;

// Entry 0 is the end-of-script label, entries 1 to 48 hold names, and the
// next free entry is scratch for a name being looked up, so it must exist.
inline constexpr int LABEL_TABLE_SIZE = 50;

// Compiled text of all kinds shares one pool.
inline constexpr int TEXT_POOL_SIZE = 10000;

// The pool is checked against its end only between items (before each
// command, around addresses and before a replacement), as the error points of
// the language define; the items of one script line may run past the end
// before the next check reports "too much text". What one command can write
// between two checks is bounded by its one script line: texts, labels and
// file names copy at most the line, a replacement template at most doubles
// it (a literal escape byte is stored twice), a pattern grows to at most
// PATTERN_OVERSHOOT bytes and a translation table is TRANSLATION_TABLE_SIZE.
// The margin behind the pool holds that worst case, so nothing is ever
// written outside the storage.
inline constexpr int PATTERN_MAX = 256;        // bytes of one compiled pattern
inline constexpr int PATTERN_OVERSHOOT = 2 * PATTERN_MAX;
inline constexpr int TRANSLATION_TABLE_SIZE = 256;
inline constexpr int TEXT_POOL_MARGIN =
    2 * SPACE_SIZE + SPACE_SIZE + 3 * PATTERN_OVERSHOOT + TRANSLATION_TABLE_SIZE;
inline constexpr int TEXT_POOL_STORAGE = TEXT_POOL_SIZE + TEXT_POOL_MARGIN;

// A line-number address stores its table index in one byte: 0 to 254.
inline constexpr int LINE_NUMBER_TABLE_SIZE = 256;
inline constexpr int LINE_NUMBER_MAX = 255;
static_assert(LINE_NUMBER_MAX - 1 <= 0xFF);

// Blocks open at one time.
inline constexpr int BRACE_STACK_SIZE = 20;

// Output files: "/dev/stdout" and "/dev/stderr" preset, 8 of the script's own.
// The entry at the fill position is scratch for a path being looked up.
inline constexpr int OUTPUT_FILE_TABLE_SIZE = 10;
inline constexpr int OUTPUT_FILE_PRESETS = 2;

// Requests of `a` and `r` waiting for the end of the cycle: 19, and the slot
// after the last one holds none.
inline constexpr int APPEND_QUEUE_SIZE = 20;

// Groups of one pattern; group numbers 0 to 8 fit the one-byte operand.
inline constexpr int GROUP_MAX = 9;

// A bracket expression is a 256-bit membership map.
inline constexpr int SET_BYTES = 32;

// A compiled pattern holds its anchored byte, its elements and RE_END, each
// element at least one byte: at most this many elements.
inline constexpr int PATTERN_ELEMENTS_MAX = PATTERN_MAX - 2;

// The matcher recurses only forward along the pattern (the rest after a
// repeated element, or the body of a repeated group), so one search nests at
// most one level per element, plus the search's own attempt. Deeper nesting
// can only come from a corrupt byte code and is reported as such.
inline constexpr int MATCH_DEPTH_MAX = PATTERN_ELEMENTS_MAX + 1;

// Backtracking steps (attempts of an element at a position) one search takes
// before it starts remembering the attempts that failed. Most searches end
// well within it and never touch that bookkeeping; one that backtracks more
// (".*" runs in a row over a long line, say) soon gains more from skipping
// repeated attempts than the bookkeeping costs. Measured over 18 MB of short
// lines, searches that stay below it run the same instructions as without it,
// while a pattern that backtracks heavily on every line ran 75 times faster
// than with a budget of 64,000.
inline constexpr int MATCH_MEMO_BUDGET = 256;

// A search whose pattern has back-references trusts a remembered failure
// only while the groups that the references read hold what they held when
// it failed; when those take very many values, it may still run away (time growing as a power of the line's
// length). It gives up after this many steps: the search counts as no match,
// and the user is told ("pattern search gave up at line N") and the run
// fails, so no wrong answer passes in silence. A group followed by its
// back-reference over a full pattern space, a quadratic search, takes 8
// million steps (about 0.1 s), and two groups and their references over a
// line of 1,326 characters of words take 18.5 million, so only searches that
// backtrack far worse are cut off, after about half a second.
inline constexpr int MATCH_STEP_LIMIT = 40 * 1000 * 1000;
static_assert(MATCH_STEP_LIMIT > MATCH_MEMO_BUDGET);

// The literal of a pattern that callers search for before matching: a few
// characters already reject nearly every line that cannot match.
inline constexpr int PATTERN_LITERAL_MAX = 16;
// A string of classes is searched by its CLASS_STRING_TESTED rarest bytes
// together (a digit or a letter in either case is common alone, far less
// so three at their distances), then compared whole.
inline constexpr int CLASS_STRING_TESTED = 3;

// Where a match may start is filtered by up to START_PROBES_MAX elements that
// stand at a fixed offset from the start of every match, each tested sixteen
// positions at a time as up to PROBE_RANGES_MAX ranges of bytes: three
// classes of at most five ranges (the five vowels) reject nearly every
// position and still cost only a few vector operations per sixteen. The
// loads run up to PROBE_OFFSET_MAX + 15 bytes past a position below the
// text's end, within the buffers' slack.
inline constexpr int START_PROBES_MAX = 3;
inline constexpr int PROBE_RANGES_MAX = 5;
inline constexpr int PROBE_OFFSET_MAX = 64;
// The runs of a set's members that `s/[0-9a-f][0-9a-f]*/H/g` replaces are
// scanned for sixteen bytes at a time when the set is at most this many
// ranges of bytes.
inline constexpr int RUN_RANGES_MAX = 4;

// Commands whose literals are searched for to pass over the lines that no
// command can act on; with more, every line is edited as usual.
inline constexpr int LINE_PASS_PATTERNS_MAX = 8;

// The search for a literal that bounds the passed lines looks for its
// rarest byte alone until this many of the byte's places in a row, each
// less than PASS_DENSE_GAP bytes after the one before, were not the
// literal; then it compares two bytes at each place instead, which is
// slower than the library's search for one byte while that byte is rare.
// Measured on 50 MB of prose and of logs: "ERROR" stays with its rarest
// byte, "error" changes over at once. A byte a few hundred bytes apart
// is dense already: the library's search, begun again at each of its
// places, cost " 404 " on prose (a digit every 500 bytes) a tenth more
// than the two bytes; from 4096 on, "WARN" there lost as much.
inline constexpr int PASS_FALSE_HITS = 8;
inline constexpr int PASS_DENSE_GAP = 1024;

// A global `s` that squeezes runs of one character to `least` of it
// (`s/  */ /g`) looks for `least` + 1 in a row with as many loads of the
// text; beyond this many, runs are found one at a time.
inline constexpr int RUN_SQUEEZE_MAX = 7;

// A select of many literals looks up each pair of bytes of a line in a
// table of all the pairs.
inline constexpr int BYTE_PAIRS = 256 * 256;

// Passed-over lines that `y` commands translate go through a buffer of
// this size on their way to standard output.
inline constexpr int PASS_PIECE_SIZE = 4096;

// Passed-over lines whose plain strings a global `s` replaces by as many
// bytes are copied and written over in pieces of whole lines of up to this
// size: several of the longest lines passed over, so that each piece pays
// its calls for many lines. The piece lives on the stack of the function
// that writes the lines, whose frame must stay small (STACK_FRAME_MAX).
inline constexpr int REPLACE_PIECE_SIZE = 8192;
static_assert(REPLACE_PIECE_SIZE > SPACE_MAX, "a line passed over fits in a piece");

// After attempts to pass over lines that found none, the next attempt waits
// for up to this many lines: dense matches then cost one search in 64 lines.
inline constexpr int PASS_BACKOFF_MAX = 63;

// What a pattern needs of a text (a string every match holds, where a match
// can start) is found at its first search and kept per pattern. A command
// holds at most three patterns (two addresses and the pattern of `s`), so
// the script's patterns all fit; any further one would be analysed anew at
// each search.
inline constexpr int PATTERN_NEEDS_MAX = 3 * COMMAND_TABLE_SIZE;

// A global `s` over a full pattern space says "line too long" at each
// replacement, up to 4,001 times in one command; the messages are gathered
// and written this many at a time, instead of one write each.
inline constexpr int TOO_LONG_MESSAGES_BATCH = 256;

// Occurrence numbers of `s` are kept in a signed 16-bit field. A pattern space
// of 4,000 characters holds at most 4,001 matches, so any larger number can
// never be reached; numbers are saturated at this value, which keeps that
// meaning without overflowing.
inline constexpr int OCCURRENCE_MAX = 32767;
static_assert(OCCURRENCE_MAX > SPACE_SIZE);

// Block sizes of the input and output streams. Both are in every run's
// memory. A write of a block costs little beside the work on its lines, and
// blocks of 128 KB were no faster; the reads of a run that passes over most
// lines are most of its system calls, and a smaller input block made such
// runs (`-n /ba[a-z]*k/p`) a twentieth slower.
inline constexpr int INPUT_BLOCK_SIZE = 128 * 1024;
// A regular input file of INPUT_MAP_MIN_BYTES or more is read in place
// through a map, where the program guards maps (the rix program does),
// INPUT_MAP_WINDOW bytes at a time: a select or a pass then touches each
// byte once, where a read copies it out of the system's cache first.
// Measured on 150 MB in the page cache, one processor: windows of 1 MB
// ran 8-18% faster than reads, of 256 KB 5-12%, of 128 KB 5% slower; a
// window's pages are given back once it is read, so the run holds about
// one window of the file (1 MB windows added 850 KB to the peak). At
// most MAP_GUARDS maps are guarded at once; a run finds another input
// read instead.
inline constexpr uint64_t INPUT_MAP_MIN_BYTES = 1024 * 1024;
inline constexpr int INPUT_MAP_WINDOW = 256 * 1024;
inline constexpr int MAP_GUARDS = 64;
inline constexpr int OUTPUT_BLOCK_SIZE = 64 * 1024;
// A file the script writes goes out in blocks of the size the file asks
// for (its system's preferred block, as the platform's stream library
// would), within these bounds; a write error is told when a block fails,
// so a small block tells it soon after the line that met it.
inline constexpr int OUTPUT_FILE_BLOCK_DEFAULT = 4096;
inline constexpr int OUTPUT_FILE_BLOCK_MAX = 64 * 1024;
// A script file is read in blocks of this size.
inline constexpr int SCRIPT_FILE_BLOCK_SIZE = 4096;

// Most lines are short, and a copy whose cost branches on the length is
// slow when lengths vary from line to line: a line of at most SHORT_COPY
// bytes is moved as one block of SHORT_COPY bytes. Such a move reads and
// writes past the line's end, so the buffers lines move between (the
// pattern space, the input block and standard output's block) carry
// BUFFER_SLACK bytes behind their last usable one, never counted as text.
inline constexpr int SHORT_COPY = 96;
// A search for one byte in those buffers tests BYTE_SCAN bytes at once,
// a load that may run up to BYTE_SCAN - 1 bytes past the text's end, for
// the first FIND_BYTE_STEPPED bytes; beyond them the library's search,
// which costs more to start, is faster.
inline constexpr int BYTE_SCAN = 64;
inline constexpr int FIND_BYTE_STEPPED = 4 * BYTE_SCAN;
inline constexpr int BUFFER_SLACK = 128;
// Runs of a set's members replaced by a byte or none are packed PACK_STEP
// bytes a step, reading and writing up to PACK_STEP bytes past the text.
inline constexpr int PACK_STEP = 32;
static_assert(BUFFER_SLACK >= PACK_STEP);
static_assert(BUFFER_SLACK >= SHORT_COPY && BUFFER_SLACK >= BYTE_SCAN);
static_assert(BUFFER_SLACK >= PROBE_OFFSET_MAX + 16, "a probe's load stays in the slack");

// Reserved values. Pool offsets, command indexes and text positions are all
// non-negative, so both values below are distinct from every valid one.
inline constexpr int POSITION_FAIL = -1;  // a compile step failed
inline constexpr int REF_NONE = -2;       // no reference, no position

// The fuzz build ends a run after this many executed commands: a generated
// script may loop forever on purpose (":a;ba").
inline constexpr long FUZZ_COMMAND_LIMIT = 10000;
// Commands alone do not bound the work: one global `s` over a full pattern
// space rebuilds up to 4,000 characters per match, and the addresses of
// commands that are not selected search the text without counting as
// executed. The fuzz build also ends a run once substitutions have written,
// and searches have looked at, this many characters in all, so every run
// ends well within a second even under the sanitizers.
inline constexpr long FUZZ_WORK_LIMIT = 4 * 1000 * 1000;
// And whatever the counts say, a fuzz run ends after this much processor
// time, which it checks once every FUZZ_CLOCK_EVERY hooks (a hook over a
// long text counts as several).
inline constexpr double FUZZ_SECONDS_LIMIT = 0.25;
inline constexpr long FUZZ_CLOCK_EVERY = 16;
// A search that has to give up gives up sooner in the fuzz build: time in
// one long search is time not spent finding faults.
inline constexpr int64_t FUZZ_MATCH_STEP_LIMIT = 1000 * 1000;

// A run with a time limit asks the clock once every LIMIT_CLOCK_EVERY hooks
// (a hook over a long text weighs more): a few hundred nanoseconds apart.
inline constexpr long LIMIT_CLOCK_EVERY = 64;

// Parallel runs. An input that is a regular file of at least
// PARALLEL_MIN_BYTES starts as one run; after PARALLEL_WARM_BYTES, untimed,
// and PARALLEL_SAMPLE_BYTES more the run weighs the processor time those took, and a script that edited slower than
// PARALLEL_SLOW_RATE goes on with the rest cut, at line ends, into pieces
// of about PARALLEL_PIECE_BYTES, edited at once by up to
// PARALLEL_THREADS_MAX threads; at most PARALLEL_PIECES_PER_THREAD pieces
// per thread are read or edited but not yet written, which bounds the
// memory whatever the size of the input. Measured on 100 MB and 150 MB,
// 15 processors: a script that passes lines over in bulk (a copy, a count,
// a delete by a rare pattern) edits at 10 GB/s and more and ran up to 8
// times slower in pieces, whose writing alone takes about 1.5 GB/s of one
// thread; a print at 1.8 GB/s, a select at 1.9 GB/s and a substitution at
// 0.6 GB/s ran two to four times faster; the start of the threads and the
// first touch of the pieces' memory cost about 5 ms. Pieces of 128 KB keep
// the memory that a thread reuses small (1 MB pieces made a print of
// 480 MB no faster than one processor).
inline constexpr uint64_t PARALLEL_MIN_BYTES = 16 * 1024 * 1024;
inline constexpr uint64_t PARALLEL_WARM_BYTES = 512 * 1024;
inline constexpr uint64_t PARALLEL_SAMPLE_BYTES = 1024 * 1024;
inline constexpr double PARALLEL_SLOW_RATE = 2.5e9;
// A script that writes at most one byte in PARALLEL_QUIET_SHARE of those
// it reads goes on in pieces when it edits slower than
// PARALLEL_QUIET_SLOW_RATE: the writer, the one thread the others wait
// for, has little to write. Measured on 150 MB of logs, 8 processors, the
// pieces read: `-n '/qu[a-z]*ck/p'` (4 GB/s as one run) 37 ms in one piece,
// 24 ms in pieces; `-n '/[Ee][Rr][Rr][Oo][Rr]/p'` (5.8 GB/s) 26 ms and
// 28; `/ERROR/!d` (7.3 GB/s) 21 and 25; `$=` (10 GB/s) 16 and 30.
inline constexpr uint64_t PARALLEL_QUIET_SHARE = 8;
inline constexpr double PARALLEL_QUIET_SLOW_RATE = 5e9;
inline constexpr int64_t PARALLEL_PIECE_BYTES = 128 * 1024;
inline constexpr int64_t PARALLEL_PIECE_BYTES_MIN = 64 * 1024;
inline constexpr int PARALLEL_THREADS_MAX = 16;
inline constexpr int PARALLEL_PIECES_PER_THREAD = 3;
// The writer of a file's pieces is woken when this many pieces in a row
// are ready, or all that are left, or all the threads may hold unwritten.
inline constexpr int64_t PARALLEL_WRITER_BATCH = 8;
// A stream (a pipe) starts as one run; after this much of it, the run
// weighs its speed by the last PARALLEL_SAMPLE_BYTES (a short stream never
// starts a thread).
inline constexpr uint64_t PARALLEL_STREAM_START = PARALLEL_WARM_BYTES + PARALLEL_SAMPLE_BYTES;
static_assert(PARALLEL_STREAM_START > PARALLEL_SAMPLE_BYTES);
// The buffer a parallel run asks of the pipe it reads: the most an
// unprivileged process may ask for by default. With the usual 64 KB a fast
// writer and rix woke each other every 64 KB, and the pipe alone capped a
// parallel run at about 1.2 GB/s; with 1 MB at about 2 GB/s.
inline constexpr int PIPE_BUFFER_WIDE = 1024 * 1024;
// A parallel run reads a stream this much at a time: reads of 128 KB into
// the pieces' memory came out of a wide pipe at two thirds of the speed.
inline constexpr std::size_t PARALLEL_STREAM_READ = 64 * 1024;
// A stream's pieces are larger than a file's: the one thread that reads
// the stream is what all the others wait for, and it wakes one of them for
// every piece it forms.
inline constexpr int64_t PARALLEL_STREAM_PIECE_BYTES = 256 * 1024;
// A stream whose next bytes do not come within this time has an idle
// writer: what has come is edited and written before the read waits.
inline constexpr int PARALLEL_STREAM_QUIET_MS = 1;
// Bytes a second of processor time below which one run's edit of a stream
// is slow enough for the threads to pay, the stream's reads included
// (measured on a pipe from a fast writer: a print ran at 1.1 GB/s and was
// 1.7 times slower in pieces; a select with a set at 0.5 GB/s, a global
// substitution of digit runs at 0.1 GB/s twice as fast and more).
inline constexpr double PARALLEL_STREAM_SLOW_RATE = 0.6e9;
// A script that writes no more than it reads pays from a higher speed on:
// `cat file | rix s/the/THE/g` (1.2 GB/s as one run) on 150 MB of logs, 8
// processors, took 224 ms in one piece and 121 ms in pieces; a print (`p`,
// twice the bytes out) stayed as fast in one.
inline constexpr double PARALLEL_STREAM_EVEN_RATE = 2.0e9;
// A piece up to this size is read where it lies; a larger one (a line of a
// gigabyte) through a block, since positions in a block are ints.
inline constexpr std::size_t PARALLEL_IN_PLACE_MAX = 256 * 1024 * 1024;
// A piece's standard output is held in one block that grows up to this
// size; more goes on in a string behind it.
inline constexpr std::size_t PARALLEL_PIECE_OUTPUT_MAX = 64 * 1024 * 1024;
// The search for the line end after a cut reads this much at a time, and
// searches this far before it cuts a longer line where the reader would,
// every SPACE_MAX characters.
inline constexpr int PARALLEL_CUT_WINDOW = 4 * 1024;
inline constexpr uint64_t PARALLEL_CUT_SEARCH = 64 * 1024;
static_assert(PARALLEL_CUT_SEARCH >= SPACE_MAX);

// The largest stack frame of any function of the library. A library caller
// may compile and run on a thread of a small stack (64 KB is common), so
// buffers bigger than this live in the run record or on the heap; CI
// builds with -fstack-usage and fails on a larger frame
// (.ci/check_stack_frames.py reads this value).
inline constexpr int STACK_FRAME_MAX = 16 * 1024;
static_assert(REPLACE_PIECE_SIZE + BUFFER_SLACK + 4096 <= STACK_FRAME_MAX, "the piece of replaced lines leaves room for the rest of its frame");

// Exit statuses: a complete run, and every failure.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILURE_STATUS = 2;
