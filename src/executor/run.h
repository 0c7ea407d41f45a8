// The executor's run record, and the run as a whole (run.cpp). A program is
// only read; everything one run changes lives in its run record and is
// passed down to every part, so that any number of runs of one program may
// go on at once, each with its own record. The record is made of named
// parts: the cycle, the input, the channels, the border with the other
// pieces of a parallel run, the bounds, the counters. Each file of the
// executor declares what it offers in a header of its own: cycle.h,
// input.h, pass.h, commands.h, substitute.h (build.h, runs.h), translate.h,
// output.h, parallel.h (pieces.h between parallel.cpp and stream.cpp).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "base/channel.h"
#include "compiler/program.h"
#include "pattern/matcher.h"
#include "rix/counters.h"
#include "rix_limits.h"

// What a traced run tells its observer after each command it executed:
// the command's index in the script, the input line number, and the two
// spaces as they stand then (the pattern space empty once the command has
// deleted it or ended the cycle without it).
struct trace_step {
  int command = 0;
  int64_t line_number = 0;
  const unsigned char* pattern_space = nullptr;
  int pattern_length = 0;
  const unsigned char* hold_space = nullptr;
  int hold_length = 0;
};
using trace_observer = void (*)(void* context, const trace_step& step);
// What a run may do with the host's files: everything; read input files
// and `r` files but keep `w` files in memory; or open nothing at all (no
// input file, no `r`, `w` files in memory).
inline constexpr int FILE_ACCESS_ALL = 0;
inline constexpr int FILE_ACCESS_READS_ONLY = 1;
inline constexpr int FILE_ACCESS_NONE = 2;

// The limits a caller of the library sets (0: none). One reached ends the
// run with status 2 and a message that names it.
struct run_limits {
  int64_t steps = 0;         // commands executed
  double seconds = 0;        // wall-clock time
  int64_t output_bytes = 0;  // written to every output together
  const std::atomic<bool>* cancel = nullptr;  // set by another thread
};

// What a run is given besides the program.
struct run_options {
  // The fast paths: passing lines in bulk, translations by arithmetic,
  // plain strings found without the matcher, and the matcher's own
  // shortcuts. Off, every line goes through the general engine, which gives
  // the same bytes save where a search reaches the step limit (rix.h); the
  // tests compare the two. Read once, by the record's constructor.
  bool fast_paths = true;
  // Bounds of a run, for the fuzz build: it ends (with the status it has)
  // once it has executed this many commands, or written and searched this
  // many characters, or used this much processor time. 0: no bound.
  long command_limit = 0;
  long work_limit = 0;
  double seconds_limit = 0;
  // Every file the script names is opened as this path instead, so that a
  // generated script can neither write over files nor read devices that
  // never end. Null: the names as they stand.
  const char* every_file = nullptr;
  // Parallel runs: the most threads (0: as many as the processors this
  // process may run on, up to PARALLEL_THREADS_MAX; 1: one piece), and the
  // size of a piece and the smallest input cut into pieces (0: the
  // defaults of rix_limits.h). The tests set them to reach every border.
  int parallel_threads = 0;
  int64_t parallel_piece_bytes = 0;
  int64_t parallel_min_bytes = 0;
  // The tests' stand-in for a system that refuses threads: at most this
  // many threads that edit pieces start (-1: as many as the system starts).
  int parallel_threads_startable = -1;
  // Regular input files may be read in place through maps: only where a
  // handler of SIGBUS mends the faults of maps (install_map_guard).
  bool map_inputs = false;
  // The tests: the timed sample of a run with the default sizes finds the
  // script slow, whatever it measured, so that the pieces happen on a
  // loaded machine too.
  bool parallel_sample_slow = false;
  // Steps after which a search that may take exponential time gives up.
  int64_t match_step_limit = MATCH_STEP_LIMIT;
  int file_access = FILE_ACCESS_ALL;
  run_limits limits;
  // Under FILE_ACCESS_NONE, the files `r` reads, by name; null: none.
  const std::vector<std::pair<std::string, std::string>>* given_files = nullptr;
  // Called after every command the cycle executes, with `trace_context`;
  // null: no trace. The lines a fast path passes over execute no command,
  // so a traced run is given with the fast paths off.
  trace_observer trace = nullptr;
  void* trace_context = nullptr;
};

