// The commands: one switch on the command code; every case is short, and the
// longer actions are helpers of their own.
#include <cstdio>
#include <cstring>

#include "executor/commands.h"
#include "executor/input.h"
#include "executor/output.h"
#include "executor/run.h"
#include "executor/substitute.h"
#include "executor/translate.h"

namespace {

// `=`: the line number and a newline.
void write_line_number(run_record& run) {
  char digits[24];
  int length = std::snprintf(digits, sizeof digits, "%lld\n", static_cast<long long>(run.cycle.line_number));
  write_standard_output(run, digits, static_cast<std::size_t>(length));
}

// The pattern space and a newline, whatever the input line had.
void write_pattern_space(run_record& run, channel& out) {
  if (&out == &run.channels.standard_output) {
    write_pattern_line(run, static_cast<std::size_t>(run.pattern_end), true);
    return;
  }
  write_bytes(run, out, run.pattern_space, static_cast<std::size_t>(run.pattern_end));
  write_byte(run, out, '\n');
}

// The pattern space up to its first newline, and a newline.
void write_first_line(run_record& run, channel& out) {
  const unsigned char* text = run.pattern_space;
  const void* newline = std::memchr(text, '\n', static_cast<std::size_t>(run.pattern_end));
  std::size_t length = newline == nullptr ? static_cast<std::size_t>(run.pattern_end)
                                          : static_cast<std::size_t>(static_cast<const unsigned char*>(newline) - text);
  write_bytes(run, out, text, length);
  write_byte(run, out, '\n');
}

// A text of `a`, `i` or `c`: an argument, never a format.
void write_text(run_record& run, const script_command& command) {
  const char* text = pool_text(run.script, command.argument);
  write_standard_output(run, text, std::strlen(text));
  write_standard_output(run, "\n", 1);
}

// The channel of the command's file.
channel& output_of(run_record& run, const script_command& command) {
  return *output_channel(run, command.output);
}

// The channel of a listing: its file, or standard output.
channel& listing_output(run_record& run, const script_command& command) {
  return command.output != REF_NONE ? output_of(run, command) : run.channels.standard_output;
}

// Appends a newline and `from` to the text `to` that ends at `to_end`,
// cutting the result at SPACE_MAX characters; returns the new end. A cut
// gives the truncation notice for `which`.
int append_line(run_record& run, unsigned char* to, int to_end, const unsigned char* from, int from_length,
                text_space which) {
  if (to_end == SPACE_MAX) {
    truncation_notice(run, which);
    return to_end;
  }
  to[to_end++] = '\n';
  int room = SPACE_MAX - to_end;
  if (from_length > room) {
    from_length = room;
    truncation_notice(run, which);
  }
  std::memcpy(to + to_end, from, static_cast<std::size_t>(from_length));
  to_end += from_length;
  to[to_end] = 0;
  return to_end;
}

void delete_first_line(run_record& run) {
  unsigned char* text = run.pattern_space;
  const void* found = std::memchr(text, '\n', static_cast<std::size_t>(run.pattern_end));
  if (found == nullptr) {
    run.cycle.pattern_deleted = true;
    return;
  }
  int rest = static_cast<int>(static_cast<const unsigned char*>(found) - text) + 1;
  std::memmove(text, text + rest, static_cast<std::size_t>(run.pattern_end - rest + 1));
  run.pattern_end -= rest;
  run.cycle.jump_pending = true;  // to the first command, without reading
}

// `n`: prints the pattern space, then reads the next line into it.
void print_and_read_next(run_record& run, int index) {
  if (!run.script.no_autoprint) write_pattern_space(run, run.channels.standard_output);
  if (!append_queue_empty(run)) flush_append_queue(run);
  if (run.stop != RUN_GOING) return;
  int end = read_input_line(run, 0, SPACE_SIZE);
  if (end != REF_NONE) {
    run.pattern_end = end;
    return;
  }
  run.cycle.resume_command = index;
  run.cycle.pattern_deleted = true;
}

void append_next_line(run_record& run, int index) {
  cycle_state& cycle = run.cycle;
  unsigned char* const pattern_space = run.pattern_space;
  if (!append_queue_empty(run)) flush_append_queue(run);
  if (run.stop != RUN_GOING) return;
  // With 3,999 characters or more no character of the next line fits after
  // the newline. Rather than join nothing (which would spin a joining loop
  // forever) or lose input, N then gives the truncation notice and ends the
  // cycle as at the end of the script; the next line starts the next cycle.
  if (run.pattern_end >= SPACE_MAX - 1) {
    truncation_notice(run, PATTERN_SPACE);
    cycle.jump_pending = true;  // to the command's argument: none, the end
    return;
  }
  pattern_space[run.pattern_end++] = '\n';
  pattern_space[run.pattern_end] = 0;
  int end = read_input_line(run, run.pattern_end, SPACE_SIZE - run.pattern_end);
  if (end != REF_NONE) {
    run.pattern_end = end;
    return;
  }
  cycle.resume_command = index;
  cycle.pattern_deleted = true;
}

// `q`: the run ends after this line, which is printed with its deferred
// output; a regular standard input is left just after it (close_input).
void quit(run_record& run) {
  if (!run.script.no_autoprint) write_pattern_space(run, run.channels.standard_output);
  if (!append_queue_empty(run)) flush_append_queue(run);
  stop_run(run, RUN_QUIT);
}

void exchange(run_record& run) {
  std::memcpy(run.work_buffer, run.pattern_space, static_cast<std::size_t>(run.pattern_end) + 1);
  int work_end = run.pattern_end;
  std::memcpy(run.pattern_space, run.hold_space, static_cast<std::size_t>(run.cycle.hold_end) + 1);
  run.pattern_end = run.cycle.hold_end;
  std::memcpy(run.hold_space, run.work_buffer, static_cast<std::size_t>(work_end) + 1);
  run.cycle.hold_end = work_end;
}

void translate(run_record& run, int index) {
  const script_command& command = run.script.command_table[index];
  apply_translation(run, run.pattern_space, run.pattern_end, SPACE_SIZE, run.plan.translations[index],
                    run.script.text_pool + command.argument, 1);
}

void run_substitution(run_record& run, int index) {
  const script_command& command = run.script.command_table[index];
  run.cycle.substituted = substitute(run, index) != 0;
  run.cycle.substituted_settled = true;
  if (!run.cycle.substituted || run.stop != RUN_GOING) return;
  if ((command.flags & FLAG_PRINT_MODE) == FLAG_PRINT_FIRST) write_first_line(run, run.channels.standard_output);
  if ((command.flags & FLAG_PRINT_MODE) == FLAG_PRINT) write_pattern_space(run, run.channels.standard_output);
  // The w file gets the whole pattern space whatever the print flag did.
  if (command.output != REF_NONE) write_pattern_space(run, output_of(run, command));
}

}  // namespace

