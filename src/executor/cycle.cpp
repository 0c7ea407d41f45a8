// The editing cycle: for every input line, walk the script, then print the
// pattern space and flush the deferred output.
#include <cstring>

#include "base/fuzz_hooks.h"
#include "executor/cycle.h"

unsigned char hold_space[SPACE_SIZE];
unsigned char work_buffer[SPACE_SIZE];
cycle_state cycle;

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
  return match_pattern(address, SEARCH_FROM_START) != 0;
}

// Whether the single address at `address` selects the line.
static bool address_matches(int address) {
  const unsigned char form = text_pool[address];
  if (form == RE_LAST) return cycle.last_line;
  if (form == RE_LINE) return cycle.line_number == line_number_table[text_pool[address + 1]];
  return match_pattern(address, SEARCH_FROM_START) != 0;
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
    write_standard_line(pattern_space, static_cast<std::size_t>(shared.pattern_end), cycle.line_had_newline);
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

// ---- Passing over the lines that the script cannot act on ----------------
//
// A line on which no command can do anything comes out of its cycle as it
// went in: printed as it stands, or not at all with the print off. Such
// lines are passed over in bulk. A command rules out acting on a line when
// it has one address, not negated (a block's `{` is a negated branch) and
// not a range, and that address cannot select the line: another line's
// number; the last line, which is never passed over; a pattern whose
// literal the line lacks. An `s` without an address acts only on a line
// holding its pattern's literal, as long as no `t` or `T` reads whether
// it replaced anything.

static bool script_tests_substitutions() {
  for (int i = 0; i < compiler.next_command; ++i)
    if (command_table[i].code == CODE_TEST || command_table[i].code == CODE_TEST_NOT) return true;
  return false;
}

// Notes the literal of the pattern at `pattern` as a bound; false when it
// has none or there are too many.
static bool add_pass_literal(int index, int pattern) {
  if (cycle.pass_literals == LINE_PASS_PATTERNS_MAX) return false;
  const pattern_literal literal = required_literal(pattern);
  if (literal.length == 0) return false;
  cycle.pass_literal_command[cycle.pass_literals] = index;
  cycle.pass_literal[cycle.pass_literals++] = literal;
  return true;
}

void plan_line_skipping() {
  cycle.skips_lines = false;
  cycle.pass_literals = 0;
  if (compiler.next_command == 0) return;
  const bool tests = script_tests_substitutions();
  for (int i = 0; i < compiler.next_command; ++i) {
    const script_command& command = command_table[i];
    if ((command.flags & FLAG_NEGATED) != 0 || command.address2 != REF_NONE) return;
    if (command.address1 == REF_NONE) {
      if (command.code != CODE_SUBSTITUTE || tests || !add_pass_literal(i, command.argument)) return;
      continue;
    }
    const unsigned char form = text_pool[command.address1];
    if (form == RE_LINE || form == RE_LAST) continue;
    if (!add_pass_literal(i, command.address1)) return;
  }
  cycle.skips_lines = true;
}

// How many of the next lines no address selects: up to the nearest line
// number still to come.
static int32_t lines_no_address_selects() {
  int32_t most = INT32_MAX;
  for (int i = 0; i < compiler.next_command; ++i) {
    const int address = command_table[i].address1;
    if (address == REF_NONE || text_pool[address] != RE_LINE) continue;
    const int32_t number = line_number_table[text_pool[address + 1]];
    if (number > cycle.line_number && number - cycle.line_number - 1 < most) most = number - cycle.line_number - 1;
  }
  return most;
}

// Where `literal` first stands in the `length` bytes at `from`, or `length`.
static int find_literal(const unsigned char* from, int length, const pattern_literal& literal) {
  const int r = literal.rarest;
  const unsigned char rare = literal.bytes[r];
  for (int at = r; at + literal.length - r <= length;) {
    const void* hit = std::memchr(from + at, rare, static_cast<std::size_t>(length - (literal.length - r) - at + 1));
    if (hit == nullptr) break;
    at = static_cast<int>(static_cast<const unsigned char*>(hit) - from);
    if (std::memcmp(from + at - r, literal.bytes, static_cast<std::size_t>(literal.length)) == 0) return at - r;
    ++at;
  }
  return length;
}

static void try_passing_lines();

// Passes over the lines ahead that no command can act on. Where nearly
// every line holds a literal, the searches find nothing to pass over and
// cost more than they save: after each attempt that passed nothing, the
// next ones wait for twice as many lines, up to PASS_BACKOFF_MAX.
static void pass_unselected_lines() {
  if (cycle.pass_wait > 0) {
    --cycle.pass_wait;
    return;
  }
  const int32_t before = cycle.line_number;
  try_passing_lines();
  if (cycle.line_number != before) {
    cycle.pass_backoff = 0;
    return;
  }
  cycle.pass_backoff = cycle.pass_backoff * 2 + 1;
  if (cycle.pass_backoff > PASS_BACKOFF_MAX) cycle.pass_backoff = PASS_BACKOFF_MAX;
  cycle.pass_wait = cycle.pass_backoff;
}

// One attempt: searches the block ahead for the literals.
static void try_passing_lines() {
  int length = 0;
  const unsigned char* ahead = input_ahead(length);
  if (ahead == nullptr) return;
  int span = length;
  for (int i = 0; i < cycle.pass_literals; ++i) {
    const int found = find_literal(ahead, span, cycle.pass_literal[i]);
    if (found < span) span = found;
  }
  pass_lines(lines_no_address_selects(), span, !run.no_autoprint);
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