// What the fast paths of a run did, so that a test can show that one ran:
// one count per line of RIX_COUNTERS.
struct run_counters {
#define RIX_COUNTER_FIELD(name, meaning) int64_t name = 0;
  RIX_COUNTERS(RIX_COUNTER_FIELD)
#undef RIX_COUNTER_FIELD
  // Besides the list, for the fuzz targets that compare two runs: what
  // makes two runs of one script and input differ by right, a search that
  // reached its step limit (its steps depend on the way taken) and a bound
  // of the options that ended a run or a piece. Not in rix::Counters.
  int64_t searches_given_up = 0;
  int64_t bounds_reached = 0;
};

// Adds the counts of `more` (a piece of the run) to `to`.
inline void add_counters(run_counters& to, const run_counters& more) {
#define RIX_COUNTER_SUM(name, meaning) to.name += more.name;
  RIX_COUNTERS(RIX_COUNTER_SUM)
#undef RIX_COUNTER_SUM
  to.searches_given_up += more.searches_given_up;
  to.bounds_reached += more.bounds_reached;
}

// Where a run stands. RUN_QUIT: `q` ended it. RUN_FAILED: a write error on
// standard output or a fault ended it at once. RUN_BOUNDED: a bound of the
// options ended it.
inline constexpr int RUN_GOING = 0;
inline constexpr int RUN_QUIT = 1;
inline constexpr int RUN_FAILED = 2;
inline constexpr int RUN_BOUNDED = 3;

// Which of the two texts a truncation notice is about.
enum text_space : int { PATTERN_SPACE = 0, HOLD_SPACE = 1 };

// The state of the cycle between lines and commands.
struct cycle_state {
  int hold_end = 0;                // offset of the terminator of the hold space
  int64_t line_number = 0;         // lines read over all inputs: never wraps
  bool last_line = false;          // the line read is the last of the last input
  bool line_had_newline = false;   // the line read ended with a newline
  bool pattern_deleted = false;    // end the cycle now, without the print
  bool jump_pending = false;       // continue at the executed command's argument
  bool substituted = false;        // result of the most recent `s`
  // The flag above holds what the input before this run's lines left: a
  // piece of an input edited beside the others starts with it unknown,
  // assumed clear, until an `s` or a branching `t` sets it.
  bool substituted_settled = true;
  int resume_command = REF_NONE;   // `n` or `N` waiting for the next input
  int append_fill = 0;             // requests in append_queue
  int64_t last_notice_line = 0;    // line of the last truncation notice
  int build_at = 0;                // write position in work_buffer while `s` builds
  bool said_too_long = false;      // this build has said "line too long"
  int too_long_pending = 0;        // "line too long" messages not written yet
  int pass_backoff = 0;            // lines to wait after an attempt that passed nothing
  int pass_wait = 0;               // lines still to wait before the next attempt
  int64_t gave_up_line = 0;        // line of the last "pattern search gave up"
};