void execute_command(run_record& run, int index) {
  const script_command& command = run.script.command_table[index];
  cycle_state& cycle = run.cycle;
  unsigned char* const pattern_space = run.pattern_space;
  unsigned char* const hold_space = run.hold_space;
  switch (command.code) {  // ORDER CODE
    case CODE_LINE_NUMBER:
      write_line_number(run);
      break;
    case CODE_APPEND:
    case CODE_READ:
      add_to_append_queue(run, index);
      break;
    case CODE_BRANCH:
      cycle.jump_pending = true;
      break;
    case CODE_CHANGE:
      cycle.pattern_deleted = true;
      // Inside a range that stays open the text waits for its last line.
      if (run.in_range[index] && !cycle.last_line) break;
      write_text(run, command);
      break;
    case CODE_DELETE:
      cycle.pattern_deleted = true;
      break;
    case CODE_DELETE_FIRST:
      delete_first_line(run);
      break;
    case CODE_GET:
      std::memcpy(pattern_space, hold_space, static_cast<std::size_t>(cycle.hold_end) + 1);
      run.pattern_end = cycle.hold_end;
      break;
    case CODE_GET_APPEND:
      run.pattern_end = append_line(run, pattern_space, run.pattern_end, hold_space, cycle.hold_end, PATTERN_SPACE);
      break;
    case CODE_HOLD:
      std::memcpy(hold_space, pattern_space, static_cast<std::size_t>(run.pattern_end) + 1);
      cycle.hold_end = run.pattern_end;
      break;
    case CODE_HOLD_APPEND:
      cycle.hold_end = append_line(run, hold_space, cycle.hold_end, pattern_space, run.pattern_end, HOLD_SPACE);
      break;
    case CODE_INSERT:
      write_text(run, command);
      break;
    case CODE_LIST:
      list_line(run, pattern_space, run.pattern_end, listing_output(run, command));
      break;
    case CODE_NEXT:
      print_and_read_next(run, index);
      break;
    case CODE_NEXT_APPEND:
      append_next_line(run, index);
      break;
    case CODE_PRINT:
      write_pattern_space(run, run.channels.standard_output);
      break;
    case CODE_PRINT_FIRST:
      write_first_line(run, run.channels.standard_output);
      break;
    case CODE_QUIT:
      quit(run);
      break;
    case CODE_SUBSTITUTE:
      run_substitution(run, index);
      break;
    case CODE_TEST:
      if (!cycle.substituted_settled) run.border.read_unsettled_flag = true;
      if (cycle.substituted) {
        cycle.substituted = false;
        cycle.jump_pending = true;
      }
      break;
    case CODE_TEST_NOT:
      if (!cycle.substituted_settled) run.border.read_unsettled_flag = true;
      if (!cycle.substituted) cycle.jump_pending = true;
      break;
    case CODE_WRITE:
      write_pattern_space(run, output_of(run, command));
      break;
    case CODE_WRITE_FIRST:
      write_first_line(run, output_of(run, command));
      break;
    case CODE_EXCHANGE:
      exchange(run);
      break;
    case CODE_TRANSLATE:
      translate(run, index);
      break;
    case CODE_HEX_LIST:
      hex_list_line(run, pattern_space, run.pattern_end, listing_output(run, command));
      break;
    default:
      // CODE_END ends the walk before it gets here, and every other code
      // has its case: anything else is a corrupt table.
      internal_error(run, "command", command.code);
  }
}
