// The run as a whole: its record, its messages and bounds, and the input
// phase from the check of the inputs to the last flush.
#include <cstdarg>
#include <cstring>

#include "base/messages.h"
#include "executor/cycle.h"
#include "executor/input.h"
#include "executor/output.h"
#include "executor/parallel.h"
#include "executor/run.h"

run_record::run_record(const program& compiled, const run_options& given)
    : script(compiled), options(given), plan(given.fast_paths ? compiled.plan : compiled.general_plan) {
  pattern_space[0] = 0;
  hold_space[0] = 0;
  re.pool = script.text_pool;
  re.text = pattern_space;
  // The one switch of the fast paths. Off, the plan is empty (no line
  // passed, no piece, every `y` by its table, every `s` found by the matcher
  // and built anew), and the matcher is plain backtracking without its
  // shortcuts that remembers failed attempts from the first step: the
  // reference the tests compare the fast paths with (the memory is exact,
  // and compared with backtracking alone by the unit tests); on, a search
  // remembers only once it has taken MATCH_MEMO_BUDGET steps.
  if (!options.fast_paths) {
    re.fast_paths = false;
    re.memo_budget = 0;
  }
  re.step_limit = options.match_step_limit;
  // Asking for the processor time is a system call: only a run bounded by
  // it asks.
  if (options.seconds_limit > 0) bounds.started = std::clock();
  const run_limits& limits = options.limits;
  bounds.limited = limits.steps > 0 || limits.seconds > 0 || limits.output_bytes > 0 || limits.cancel != nullptr;
  if (limits.seconds > 0)
    bounds.deadline = std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(limits.seconds));
  if (limits.output_bytes > 0) bounds.output_room = limits.output_bytes;
  bounds.bounded = options.command_limit > 0 || options.work_limit > 0 || options.seconds_limit > 0 || bounds.limited;
}

bool reach_limit(run_record& run, const char* which) {
  if (!run.bounds.limit_told) {
    run.bounds.limit_told = true;
    // The message is not output the limit counts.
    run.channels.standard_error.room = nullptr;
    warn(run, "%s\n", which);
  }
  mark_run_failed(run);
  stop_run(run, RUN_BOUNDED);
  return true;
}

// The limits other than the steps: the output, cancellation, and the
// clock, asked every LIMIT_CLOCK_EVERY hooks (weighed as the bounds' are).
static bool limit_passed(run_record& run, long weight) {
  if (output_limit_passed(run)) return true;
  const run_limits& limits = run.options.limits;
  if (limits.cancel != nullptr && limits.cancel->load(std::memory_order_relaxed))
    return reach_limit(run, "run cancelled");
  if (limits.seconds <= 0) return false;
  run.bounds.hooks_since_deadline += weight;
  if (run.bounds.hooks_since_deadline < LIMIT_CLOCK_EVERY) return false;
  run.bounds.hooks_since_deadline = 0;
  return std::chrono::steady_clock::now() >= run.bounds.deadline && reach_limit(run, "time limit reached");
}

void warn(run_record& run, const char* format, ...) {
  std::string message = "rix: ";
  va_list arguments;
  va_start(arguments, format);
  const bool formatted = append_message_list(message, format, arguments);
  va_end(arguments);
  if (!formatted) {
    run_out_of_memory(run);
    return;
  }
  channel_write(run.channels.standard_error, message.data(), message.size());
  if (run.channels.standard_error.out_of_memory) run_out_of_memory(run);
}

void run_out_of_memory(run_record& run) {
  mark_run_failed(run);
  stop_run(run, RUN_FAILED);
  if (run.out_of_memory) return;
  run.out_of_memory = true;
  if (run.in_piece) return;
  if (!run.channels.standard_output.failed) channel_flush(run.channels.standard_output);
  static constexpr char message[] = "rix: out of memory\n";
  channel_write(run.channels.standard_error, message, sizeof message - 1);
}

void internal_error(run_record& run, const char* what, unsigned value) {
  if (run.stop == RUN_FAILED) return;
  warn(run, "internal %s error, %o\n", what, value);
  run.stop = RUN_FAILED;
  run.cycle.pattern_deleted = true;
  mark_run_failed(run);
}

// Counts of commands and characters bound most runs; what they miss (a
// search that is quadratic in a full pattern space, repeated by a loop of
// unselected commands) is bounded by the processor time of the run, looked
// at every FUZZ_CLOCK_EVERY counts since asking costs a system call.
static bool over_time(run_record& run, long weight) {
  if (run.options.seconds_limit <= 0) return false;
  run.bounds.hooks_since_clock += weight;
  if (run.bounds.hooks_since_clock < FUZZ_CLOCK_EVERY) return false;
  run.bounds.hooks_since_clock = 0;
  return std::clock() - run.bounds.started > static_cast<std::clock_t>(run.options.seconds_limit * CLOCKS_PER_SEC);
}