// An input: a file's descriptor, or bytes in memory, read in large blocks
// into the run's own buffer.
struct input_stream {
  int descriptor = -1;
  bool standard = false;   // standard input: given back, never closed
  const unsigned char* bytes = nullptr;  // the input in memory, when not a descriptor
  std::size_t size = 0;
  std::size_t taken = 0;   // of `bytes`, moved into the block
  const char* name = "-";  // as messages show it
  int position = 0;        // next unread byte in block
  int end = 0;             // bytes in block
  bool ended = false;      // end of file or read error seen
  // When at or after `position`: the first NUL in the block from
  // `position` on, or `end` when there is none. Below `position` (as a
  // block begins, at -1): not known yet; nul_ahead (input.h) searches then,
  // from `position` to the block's end, once and not every line. A select
  // that passes its lines in bulk never asks, and so never reads the block
  // for NUL; it tests only the lines it prints.
  int nul_at = -1;
  // The bytes in memory are the block itself, BUFFER_SLACK readable bytes
  // behind them included: a piece of a parallel run is read in place.
  bool in_place = false;
  uint64_t read_total = 0;  // bytes read into the block since the input was opened
  // A regular file read in place through a guarded map (os_map), a window
  // at a time: the block is a window of it. Bytes of the map from its
  // start: `taken` handed on as blocks, `usable` that may be (BUFFER_SLACK
  // readable bytes stay behind the last window); the rest of the file is
  // read, from map_offset + map_taken on.
  bool may_map = false;
  bool map_tried = false;
  const unsigned char* map = nullptr;
  std::size_t map_length = 0;
  std::size_t map_taken = 0;
  std::size_t map_usable = 0;
  uint64_t map_offset = 0;
  int map_slot = -1;
  const unsigned char* block = nullptr;  // the bytes being cut into lines
  aligned_bytes own_block;               // INPUT_BLOCK_SIZE, then BUFFER_SLACK; made at the first read
};

// An output file of the script, as this run has it.
struct output_entry {
  bool opened = false;  // opened, or tried: a path that cannot be created is tried once
  int writes_to = REF_NONE;  // the entry whose channel it writes (itself, or an earlier one
                             // for a second path of one file); REF_NONE when it cannot
  channel out;          // entries past the presets: the file's own channel
};

// Standard output, standard error and the script's files; files[0] and
// files[1] are the presets, which write to the first two channels.
struct run_channels {
  channel standard_output;
  channel standard_error;
  bool standard_output_terminal = false;
  output_entry files[OUTPUT_FILE_TABLE_SIZE];
  // The `w` files kept in memory, by name, in the order they were opened;
  // reserved whole before the first, so that their channels' strings stay
  // in place.
  std::vector<std::pair<std::string, std::string>> memory_files;
};

// Where a run stands against the pieces of a parallel run.
struct piece_border {
  // A piece of an input edited beside the others: its lines are not the
  // last of the input; a `t` or `T` read the flag before the piece settled
  // it (then the piece is edited again once the flag is known).
  bool input_continues = false;
  bool read_unsettled_flag = false;
  // The run of one input stops at the first line boundary after this many
  // of its bytes (0: never), with `yielded` set and the input open, so
  // that the rest can go on in pieces.
  uint64_t yield_after = 0;
  bool yielded = false;
};

// The bounds of the fuzz build's options and the limits of the library's.
struct run_bounds {
  // For the bounds of the options: `bounded` when any is set.
  bool bounded = false;
  long commands_run = 0;
  long work_done = 0;
  long hooks_since_clock = 0;
  std::clock_t started = 0;

  // For the limits: `limited` when any is set; the bytes every output may
  // still take together (shared by their channels; below 0 once a write
  // went past it); the time the run must end by.
  bool limited = false;
  bool limit_told = false;
  int64_t steps_taken = 0;
  int64_t output_room = 0;
  long hooks_since_deadline = 0;
  std::chrono::steady_clock::time_point deadline;
};

struct run_record {
  run_record(const program& compiled, const run_options& given);

  const program& script;
  run_options options;
  // The plan the run follows: the script's, or, with the fast paths off,
  // its `general_plan`, an empty one that sends every line, command and
  // match the general way. Chosen once, where the run starts (the record's
  // constructor, which also makes the matcher plain): nothing else reads
  // options.fast_paths.
  const fast_path_plan& plan;

  // The pattern space: at most SPACE_MAX characters and a NUL, then the
  // slack that the fixed-size moves of bytes.h may write into.
  alignas(64) unsigned char pattern_space[SPACE_SIZE + BUFFER_SLACK];
  int pattern_end = 0;  // offset of the terminator of the current text
  unsigned char hold_space[SPACE_SIZE];
  unsigned char work_buffer[SPACE_SIZE];
  // The text as it stood before a global `s` began rebuilding it: a search
  // that gives up later leaves the line as it was before the command.
  unsigned char text_before[SPACE_SIZE];

