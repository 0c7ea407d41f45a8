// Passing over the lines that the script cannot act on.
//
// A line on which no command can do anything comes out of its cycle as it
// went in: printed as it stands, or not at all with the print off. Such
// lines are passed over in bulk. A command rules out acting on a line when
// it has one address, not negated (a block's `{` is a negated branch) and
// not a range, and that address cannot select the line: another line's
// number; the last line, which is never passed over; a pattern whose
// literal the line lacks. An `s` without an address acts only on a line
// holding its pattern's literal, as long as no `t` or `T` reads whether
// it replaced anything. A `y` without an address acts on every line, the same
// way: the passed lines go through its table.
#include <cstring>

#include "executor/executor.h"

static bool script_tests_substitutions() {
  for (int i = 0; i < compiler.next_command; ++i)
    if (command_table[i].code == CODE_TEST || command_table[i].code == CODE_TEST_NOT) return true;
  return false;
}

// The literals that bound the lines passed over: a line without any of
// them is one no command can act on. One string that all of them contain
// bounds them too, with one search instead of one each (199 patterns
// /wordN/ share "word"); else each is searched for, if they are few.
static bool choose_pass_literals(const pattern_literal* literals, int count) {
  cycle.pass_literals = 0;
  if (count == 0) return true;
  const pattern_literal shared_part = common_literal(literals, count);
  if (count == 1 || shared_part.length >= 2 || count > LINE_PASS_PATTERNS_MAX) {
    if (shared_part.length == 0) return false;
    cycle.pass_literal[cycle.pass_literals++] = shared_part;
    return true;
  }
  for (int i = 0; i < count; ++i) cycle.pass_literal[cycle.pass_literals++] = literals[i];
  return true;
}

// What the `y` commands without an address do to every line, in order, as
// one table; a line holds no newline, so the table leaves it alone.
static unsigned char pass_table[TRANSLATION_TABLE_SIZE];

void plan_line_skipping() {
  cycle.skips_lines = false;
  cycle.pass_literals = 0;
  const bool tests = script_tests_substitutions();
  for (int v = 0; v < TRANSLATION_TABLE_SIZE; ++v) pass_table[v] = static_cast<unsigned char>(v);
  pattern_literal literals[COMMAND_TABLE_SIZE];
  int count = 0;
  // A pattern after a `y` looks at the translated line, not at the line
  // the literals are searched in.
  bool translated = false;
  for (int i = 0; i < compiler.next_command; ++i) {
    const script_command& command = command_table[i];
    if ((command.flags & FLAG_NEGATED) != 0 || command.address2 != REF_NONE) return;
    int pattern = command.address1;
    if (pattern == REF_NONE && command.code == CODE_TRANSLATE) {
      const unsigned char* table = text_pool + command.argument;
      for (int v = 0; v < TRANSLATION_TABLE_SIZE; ++v) pass_table[v] = table[pass_table[v]];
      translated = true;
      continue;
    }
    if (pattern == REF_NONE) {
      if (command.code != CODE_SUBSTITUTE || tests) return;
      pattern = command.argument;
    } else if (text_pool[pattern] == RE_LINE || text_pool[pattern] == RE_LAST) {
      continue;
    }
    if (translated) return;
    literals[count] = required_literal(pattern);
    if (literals[count].length == 0) return;
    ++count;
  }
  pass_table[static_cast<unsigned char>('\n')] = '\n';
  cycle.pass_translation = plan_translation(pass_table);
  cycle.skips_lines = choose_pass_literals(literals, count);
}

// Writes the passed lines as their cycles would have: through the table of
// the `y` commands, a piece at a time.
static void write_passed_lines(const unsigned char* from, int length) {
  if (cycle.pass_translation.identity) {
    write_standard_output(from, static_cast<std::size_t>(length));
  } else {
    unsigned char piece[PASS_PIECE_SIZE + 16];
    for (int at = 0; at < length; at += PASS_PIECE_SIZE) {
      const int size = length - at < PASS_PIECE_SIZE ? length - at : PASS_PIECE_SIZE;
      std::memcpy(piece, from + at, static_cast<std::size_t>(size));
      apply_translation(piece, size, static_cast<int>(sizeof piece), cycle.pass_translation, pass_table);
      write_standard_output(piece, static_cast<std::size_t>(size));
    }
  }
  // Each of these lines ends a cycle of its own, after which a terminal
  // shows what was written.
  if (shared.standard_output_terminal) flush_standard_output();
}

// How many of the next lines no address selects: up to the nearest line
// number still to come.
static int64_t lines_no_address_selects() {
  int64_t most = INT64_MAX;
  for (int i = 0; i < compiler.next_command; ++i) {
    const int address = command_table[i].address1;
    if (address == REF_NONE || text_pool[address] != RE_LINE) continue;
    const int64_t number = line_number_table[text_pool[address + 1]];
    if (number > cycle.line_number && number - cycle.line_number - 1 < most) most = number - cycle.line_number - 1;
  }
  return most;
}

static void try_passing_lines();

// Passes over the lines ahead that no command can act on. Where nearly
// every line holds a literal, the searches find nothing to pass over and
// cost more than they save: after each attempt that passed nothing, the
// next ones wait for twice as many lines, up to PASS_BACKOFF_MAX.
void pass_unselected_lines() {
  if (cycle.pass_wait > 0) {
    --cycle.pass_wait;
    return;
  }
  const int64_t before = cycle.line_number;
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
    const int found = find_string(ahead, span, cycle.pass_literal[i]);
    if (found < span) span = found;
  }
  const bool print = !run.no_autoprint;
  const unsigned char* passed = nullptr;
  const int bytes = pass_lines(lines_no_address_selects(), span, print, passed);
  if (bytes > 0 && print) write_passed_lines(passed, bytes);
}