static bool bound(run_record& run, bool passed) {
  if (passed && run.stop == RUN_GOING) ++run.counters.bounds_reached;
  if (passed) stop_run(run, RUN_BOUNDED);
  return passed;
}

bool count_command(run_record& run) {
  if (run.bounds.limited) {
    const int64_t steps = run.options.limits.steps;
    if (steps > 0 && ++run.bounds.steps_taken > steps) return reach_limit(run, "step limit reached");
    if (limit_passed(run, 1)) return true;
  }
  if (run.options.command_limit <= 0 && run.options.seconds_limit <= 0) return false;
  const bool too_many = run.options.command_limit > 0 && ++run.bounds.commands_run > run.options.command_limit;
  return bound(run, too_many || over_time(run, 1));
}

// A long text is long work: the clock is asked at once after one.
bool count_work(run_record& run, long characters) {
  if (run.bounds.limited && limit_passed(run, 1 + characters / 256)) return true;
  if (run.options.work_limit <= 0 && run.options.seconds_limit <= 0) return false;
  run.bounds.work_done += characters;
  const bool too_much = run.options.work_limit > 0 && run.bounds.work_done > run.options.work_limit;
  return bound(run, too_much || over_time(run, 1 + characters / 256));
}

const char* opened_path(const run_record& run, const char* path) {
  return run.options.every_file != nullptr ? run.options.every_file : path;
}

// ---- The input phase ---------------------------------------------------------