  cycle_state cycle;
  matcher re;
  input_stream input;

  run_channels channels;

  // Per command: a range is open; its file cannot be created, so it never
  // runs; its `r` file's failure to open or to read has been told.
  bool in_range[COMMAND_TABLE_SIZE] = {};
  bool dropped[COMMAND_TABLE_SIZE] = {};
  bool read_failed[COMMAND_TABLE_SIZE] = {};

  // Requests of `a` and `r` waiting for the end of the cycle; the slot after
  // the last one holds REF_NONE.
  int append_queue[APPEND_QUEUE_SIZE] = {REF_NONE};
  // INPUT_BLOCK_SIZE bytes through which an `r` file is copied, made at
  // the first copy.
  aligned_bytes copy_block;

  // In the input phase: how many input files follow the one being read, so
  // 0 while the last one, or standard input, is read.
  int arguments_left = 0;

  piece_border border;

  int stop = RUN_GOING;
  int exit_status = EXIT_OK;  // 2 once a failure that lets the run go on has happened
  // Memory the run asked for could not be had (it is over); a piece of an
  // input edited beside the others leaves the telling to the run that
  // writes the pieces.
  bool out_of_memory = false;
  bool in_piece = false;
  run_counters counters;

  run_bounds bounds;
};

// ---- The run as a whole (run.cpp) ------------------------------------------

// The inputs of a run: the named files in order, or, when there are none,
// standard input as a descriptor or as bytes in memory.
struct run_inputs {
  const char* const* names = nullptr;
  int count = 0;
  int standard_descriptor = -1;
  const unsigned char* standard_bytes = nullptr;
  std::size_t standard_size = 0;
};

// run_program: the whole input phase of a run whose standard output and
// standard error channels are open. Nothing is written before the run is
// known to be sound: an input that is one of the outputs refuses it, with
// every file as it was; then the output files are opened in script order
// and the inputs are edited. Returns the exit status.
int run_program(run_record& run, const run_inputs& inputs);

// Ends the run as `how` (RUN_QUIT, RUN_FAILED, RUN_BOUNDED), unless it has
// ended already; the cycle under way ends too, without its print.
inline void stop_run(run_record& run, int how) {
  if (run.stop == RUN_GOING) run.stop = how;
  run.cycle.pattern_deleted = true;
}

// Marks the run as failed without ending it.
inline void mark_run_failed(run_record& run) { run.exit_status = EXIT_FAILURE_STATUS; }

// Ends the run at once with status 2, for want of memory: "rix: out of
// memory", once. What is in standard output's block goes out first: the
// output is then the first part of the run's whole output.
void run_out_of_memory(run_record& run);

// Writes "rix: " and the formatted message to standard error, as one write.
[[gnu::format(printf, 2, 3)]] void warn(run_record& run, const char* format, ...);

// Ends the run at once with status 2: "rix: internal %s error, %o\n".
void internal_error(run_record& run, const char* what, unsigned value);

// Whether a bound of the options or a limit is passed: by one more
// executed command, or by `characters` more written or searched; the run
// then ends. Only the fuzz build and callers of the library set them, so
// the test of `bounded` is all the rix program pays, inline, on every
// command.
bool count_command(run_record& run);
bool count_work(run_record& run, long characters);
inline bool command_bound_passed(run_record& run) { return run.bounds.bounded && count_command(run); }
inline bool work_bound_passed(run_record& run, long characters) {
  return run.bounds.bounded && count_work(run, characters);
}

// Ends the run on a limit: "rix: " and `which`, status 2; true. Told once.
bool reach_limit(run_record& run, const char* which);
// Ends the run when a write went past the output limit; true then.
inline bool output_limit_passed(run_record& run) {
  return run.bounds.limited && run.bounds.output_room < 0 && reach_limit(run, "output limit reached");
}

// The `w` files live in memory, not on the host.
inline bool files_in_memory(const run_record& run) { return run.options.file_access != FILE_ACCESS_ALL; }

// The path under which a file the script names is opened.
const char* opened_path(const run_record& run, const char* path);
