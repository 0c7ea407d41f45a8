// Passing over the lines that the script cannot act on, as its plan found
// (compiler/plan.cpp says when a line is one): they are counted, and
// printed as they stand unless the print of each line is off.
#include <cstring>

#include "executor/run.h"

// Writes the passed lines as their cycles would have: through the table of
// the `y` commands, a piece at a time.
static void write_passed_lines(run_record& run, const unsigned char* from, int length) {
  const pass_plan& plan = run.script.plan.pass;
  if (plan.pass_translation.identity) {
    write_standard_output(run, from, static_cast<std::size_t>(length));
  } else {
    unsigned char piece[PASS_PIECE_SIZE + 16];
    for (int at = 0; at < length; at += PASS_PIECE_SIZE) {
      const int size = length - at < PASS_PIECE_SIZE ? length - at : PASS_PIECE_SIZE;
      std::memcpy(piece, from + at, static_cast<std::size_t>(size));
      apply_translation(run, piece, size, static_cast<int>(sizeof piece), plan.pass_translation, plan.pass_table);
      write_standard_output(run, piece, static_cast<std::size_t>(size));
    }
  }
  // Each of these lines ends a cycle of its own, after which a terminal
  // shows what was written.
  if (run.standard_output_terminal) flush_standard_output(run);
}

// How many of the next lines no address selects: up to the nearest line
// number still to come.
static int64_t lines_no_address_selects(const run_record& run) {
  const program& script = run.script;
  const int64_t line = run.cycle.line_number;
  int64_t most = INT64_MAX;
  for (int i = 0; i < script.command_count; ++i) {
    const int address = script.command_table[i].address1;
    if (address == REF_NONE || script.text_pool[address] != RE_LINE) continue;
    const int64_t number = script.line_number_table[script.text_pool[address + 1]];
    if (number > line && number - line - 1 < most) most = number - line - 1;
  }
  return most;
}

// One attempt: searches the block ahead for the literals.
static void try_passing_lines(run_record& run) {
  const pass_plan& plan = run.script.plan.pass;
  int length = 0;
  const unsigned char* ahead = input_ahead(run, length);
  if (ahead == nullptr) return;
  int span = length;
  for (int i = 0; i < plan.pass_literals; ++i) {
    const int found = find_string(ahead, span, plan.pass_literal[i]);
    if (found < span) span = found;
  }
  const bool print = !run.script.no_autoprint;
  const unsigned char* passed = nullptr;
  const int bytes = pass_lines(run, lines_no_address_selects(run), span, print, passed);
  if (bytes > 0 && print) write_passed_lines(run, passed, bytes);
}

// Passes over the lines ahead that no command can act on. Where nearly
// every line holds a literal, the searches find nothing to pass over and
// cost more than they save: after each attempt that passed nothing, the
// next ones wait for twice as many lines, up to PASS_BACKOFF_MAX.
void pass_unselected_lines(run_record& run) {
  cycle_state& cycle = run.cycle;
  if (cycle.pass_wait > 0) {
    --cycle.pass_wait;
    return;
  }
  const int64_t before = cycle.line_number;
  try_passing_lines(run);
  if (cycle.line_number != before) {
    cycle.pass_backoff = 0;
    return;
  }
  cycle.pass_backoff = cycle.pass_backoff * 2 + 1;
  if (cycle.pass_backoff > PASS_BACKOFF_MAX) cycle.pass_backoff = PASS_BACKOFF_MAX;
  cycle.pass_wait = cycle.pass_backoff;
}
