// The editing cycle: for every input line, walk the script, then print the
// pattern space and flush the deferred output.
#include <cstring>

#include "executor/commands.h"
#include "executor/cycle.h"
#include "executor/input.h"
#include "executor/output.h"
#include "executor/pass.h"
#include "executor/run.h"

int match_line(run_record& run, int pattern, int mode) {
  // A search costs at least the text it looks at; a bounded run can loop
  // over searches of a full pattern space without executing a command.
  if (work_bound_passed(run, run.pattern_end + 1)) return 0;
  matcher& re = run.re;
  const int matched = match_pattern(re, info_of(run.script, pattern), mode, run.pattern_end);
  if (re.faulted) {
    internal_error(run, "RE", re.fault);
    return 0;
  }
  if (re.search_gave_up) ++run.counters.searches_given_up;
  if (re.search_gave_up && run.cycle.gave_up_line != run.cycle.line_number) {
    run.cycle.gave_up_line = run.cycle.line_number;
    warn(run, "pattern search gave up at line %lld\n", static_cast<long long>(run.cycle.line_number));
    mark_run_failed(run);
  }
  return matched;
}

// The address forms, by their first byte: a pattern's anchored byte (0 or
// 1), RE_LINE or RE_LAST. Any other byte is no address the compiler makes:
// the program is corrupt, and the run ends as an internal error rather than
// take it for a pattern it has no record of.
static bool unknown_form(run_record& run, unsigned char form) {
  internal_error(run, "RE", form);
  return false;
}

// Whether the line ends a range whose second address is `address`.
static bool range_ends(run_record& run, int address) {
  const unsigned char form = run.script.text_pool[address];
  switch (form) {
    case RE_LAST:
      return false;
    case RE_LINE:
      return run.cycle.line_number >= run.script.line_number_table[run.script.text_pool[address + 1]];
    case 0:
    case 1:
      return match_line(run, address, SEARCH_FROM_START) != 0;
    default:
      return unknown_form(run, form);
  }
}

// Whether the single address at `address` selects the line.
static bool address_matches(run_record& run, int address) {
  const unsigned char form = run.script.text_pool[address];
  switch (form) {
    case RE_LAST:
      return run.cycle.last_line;
    case RE_LINE:
      return run.cycle.line_number == run.script.line_number_table[run.script.text_pool[address + 1]];
    case 0:
    case 1:
      return match_line(run, address, SEARCH_FROM_START) != 0;
    default:
      return unknown_form(run, form);
  }
}

bool address_selects(run_record& run, int index) {
  const script_command& command = run.script.command_table[index];
  bool selected;
  if (run.in_range[index]) {
    selected = true;
    if (range_ends(run, command.address2)) run.in_range[index] = false;
  } else {
    selected = address_matches(run, command.address1);
    // A range opens on its first line; its end is tested from the next line.
    if (selected && command.address2 != REF_NONE && run.script.text_pool[command.address1] != RE_LAST)
      run.in_range[index] = true;
  }
  return (command.flags & FLAG_NEGATED) != 0 ? !selected : selected;
}

// Tells the run's observer what the command at `index` left.
static void trace_command(run_record& run, int index) {
  trace_step step;
  step.command = index;
  step.line_number = run.cycle.line_number;
  step.pattern_space = run.pattern_space;
  step.pattern_length = run.cycle.pattern_deleted ? 0 : run.pattern_end;
  step.hold_space = run.hold_space;
  step.hold_length = run.cycle.hold_end;
  run.options.trace(run.options.trace_context, step);
}

// Walks the script from `index`, then ends the cycle.
static void run_cycle(run_record& run, int index) {
  const script_command* const commands = run.script.command_table;
  cycle_state& cycle = run.cycle;
  for (;;) {
    const script_command& command = commands[index];
    if (command.code == CODE_END) break;
    // A command whose file could not be created never runs.
    if (command.output != REF_NONE && run.dropped[index]) {
      ++index;
      continue;
    }
    bool selected;
    if (command.address1 == REF_NONE) {
      selected = (command.flags & FLAG_NEGATED) == 0;
    } else {
      selected = address_selects(run, index);
      // A search that faulted, or passed a bound, ends the run.
      if (run.stop != RUN_GOING) return;
    }
    if (!selected) {
      ++index;
      continue;
    }
    if (command_bound_passed(run)) return;
    execute_command(run, index);
    if (run.options.trace != nullptr) trace_command(run, index);
    // Whatever ends the run also ends the cycle (stop_run), so this one
    // test covers both.
    if (cycle.pattern_deleted) break;
    if (cycle.jump_pending) {
      cycle.jump_pending = false;
      index = command.argument;
      if (index == REF_NONE) break;
      continue;
    }
    ++index;
  }

  if (run.stop != RUN_GOING) return;
  if (!run.script.no_autoprint && !cycle.pattern_deleted)
    write_pattern_line(run, static_cast<std::size_t>(run.pattern_end), cycle.line_had_newline);
  if (!append_queue_empty(run)) flush_append_queue(run);
  if (run.channels.standard_output_terminal) flush_standard_output(run);
  cycle.pattern_deleted = false;
}

// Completes the read of an `n` or `N` that found its input at an end; false
// when this input has no line either, so that the read stays pending.
static bool complete_pending_read(run_record& run, int index) {
  const int end = run.script.command_table[index].code == CODE_NEXT
                      ? read_input_line(run, 0, SPACE_SIZE)
                      : read_input_line(run, run.pattern_end, SPACE_SIZE - run.pattern_end);
  if (end == REF_NONE) return false;
  run.pattern_end = end;
  return true;
}

void run_input(run_record& run) {
  cycle_state& cycle = run.cycle;
  if (cycle.resume_command != REF_NONE) {
    const int pending = cycle.resume_command;
    cycle.resume_command = REF_NONE;
    if (!complete_pending_read(run, pending)) {
      cycle.resume_command = pending;
      close_input(run);
      return;
    }
    run_cycle(run, pending + 1);
  }
  // A run with a step limit counts the commands of every line, which the
  // lines passed over in bulk would not: each line has its cycle.
  const line_mode mode = run.options.limits.steps > 0 ? LINES_CYCLE : run.plan.pass.mode;
  const bool passes = mode != LINES_CYCLE;
  // The lines a pass leaves to a select are its cycles.
  const bool selects = cycles_by_select(mode);
  const auto yields = [&run] {
    return run.border.yield_after > 0 && input_used(run) >= run.border.yield_after && !run.cycle.last_line;
  };
  while (run.stop == RUN_GOING) {
    if (yields()) {
      run.border.yielded = true;
      return;
    }
    if (passes) {
      pass_unselected_lines(run);
      // The lines passed may reach where the run yields.
      if (yields()) continue;
    }
    const int end = read_input_line(run, 0, SPACE_SIZE);
    if (end == REF_NONE) break;
    run.pattern_end = end;
    if (selects)
      select_line(run);
    else
      run_cycle(run, 0);
  }
  close_input(run);
}
