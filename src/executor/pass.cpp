// Passing over the lines that the script cannot act on, as its plan found
// (compiler/plan_lines.cpp says when a line is one): they are counted, and
// printed as they stand unless the print of each line is off or the
// script drops them.
#include <bit>
#include <cstdint>
#include <cstring>

#include "executor/cycle.h"
#include "executor/input.h"
#include "executor/output.h"
#include "executor/pass.h"
#include "executor/run.h"
#include "executor/runs.h"
#include "executor/translate.h"

// Writes the `lines` passed lines as their cycles would have: through the
// table of the `y` commands, a piece at a time. The counters count lines,
// as the cycle of each would, so that a run counts the same however its
// input is cut.
static void write_passed_lines(run_record& run, const unsigned char* from, int length, int64_t lines) {
  const pass_plan& plan = run.plan.pass;
  if (plan.mode == LINES_PACK) {
    // No run crosses a newline: the lines are packed together, and the
    // input block's slack takes the last step's loads.
    const run_plan& runs = run.plan.runs[0];
    unsigned char piece[PASS_PIECE_SIZE + PACK_STEP];
    run_packing packing;
    for (int at = 0; at < length; at += PASS_PIECE_SIZE) {
      const int size = length - at < PASS_PIECE_SIZE ? length - at : PASS_PIECE_SIZE;
      const int packed = pack_runs_into(run, runs, from + at, size, piece, packing);
      write_standard_output(run, piece, static_cast<std::size_t>(packed));
    }
    run.counters.runs_packed += lines;
  } else if (plan.pass_translation.identity) {
    write_standard_output(run, from, static_cast<std::size_t>(length));
  } else {
    unsigned char piece[PASS_PIECE_SIZE + 16];
    for (int at = 0; at < length; at += PASS_PIECE_SIZE) {
      const int size = length - at < PASS_PIECE_SIZE ? length - at : PASS_PIECE_SIZE;
      std::memcpy(piece, from + at, static_cast<std::size_t>(size));
      apply_translation(run, piece, size, static_cast<int>(sizeof piece), plan.pass_translation, plan.pass_table,
                        at == 0 ? lines : 0);
      write_standard_output(run, piece, static_cast<std::size_t>(size));
    }
  }
  // Each of these lines ends a cycle of its own, after which a terminal
  // shows what was written.
  if (run.channels.standard_output_terminal) flush_standard_output(run);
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

// Whether the literal stands at `at`: most literals are short, shorter
// than a call of the library's compare costs.
static inline bool literal_at(const unsigned char* at, const pattern_literal& literal) {
  int i = 0;
  while (i < literal.length && at[i] == literal.bytes[i]) ++i;
  return i == literal.length;
}

// Whether the pattern of a script that confirms its holders (plan.h)
// matches the line of `length` bytes at `line`, which holds no NUL and is
// shorter than SPACE_MAX: the line goes into the pattern space, as its
// cycle would put it. -1 when the search faulted or gave up: the cycle is
// to read that line and tell.
static int holder_matches(run_record& run, const unsigned char* line, int length) {
  copy_line(run.pattern_space, line, static_cast<std::size_t>(length));
  run.pattern_space[length] = 0;
  run.pattern_end = length;
  const int matched = match_pattern(run.re, info_of(run.script, run.plan.pass.holder_pattern), SEARCH_FROM_START, length);
  if (run.re.faulted || run.re.search_gave_up) return -1;
  return matched;
}

// For a script that prints the lines holding its literal (plan.h): in the
// block ahead, the lines before the next line to print are passed over
// unprinted, that line is passed and printed, and the search goes on from
// its end, until a line that the cycle must read (the block's last, one
// with a NUL, a long one). Where the pattern is more than its literal, a
// line that holds the literal but does not match is one more line to pass
// over: the search for the literal goes on after it. Only lines that
// pass_lines would take are decided here; any other is left to the cycle,
// which decides it the same way.
//
// The lines are decided first and passed after, all at once: one count of
// the newlines of the block and not two calls of pass_lines for each
// printed line, which cost more than the search where the holders are
// many (`/=/!d` on log lines). Printed lines that follow one another are
// written with one copy.
static void pass_holders(run_record& run) {
  const pass_plan& plan = run.plan.pass;
  // A bounded run counts the commands of every printed line in its cycle.
  const bool confirms = plan.mode != LINES_PRINT_HOLDERS;
  const bool by_probes = plan.mode == LINES_PROBE_HOLDERS;
  // The walk needs no search for a NUL first: no match holds a NUL, so a
  // line it finds no match in has none before its NUL either, as its cycle
  // would see it.
  const bool walks = plan.confirm == CONFIRM_BY_INFIX_WALK;
  if (confirms && run.bounds.bounded) return;
  int length = 0;
  const unsigned char* ahead = input_ahead(run, length);
  if (ahead == nullptr) return;
  const int passable = passable_bytes(run);
  int checked = 0;     // a line start: no line before it is long
  int scan = 0;        // a line start: none before it is to be printed
  int print_from = 0;  // the printed lines not written yet, at print_from ...
  int print_to = 0;    // ... up to print_to
  int64_t printed = 0; // lines from print_from to print_to
  int stop = length;   // where the cycle takes over: no line from here on is decided
  int misses = 0;
  for (;;) {
    const int found = scan + (by_probes
                                  ? find_probed_start(info_of(run.script, plan.holder_pattern), ahead + scan, length - scan)
                                  : find_string(ahead + scan, length - scan, plan.pass_literal[0], misses, plan.pass_second[0]));
    if (found == length) break;
    const int line = line_start_before(ahead, scan, found);
    const unsigned char* newline = find_byte(ahead + found, static_cast<std::size_t>(length - found), '\n');
    // The block's last line, a long one or one with a NUL is the cycle's.
    const int line_end = newline == nullptr ? length : static_cast<int>(newline - ahead);
    if (line_end >= passable || line_end - line >= SPACE_MAX) {
      stop = line;
      break;
    }
    // Only the lines that may be printed are searched for a NUL (the
    // lines passed over unprinted are the same with one), so a block
    // whose holders are few is read for NUL only where they stand.
    if (!walks && find_byte(ahead + line, static_cast<std::size_t>(line_end - line), 0) != nullptr) {
      stop = line;
      break;
    }
    if (confirms) {
      const int matched = walks ? infix_holds(run.script.text_pool, info_of(run.script, plan.holder_pattern),
                                              ahead + found, line_end - found)
                                : holder_matches(run, ahead + line, line_end - line);
      if (matched == 0) {
        scan = line_end + 1;
        continue;
      }
      if (matched < 0 || (walks && find_byte(ahead + line, static_cast<std::size_t>(line_end - line), 0) != nullptr)) {
        stop = line;
        break;
      }
    }
    // The lines passed over before it: a long one among them is the cycle's.
    const int long_line = long_line_start(ahead, checked, line);
    if (long_line != line) {
      stop = long_line;
      break;
    }
    if (line != print_to) {
      if (print_to > print_from) write_passed_lines(run, ahead + print_from, print_to - print_from, printed);
      // A write that failed ends the run.
      if (run.stop != RUN_GOING) return;
      print_from = line;
      printed = 0;
    }
    print_to = line_end + 1;
    ++printed;
    checked = scan = print_to;
  }
  if (print_to > print_from) write_passed_lines(run, ahead + print_from, print_to - print_from, printed);
  // The lines decided, and the ones after them up to `stop` that lack the
  // literal; pass_lines stops before the block's last line and a long one.
  const unsigned char* passed = nullptr;
  pass_lines(run, INT64_MAX, stop, false, passed);
}

// The places to replace in the `length` bytes of whole lines at `text`, for
// a script that replaces strings (plan.h): the string's places, found in
// one search of all the lines, but in the lines that hold the negated
// address's string; each is given to `replace`, in order. The search
// begins at `from`, a place or where none is before it. Returns the number
// of lines with a place replaced.
template <typename replacing>
static int64_t replace_places(const pass_plan& pass, const unsigned char* text, int length, int from, replacing&& replace) {
  const pattern_literal& string = pass.pass_literal[0];
  const bool keeps = pass.pass_literals > 1;
  int scan = from;   // the search for the string goes on from here
  int decided = 0;   // a line start: the lines before it are decided
  int line_end = 0;  // the places before it are in a line known to be replaced
  int kept_at = -1;  // the first place of the kept string from some line start on, or `length`
  int misses = 0;
  int kept_misses = 0;
  int64_t lines = 0;
  for (;;) {
    const int found = scan + find_string(text + scan, length - scan, string, misses, pass.pass_second[0]);
    if (found >= length) return lines;
    if (found >= line_end) {
      // The first place in a line not decided yet: the line from its start
      // to its newline, which every line here has.
      const int start = line_start_before(text, decided, found);
      const int end = static_cast<int>(
          static_cast<const unsigned char*>(std::memchr(text + found, '\n', static_cast<std::size_t>(length - found))) - text);
      if (keeps) {
        if (kept_at < start)
          kept_at = start + find_string(text + start, length - start, pass.pass_literal[1], kept_misses, pass.pass_second[1]);
        if (kept_at < end) {
          scan = decided = end + 1;
          continue;
        }
      }
      line_end = end;
      decided = end + 1;
      ++lines;
    }
    replace(found);
    scan = found + string.length;
  }
}

// Writes the `length` bytes of whole lines at `text` (no NUL, none long) as
// the cycle of a script that replaces strings (plan.h) would write each,
// and counts what the cycles would: a replaced line is a plain `s`. An
// expansion as long as the string is written over each place in a copy of
// whole lines, a piece at a time (REPLACE_PIECE_SIZE); a shorter one is written between the bytes around the places.
static void write_replaced_lines(run_record& run, const unsigned char* text, int length) {
  const pass_plan& pass = run.plan.pass;
  const string_plan& strings = run.plan.strings[0];
  const unsigned char* expansion = reinterpret_cast<const unsigned char*>(run.plan.expansions.data()) + strings.expansion;
  const auto expansion_length = static_cast<std::size_t>(strings.expansion_length);
  const int string_length = pass.pass_literal[0].length;
  int64_t lines = 0;
  if (strings.expansion_length == string_length) {
    // The slack behind the lines copied is for the search's loads.
    unsigned char piece[REPLACE_PIECE_SIZE + BUFFER_SLACK];
    for (int at = 0; at < length;) {
      // The lines before the next place are written as they stand, with no
      // copy; the piece of whole lines from the line of that place on is
      // copied and written over.
      int misses = 0;
      const int found = at + find_string(text + at, length - at, pass.pass_literal[0], misses, pass.pass_second[0]);
      const int start = found < length ? line_start_before(text, at, found) : length;
      if (start > at) {
        write_standard_output(run, text + at, static_cast<std::size_t>(start - at));
        at = start;
        if (at == length) break;
      }
      const int size =
          length - at <= REPLACE_PIECE_SIZE ? length - at : line_start_before(text, at, at + REPLACE_PIECE_SIZE) - at;
      std::memcpy(piece, text + at, static_cast<std::size_t>(size));
      std::memset(piece + size, 0, BUFFER_SLACK);
      lines += replace_places(pass, piece, size, found - at, [&](int place) { std::memcpy(piece + place, expansion, expansion_length); });
      write_standard_output(run, piece, static_cast<std::size_t>(size));
      at += size;
    }
  } else {
    int written = 0;  // the bytes before it are written
    lines = replace_places(pass, text, length, 0, [&](int found) {
      write_standard_output(run, text + written, static_cast<std::size_t>(found - written));
      write_standard_output(run, expansion, expansion_length);
      written = found + string_length;
    });
    write_standard_output(run, text + written, static_cast<std::size_t>(length - written));
  }
  run.counters.lines_replaced_in_bulk += lines;
  run.counters.plain_string_substitutions += lines;
  if (run.channels.standard_output_terminal) flush_standard_output(run);
}

// For a script that replaces strings (plan.h): the lines ahead that
// pass_lines takes, written with their strings replaced. A bounded run
// counts the commands and the work of every line in its cycle.
static void replace_strings_ahead(run_record& run) {
  if (run.bounds.bounded) return;
  int length = 0;
  const unsigned char* ahead = input_ahead(run, length);
  if (ahead == nullptr) return;
  // A long line is the cycle's, and so are the lines after it. Where the
  // first line is long, or the second (the last piece of a long line read,
  // and the next long line, on input of long lines), the stretch ends
  // before it: pass_lines would count the newlines of the whole block
  // before it found it. Two forward searches tell.
  const auto window = [length](int at) { return static_cast<std::size_t>(length - at < SPACE_MAX ? length - at : SPACE_MAX); };
  const unsigned char* first = find_byte(ahead, window(0), '\n');
  if (first == nullptr) return;
  int span = length;
  const int second = static_cast<int>(first - ahead) + 1;
  if (length - second >= SPACE_MAX && find_byte(ahead + second, window(second), '\n') == nullptr) span = second;
  const unsigned char* passed = nullptr;
  const int bytes = pass_lines(run, INT64_MAX, span, true, passed);
  if (bytes > 0) write_replaced_lines(run, passed, bytes);
}

// Whether a range is open: its lines are selected whatever they hold.
static bool range_open(const run_record& run) {
  for (int i = 0; i < run.script.command_count; ++i)
    if (run.in_range[i]) return true;
  return false;
}

// One attempt: searches the block ahead for the literals.
static void try_passing_lines(run_record& run) {
  const pass_plan& plan = run.plan.pass;
  switch (plan.mode) {
    case LINES_PRINT_HOLDERS:
    case LINES_CONFIRM_HOLDERS:
    case LINES_PROBE_HOLDERS:
      pass_holders(run);
      return;
    case LINES_REPLACE_STRINGS:
      replace_strings_ahead(run);
      return;
    case LINES_PASS:
    case LINES_PACK:
    case LINES_PASS_THEN_SELECT:
      break;
    case LINES_CYCLE:
    case LINES_SELECT:
      return;
  }
  if (plan.watches_ranges && range_open(run)) return;
  int length = 0;
  const unsigned char* ahead = input_ahead(run, length);
  if (ahead == nullptr) return;
  int span = length;
  for (int i = 0; i < plan.pass_literals; ++i) {
    int misses = 0;
    const int found = find_string(ahead, span, plan.pass_literal[i], misses, plan.pass_second[i]);
    if (found < span) span = found;
  }
  const bool print = !run.script.no_autoprint && !plan.drops;
  const unsigned char* passed = nullptr;
  const int64_t before = run.cycle.line_number;
  const int bytes = pass_lines(run, lines_no_address_selects(run), span, print, passed);
  if (bytes > 0 && print) write_passed_lines(run, passed, bytes, run.cycle.line_number - before);
}

// ---- A select of many literals ----------------------------------------------

// The commands whose literal stands in the line: one look at each pair of
// its bytes, and a compare for each literal that begins with a pair found.
static void commands_with_literals(const run_record& run, uint64_t* found) {
  const select_plan& plan = run.plan.select;
  const unsigned char* text = run.pattern_space;
  // Patterns without a literal of two bytes are all searched anyway.
  const int length = plan.pair_commands.empty() ? 0 : run.pattern_end;
  for (int at = 0; at + 1 < length; ++at) {
    const int pair = text[at] | text[at + 1] << 8;
    if ((plan.pairs[static_cast<std::size_t>(pair) >> 6] >> (pair & 63) & 1) == 0) continue;
    const std::size_t number = pair_number(plan, pair);
    for (int k = plan.pair_start[number]; k < plan.pair_start[number + 1]; ++k) {
      const int command = plan.pair_commands[static_cast<std::size_t>(k)];
      const pattern_literal& literal = plan.literals[static_cast<std::size_t>(command)];
      const int start = at - plan.key_offset[static_cast<std::size_t>(command)];
      if (start >= 0 && start + literal.length <= length && literal_at(text + start, literal))
        found[command >> 6] |= uint64_t{1} << (command & 63);
    }
  }
  for (const uint8_t command : plan.always) found[command >> 6] |= uint64_t{1} << (command & 63);
}

// One cycle of a script of `p` commands alone: the commands whose literal
// the line lacks cannot select it, and the others are tried in order.
void select_line(run_record& run) {
  ++run.counters.lines_selected;
  uint64_t found[(COMMAND_TABLE_SIZE + 63) / 64] = {};
  commands_with_literals(run, found);
  for (int word = 0; word < (COMMAND_TABLE_SIZE + 63) / 64; ++word) {
    for (uint64_t bits = found[word]; bits != 0; bits &= bits - 1) {
      const int command = word * 64 + std::countr_zero(bits);
      if (!match_line(run, run.script.command_table[command].address1, SEARCH_FROM_START)) {
        if (run.stop != RUN_GOING) return;
        continue;
      }
      if (run.stop != RUN_GOING || command_bound_passed(run)) return;
      write_pattern_line(run, static_cast<std::size_t>(run.pattern_end), true);
    }
  }
  if (run.stop != RUN_GOING) return;
  if (!run.script.no_autoprint)
    write_pattern_line(run, static_cast<std::size_t>(run.pattern_end), run.cycle.line_had_newline);
  if (run.channels.standard_output_terminal) flush_standard_output(run);
}

// The cycles of the whole input, while the run goes on and until it is
// to yield (the run's loop yields then).
static void select_lines(run_record& run) {
  while (run.stop == RUN_GOING) {
    if (run.border.yield_after > 0 && input_used(run) >= run.border.yield_after) return;
    const int end = read_input_line(run, 0, SPACE_SIZE);
    if (end == REF_NONE) return;
    run.pattern_end = end;
    select_line(run);
  }
}

// Passes over the lines ahead that no command can act on. Where nearly
// every line holds a literal, the searches find nothing to pass over and
// cost more than they save: after each attempt that passed nothing, the
// next ones wait for twice as many lines, up to PASS_BACKOFF_MAX. After the
// first such attempt they wait for none: one line that holds a literal (at
// the start of a piece of the input, too) says nothing of the lines after
// it, and the lines passed are then the same however the input is cut.
void pass_unselected_lines(run_record& run) {
  switch (run.plan.pass.mode) {
    case LINES_CYCLE:
      return;
    case LINES_SELECT:
      select_lines(run);
      return;
    default:
      break;
  }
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
  cycle.pass_wait = cycle.pass_backoff;
  cycle.pass_backoff = cycle.pass_backoff * 2 + 1;
  if (cycle.pass_backoff > PASS_BACKOFF_MAX) cycle.pass_backoff = PASS_BACKOFF_MAX;
}
