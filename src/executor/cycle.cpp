// The editing cycle: for every input line, walk the script, then print the
// pattern space and flush the deferred output.
#include <cstring>

#include "base/fuzz_hooks.h"
#include "executor/executor.h"

void reset_executor_state() {
  std::memset(hold_space, 0, sizeof hold_space);
  std::memset(work_buffer, 0, sizeof work_buffer);
  cycle = cycle_state{};
  reset_input_state();
}

// Whether the line ends a range whose second address is `address`.
static bool range_ends(int address) {
  const unsigned char form = text_pool[address];
  if (form == RE_LAST) return false;
  if (form == RE_LINE) return cycle.line_number >= line_number_table[text_pool[address + 1]];
  return match_line(address, SEARCH_FROM_START) != 0;
}

// Whether the single address at `address` selects the line.
static bool address_matches(int address) {
  const unsigned char form = text_pool[address];
  if (form == RE_LAST) return cycle.last_line;
  if (form == RE_LINE) return cycle.line_number == line_number_table[text_pool[address + 1]];
  return match_line(address, SEARCH_FROM_START) != 0;
}

bool address_selects(int index) {
  script_command& command = command_table[index];
  bool selected;
  if ((command.flags & FLAG_IN_RANGE) != 0) {
    selected = true;
    if (range_ends(command.address2)) command.flags &= static_cast<uint16_t>(~FLAG_IN_RANGE);
  } else {
    selected = address_matches(command.address1);
    // A range opens on its first line; its end is tested from the next line.
    if (selected && command.address2 != REF_NONE && text_pool[command.address1] != RE_LAST)
      command.flags |= FLAG_IN_RANGE;
  }
  return (command.flags & FLAG_NEGATED) != 0 ? !selected : selected;
}

// Walks the script from `index`, then ends the cycle.
static void run_cycle(int index) {
  for (;;) {
    const script_command& command = command_table[index];
    if (command.code == CODE_END) break;
    bool selected = command.address1 == REF_NONE ? (command.flags & FLAG_NEGATED) == 0
                                                 : address_selects(index);
    if (!selected) {
      ++index;
      continue;
    }
    if (fuzz_command_limit_passed()) end_run(EXIT_OK);
    execute_command(index);
    if (cycle.pattern_deleted) break;
    if (cycle.jump_pending) {
      cycle.jump_pending = false;
      index = command.argument;
      if (index == REF_NONE) break;
      continue;
    }
    ++index;
  }

  if (!run.no_autoprint && !cycle.pattern_deleted) {
    write_pattern_line(static_cast<std::size_t>(shared.pattern_end), cycle.line_had_newline);
  }
  if (!append_queue_empty()) flush_append_queue();
  if (shared.standard_output_terminal) flush_standard_output();
  cycle.pattern_deleted = false;
}

// Completes the read of an `n` or `N` that found its input at an end; false
// when this input has no line either, so that the read stays pending.
static bool complete_pending_read(int index) {
  int end = command_table[index].code == CODE_NEXT
                ? read_input_line(0, SPACE_SIZE)
                : read_input_line(shared.pattern_end, SPACE_SIZE - shared.pattern_end);
  if (end == REF_NONE) return false;
  shared.pattern_end = end;
  return true;
}

void run_input(const char* name) {
  const int opened = open_input(name);
  if (opened != INPUT_OPENED) {
    if (opened == INPUT_UNOPENED)
      warn("can't open %s\n", name);
    else
      warn("input file %s is also an output\n", name == nullptr ? "-" : name);
    mark_run_failed();
    return;
  }
  if (cycle.resume_command != REF_NONE) {
    int pending = cycle.resume_command;
    cycle.resume_command = REF_NONE;
    if (!complete_pending_read(pending)) {
      cycle.resume_command = pending;
      close_input();
      return;
    }
    run_cycle(pending + 1);
  }
  for (;;) {
    if (cycle.skips_lines) pass_unselected_lines();
    int end = read_input_line(0, SPACE_SIZE);
    if (end == REF_NONE) break;
    shared.pattern_end = end;
    run_cycle(0);
  }
  close_input();
}
