// The editing cycle: for every input line, walk the script, then print the
// pattern space and flush the deferred output.
#include <cstring>

#include "compiler/script.h"
#include "driver/driver.h"
#include "executor/cycle.h"
#include "pattern/pattern.h"

unsigned char pattern_space[SPACE_SIZE];
int pattern_end = 0;
unsigned char hold_space[SPACE_SIZE];
int hold_end = 0;
unsigned char work_buffer[SPACE_SIZE];

int32_t line_number = 0;
bool last_line = false;
bool line_had_newline = false;
bool pattern_deleted = false;
bool jump_pending = false;
bool substituted = false;
int resume_command = REF_NONE;

void reset_executor_state() {
  std::memset(pattern_space, 0, sizeof pattern_space);
  std::memset(hold_space, 0, sizeof hold_space);
  std::memset(work_buffer, 0, sizeof work_buffer);
  pattern_end = hold_end = 0;
  line_number = 0;
  last_line = line_had_newline = pattern_deleted = jump_pending = substituted = false;
  resume_command = REF_NONE;
  reset_input_state();
  reset_output_state();
}

// Whether the line ends a range whose second address is `address`.
static bool range_ends(int address) {
  const unsigned char form = text_pool[address];
  if (form == RE_LAST) return false;
  if (form == RE_LINE) return line_number >= line_number_table[text_pool[address + 1]];
  return match_pattern(address, 0) != 0;
}

// Whether the single address at `address` selects the line.
static bool address_matches(int address) {
  const unsigned char form = text_pool[address];
  if (form == RE_LAST) return last_line;
  if (form == RE_LINE) return line_number == line_number_table[text_pool[address + 1]];
  return match_pattern(address, 0) != 0;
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
#ifdef RIX_FUZZ
    if (++fuzz_commands_run > FUZZ_COMMAND_LIMIT) end_run(EXIT_OK);
#endif
    execute_command(index);
    if (pattern_deleted) break;
    if (jump_pending) {
      jump_pending = false;
      index = command.argument;
      if (index == REF_NONE) break;
      continue;
    }
    ++index;
  }

  if (!no_autoprint && !pattern_deleted) {
    write_bytes(stdout, pattern_space, static_cast<std::size_t>(pattern_end));
    if (line_had_newline) write_byte(stdout, '\n');
  }
  if (!append_queue_empty()) flush_append_queue();
  if (stdout_is_terminal) flush_terminal_output();
  pattern_deleted = false;
}

// Completes the read of an `n` or `N` that found its input at an end; false
// when this input has no line either, so that the read stays pending.
static bool complete_pending_read(int index) {
  int end = command_table[index].code == CODE_NEXT
                ? read_input_line(0, SPACE_SIZE)
                : read_input_line(pattern_end, SPACE_SIZE - pattern_end);
  if (end == REF_NONE) return false;
  pattern_end = end;
  return true;
}

void run_input(const char* name) {
  if (!open_input(name)) {
    std::fprintf(stderr, "rix: can't open %s\n", name);
    note_failure();
    return;
  }
  if (resume_command != REF_NONE) {
    int pending = resume_command;
    resume_command = REF_NONE;
    if (!complete_pending_read(pending)) {
      resume_command = pending;
      close_input();
      return;
    }
    run_cycle(pending + 1);
  }
  for (;;) {
    int end = read_input_line(0, SPACE_SIZE);
    if (end == REF_NONE) break;
    pattern_end = end;
    run_cycle(0);
  }
  close_input();
}