namespace {

// Where each output writes, as the files stand before any is opened: the
// preset channels as they are, the named paths by what they name now.
int output_identities(run_record& run, file_identity* outputs) {
  int known = 0;
  outputs[known++] = run.channels.standard_output.identity;
  outputs[known++] = run.channels.standard_error.identity;
  if (files_in_memory(run)) return known;
  for (int i = OUTPUT_FILE_PRESETS; i < run.script.output_file_count; ++i)
    outputs[known++] = os_identify_path(opened_path(run, output_path(run.script, i)));
  return known;
}

bool is_an_output(const file_identity& input, const file_identity* outputs, int count) {
  for (int i = 0; i < count; ++i)
    if (same_file(input, outputs[i])) return true;
  return false;
}

// Whether any input is, as the files stand now, one of the files the run
// writes; each such input is told. Done before any output is opened, so
// that such a run is refused with every file as it was.
bool inputs_are_outputs(run_record& run, const run_inputs& inputs) {
  file_identity outputs[OUTPUT_FILE_TABLE_SIZE];
  const int known = output_identities(run, outputs);
  if (inputs.count == 0) {
    if (inputs.standard_descriptor < 0 || !is_an_output(os_identify(inputs.standard_descriptor), outputs, known))
      return false;
    warn(run, "input file %s is also an output\n", "-");
    return true;
  }
  bool any = false;
  for (int i = 0; i < inputs.count; ++i) {
    if (!is_an_output(os_identify_path(inputs.names[i]), outputs, known)) continue;
    warn(run, "input file %s is also an output\n", inputs.names[i]);
    any = true;
  }
  return any;
}

// Output under a limit: every write counts at once, in the order the script
// makes them to all the outputs, so that the bytes the limit lets through
// are the first written, whichever output they went to.
void count_against_output_limit(run_record& run, channel& out) {
  out.room = &run.bounds.output_room;
  channel_count_writes(out);
}

// Opens output file `index`, once: a path of a file that is already open
// (./out beside out, or standard output redirected to it) shares that
// channel, since two would overwrite each other's lines. Returns the entry
// that writes, or REF_NONE when the file cannot be created.
int open_output_entry(run_record& run, int index) {
  output_entry& entry = run.channels.files[index];
  if (entry.opened) return entry.writes_to;
  entry.opened = true;
  if (files_in_memory(run) && index >= OUTPUT_FILE_PRESETS) {
    // Each name the script gives is a file of its own, kept in memory.
    std::string* const bytes = add_named_string(run.channels.memory_files, output_path(run.script, index), OUTPUT_FILE_TABLE_SIZE);
    if (bytes == nullptr) {
      run_out_of_memory(run);
      return REF_NONE;
    }
    channel_open(entry.out, -1, bytes, OUTPUT_FILE_BLOCK_DEFAULT);
    if (entry.out.out_of_memory) run_out_of_memory(run);
    entry.out.path = output_path(run.script, index);
    if (run.options.limits.output_bytes > 0) count_against_output_limit(run, entry.out);
    return entry.writes_to = index;
  }
  const char* path = opened_path(run, output_path(run.script, index));
  const file_identity identity = os_identify_path(path);
  for (int i = 0; i < index; ++i) {
    channel* earlier = output_channel(run, i);
    if (earlier != nullptr && same_file(identity, earlier->identity)) return entry.writes_to = run.channels.files[i].writes_to;
  }
  const int descriptor = os_open_write(path);
  if (descriptor < 0) return REF_NONE;
  channel& out = entry.out;
  // The file's own block size, as the platform's stream library takes it.
  int block = os_preferred_block(descriptor);
  if (block <= 0) block = OUTPUT_FILE_BLOCK_DEFAULT;
  if (block > OUTPUT_FILE_BLOCK_MAX) block = OUTPUT_FILE_BLOCK_MAX;
  // A terminal shows each line as it is written.
  channel_open(out, descriptor, nullptr, os_is_terminal(descriptor) ? 0 : block);
  if (run.options.limits.output_bytes > 0) count_against_output_limit(run, out);
  out.closes = true;
  if (out.out_of_memory) run_out_of_memory(run);
  out.path = output_path(run.script, index);
  return entry.writes_to = index;
}

// Opens the files that the commands name, in script order; a command whose
// file cannot be created says "cannot create %s" and never runs, and the
// lost output makes the run fail. Every command that names such a file
// says so, in script order. The command line has dropped the commands whose
// files it judged could not be created already; this is for a file that
// passed that judgement but fails now, and for scripts compiled without it.
void open_output_files(run_record& run) {
  for (int i = 0; i < run.script.command_count; ++i) {
    const script_command& command = run.script.command_table[i];
    if (command.output == REF_NONE) continue;
    if (open_output_entry(run, command.output) != REF_NONE) continue;
    if (run.out_of_memory) return;
    std::string message;
    if (!append_message(message, "cannot create %s\n", output_path(run.script, command.output))) {
      run_out_of_memory(run);
      return;
    }
    channel_write(run.channels.standard_error, message.data(), message.size());
    mark_run_failed(run);
    run.dropped[i] = true;
  }
}

void run_one_input(run_record& run, const char* name, const run_inputs& inputs, bool only_input) {
  const int opened = name != nullptr
                         ? open_input(run, name)
                         : open_standard_input(run, inputs.standard_descriptor, inputs.standard_bytes, inputs.standard_size);
  if (opened != INPUT_OPENED) {
    const char* shown = name == nullptr ? "-" : name;
    if (opened == INPUT_UNOPENED)
      warn(run, "can't open %s\n", shown);
    else
      warn(run, "input file %s is also an output\n", shown);
    mark_run_failed(run);
    return;
  }
  // The only input may be edited in pieces at once; the lines of several
  // inputs run on as one stream, in one piece.
  if (only_input && run_in_pieces(run)) return;
  run_input(run);
}

// With no file access, input files are refused before anything is read:
// each is told, and the run fails.
bool inputs_refused(run_record& run, const run_inputs& inputs) {
  if (run.options.file_access != FILE_ACCESS_NONE || inputs.count == 0) return false;
  for (int i = 0; i < inputs.count; ++i) warn(run, "input file %s refused: no file access\n", inputs.names[i]);
  return true;
}

}  // namespace

int run_program(run_record& run, const run_inputs& inputs) {
  run.channels.files[0].opened = run.channels.files[1].opened = true;
  run.channels.files[0].writes_to = 0;
  run.channels.files[1].writes_to = 1;
  if (run.options.limits.output_bytes > 0) {
    count_against_output_limit(run, run.channels.standard_output);
    count_against_output_limit(run, run.channels.standard_error);
  }
  if (run.channels.standard_output.out_of_memory) run_out_of_memory(run);
  if (run.stop != RUN_GOING || inputs_refused(run, inputs) || inputs_are_outputs(run, inputs)) {
    mark_run_failed(run);
    finish_output(run);
    return run.exit_status;
  }
  open_output_files(run);
  if (inputs.count == 0) {
    run.arguments_left = 0;
    if (run.stop == RUN_GOING) run_one_input(run, nullptr, inputs, true);
  } else {
    run.arguments_left = inputs.count;
    for (int i = 0; i < inputs.count && run.stop == RUN_GOING; ++i) {
      --run.arguments_left;
      run_one_input(run, inputs.names[i], inputs, inputs.count == 1);
    }
  }
  finish_output(run);
  return run.exit_status;
}
