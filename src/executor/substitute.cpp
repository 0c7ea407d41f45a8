// Substitution: find the matches an `s` command asks for and replace each by
// the expansion of its template, building the new text in run.work_buffer.
#include <cstring>

#include "executor/build.h"
#include "executor/cycle.h"
#include "executor/run.h"
#include "executor/runs.h"
#include "executor/substitute.h"

namespace {

// match_line for the command's pattern: a search that may give up says so,
// and that message comes after the ones gathered before it.
int search(run_record& run, const script_command& command, int mode) {
  if (run.cycle.too_long_pending > 0 && info_of(run.script, command.argument).step_limited) tell_too_long(run);
  return match_line(run, command.argument, mode);
}

// ---- Global substitution in one pass --------------------------------------
//
// Replacing every match by rebuilding the whole text each time costs the
// length of the text per match. As long as the new text stays below
// SPACE_MAX characters, the same result comes from one pass: the searches
// run over the unchanged text in run.pattern_space (a continued search looks
// only forward from the previous match, so the text before it does not
// matter), the new text grows in run.work_buffer, and it is copied back once.
// When a replacement would bring the new text to the limit, the text is put
// together as the rebuilding would have left it, and the rest goes on by
// rebuilding, which applies the limit rules exactly.

int expansion_length(const run_record& run, const unsigned char* t) {
  int length = 0;
  for (template_walk w(t); w.next();) {
    if (w.reference < 0) {
      ++length;
      continue;
    }
    int from = 0;
    int to = 0;
    reference_span(run, w.reference, from, to);
    length += span_length(run, from, to);
  }
  return length;
}

// Writes the expansion of the template at `t` to run.work_buffer at `at`, where
// it is known to fit; returns the end.
int write_expansion(run_record& run, const unsigned char* t, int at) {
  for (template_walk w(t); w.next();) {
    if (w.reference < 0) {
      run.work_buffer[at++] = w.byte;
      continue;
    }
    int from = 0;
    int to = 0;
    reference_span(run, w.reference, from, to);
    // A group the match did not pass through holds no position at all.
    int length = span_length(run, from, to);
    if (length == 0) continue;
    std::memcpy(run.work_buffer + at, run.pattern_space + from, static_cast<std::size_t>(length));
    at += length;
  }
  return at;
}

// The new text so far: `built` bytes in run.work_buffer, standing for the text
// of run.pattern_space before `consumed`.
struct one_pass {
  int built = 0;
  int consumed = 0;
};

// Adds the replacement of the current match; false, with nothing added,
// when the new text would reach the limit.
bool add_replacement(run_record& run, one_pass& pass, const unsigned char* t) {
  const int gap = run.re.match_start - pass.consumed;
  const int length = expansion_length(run, t);
  if (pass.built + gap + length + (run.pattern_end - run.re.match_end) >= SPACE_MAX) return false;
  std::memcpy(run.work_buffer + pass.built, run.pattern_space + pass.consumed, static_cast<std::size_t>(gap));
  pass.built = write_expansion(run, t, pass.built + gap);
  pass.consumed = run.re.match_end;
  work_bound_passed(run, gap + length);
  return true;
}

// Puts the new text so far and the rest of the old one into run.pattern_space,
// as rebuilding after each match would have left it; returns how far the
// rest moved.
int finish_pass(run_record& run, const one_pass& pass) {
  // Nothing was copied: the text stands as it is.
  if (pass.consumed == 0 && pass.built == 0) return 0;
  const int rest = run.pattern_end - pass.consumed;
  std::memmove(run.pattern_space + pass.built, run.pattern_space + pass.consumed, static_cast<std::size_t>(rest) + 1);
  std::memcpy(run.pattern_space, run.work_buffer, static_cast<std::size_t>(pass.built));
  run.pattern_end = pass.built + rest;
  return pass.built - pass.consumed;
}

// The later matches of a pattern that is a plain string are the places
// where the string stands, left to right and without overlap: they are found
// directly and each gets the same expansion, computed once. Returns
// STRINGS_DONE with the pass complete, STRINGS_AT_LIMIT with the match record
// on the match that would reach the limit, or STRINGS_NOT_PLAIN.
constexpr int STRINGS_DONE = 0;
constexpr int STRINGS_AT_LIMIT = 1;
constexpr int STRINGS_NOT_PLAIN = 2;

// The expansion of a plain `s`, as the plan worked it out.
const unsigned char* expansion_of(const run_record& run, const string_plan& plan) {
  return reinterpret_cast<const unsigned char*>(run.plan.expansions.data()) + plan.expansion;
}

int replace_later_strings(run_record& run, const string_plan& plan, one_pass& pass) {
  if (!plan.plain) return STRINGS_NOT_PLAIN;
  ++run.counters.plain_string_substitutions;
  const pattern_literal& string = plan.string;
  const unsigned char* expansion = expansion_of(run, plan);
  const int length = plan.expansion_length;
  for (;;) {
    if (run.pattern_space[pass.consumed] == 0) return STRINGS_DONE;
    const int rest = run.pattern_end - pass.consumed;
    const int at = pass.consumed + find_string(run.pattern_space + pass.consumed, rest, string);
    if (at == run.pattern_end) return STRINGS_DONE;
    const int gap = at - pass.consumed;
    if (pass.built + gap + length + (run.pattern_end - at - string.length) >= SPACE_MAX) {
      set_plain_match(run.re, at, at + string.length);
      return STRINGS_AT_LIMIT;
    }
    std::memcpy(run.work_buffer + pass.built, run.pattern_space + pass.consumed, static_cast<std::size_t>(gap));
    std::memcpy(run.work_buffer + pass.built + gap, expansion, static_cast<std::size_t>(length));
    pass.built += gap + length;
    pass.consumed = at + string.length;
    if (work_bound_passed(run, gap + length)) return STRINGS_DONE;
  }
}

// The runs after the current match, replaced in one pass as
// replace_later_strings replaces strings; same results.
int replace_later_runs(run_record& run, const run_plan& plan, one_pass& pass, const unsigned char* t, int from) {
  if (!plan.searchable) return STRINGS_NOT_PLAIN;
  const unsigned char* constant = reinterpret_cast<const unsigned char*>(run.plan.expansions.data()) + plan.expansion;
  int start = 0;
  int end = 0;
  while (run.pattern_space[from] != 0 &&
         (plan.squeezes ? find_changed_run(run, plan, from, start, end) : find_run(run, plan, from, start, end))) {
    if (!plan.constant) set_plain_match(run.re, start, end);
    const int length = plan.constant ? plan.expansion_length : expansion_length(run, t);
    const int gap = start - pass.consumed;
    if (pass.built + gap + length + (run.pattern_end - end) >= SPACE_MAX) {
      set_plain_match(run.re, start, end);
      return STRINGS_AT_LIMIT;
    }
    from = end;
    if (plan.constant && length == end - start &&
        std::memcmp(run.pattern_space + start, constant, static_cast<std::size_t>(length)) == 0)
      continue;
    std::memcpy(run.work_buffer + pass.built, run.pattern_space + pass.consumed, static_cast<std::size_t>(gap));
    if (plan.constant) {
      std::memcpy(run.work_buffer + pass.built + gap, constant, static_cast<std::size_t>(length));
      pass.built += gap + length;
    } else {
      pass.built = write_expansion(run, t, pass.built + gap);
    }
    pass.consumed = end;
    if (work_bound_passed(run, gap + length)) return STRINGS_DONE;
  }
  return STRINGS_DONE;
}

// The runs from `from` on, which no run crosses, replaced in place when the
// plan packs them and the processor can: 1 when there was one, 0 when not;
// -1, with nothing done, when they are to be replaced the other ways.
constexpr int NOT_PACKED = -1;

int pack_runs(run_record& run, const run_plan& plan, int from) {
  if (!plan.packs || run.pattern_end >= SPACE_MAX) return NOT_PACKED;
  run_packing packing;
  unsigned char* text = run.pattern_space + from;
  run.pattern_end = from + pack_runs_into(run, plan, text, run.pattern_end - from, text, packing);
  run.pattern_space[run.pattern_end] = 0;
  ++run.counters.runs_packed;
  work_bound_passed(run, run.pattern_end - from);
  return packing.found ? 1 : 0;
}

// A plain string replaced by an expansion of its own length: every match is
// overwritten where it stands, and the text around it does not move. In a
// full pattern space each replacement writes the last character, which
// says "line too long", as rebuilding does.
void overwrite_strings(run_record& run, const string_plan& plan) {
  ++run.counters.plain_string_substitutions;
  const unsigned char* expansion = expansion_of(run, plan);
  const int length = plan.string.length;
  const int says = run.pattern_end >= SPACE_MAX ? 1 : 0;
  for (;;) {
    run.cycle.too_long_pending += says;
    std::memcpy(run.pattern_space + run.re.match_start, expansion, static_cast<std::size_t>(length));
    const int from = run.re.match_end;
    const int found = from + find_string(run.pattern_space + from, run.pattern_end - from, plan.string);
    if (found == run.pattern_end) return;
    set_plain_match(run.re, found, found + length);
  }
}

// One replacement that may reach the limit, leaving the text, the match
// record and the messages as build_substitution does, without building
// the whole line anew: the rest of the line moves once, and what passes
// the limit is cut off. False, with nothing done, when the expansion alone
// would not fit work_buffer.
bool replace_at_limit(run_record& run, int template_offset) {
  const unsigned char* t = run.script.text_pool + template_offset;
  const int start = run.re.match_start;
  const int end = run.re.match_end;
  const int length = expansion_length(run, t);
  if (length > SPACE_MAX - start) return false;
  const int rest = run.pattern_end - end;
  const int new_end = start + length + rest;
  // The build writes a character at the limit, or past it, only when it
  // writes any beyond the match's start.
  if (new_end >= SPACE_MAX && new_end > start) ++run.cycle.too_long_pending;
  // Beyond the limit the rest of the line is cut, which fails the run.
  if (new_end > SPACE_MAX) mark_run_failed(run);
  const int kept = new_end < SPACE_MAX ? rest : SPACE_MAX - start - length;
  if (work_bound_passed(run, start + length + kept)) return true;
  write_expansion(run, t, 0);
  std::memmove(run.pattern_space + start + length, run.pattern_space + end, static_cast<std::size_t>(kept));
  std::memcpy(run.pattern_space + start, run.work_buffer, static_cast<std::size_t>(length));
  run.pattern_end = start + length + kept;
  run.pattern_space[run.pattern_end] = 0;
  run.re.match_end = start + length;
  run.re.match_start = run.re.match_end - (end - start);
  return true;
}

// The rest of a global `s` by rebuilding after each match, from the
// current match on: false, with the text as it was before the command,
// when a later search gave up. With the fast paths a replacement moves only
// the rest of the line.
bool rebuild_all(run_record& run, const script_command& command, int old_end) {
  const bool fast = run.plan.edits_in_place;
  for (bool first = true; first || search(run, command, SEARCH_CONTINUE); first = false) {
    if (!fast || !replace_at_limit(run, command.replacement)) build_substitution(run, command.replacement);
    if (run.stop != RUN_GOING || run.pattern_space[run.re.match_end] == 0) return true;
  }
  if (!run.re.search_gave_up) return true;
  std::memcpy(run.pattern_space, run.text_before, static_cast<std::size_t>(old_end) + 1);
  run.pattern_end = old_end;
  return false;
}

// Replaces the current match and every later one; false, with the text as
// it was, when a later search gave up. Without the fast paths every match
// is replaced by rebuilding.
bool substitute_all(run_record& run, const script_command& command, const string_plan& plan, const run_plan& runs) {
  if (!run.plan.edits_in_place) {
    std::memcpy(run.text_before, run.pattern_space, static_cast<std::size_t>(run.pattern_end) + 1);
    return rebuild_all(run, command, run.pattern_end);
  }
  if (plan.plain && plan.expansion_length == plan.string.length) {
    overwrite_strings(run, plan);
    return true;
  }
  if (pack_runs(run, runs, run.re.match_start) != NOT_PACKED) return true;
  const unsigned char* t = run.script.text_pool + command.replacement;
  one_pass pass;
  // A squeeze leaves most runs as they are: the current match too is left
  // to the scan, which copies nothing until a run changes. It never makes
  // the text longer, so below the limit no replacement reaches it; a full
  // pattern space says "line too long" even at a run left as it is, and
  // takes the way below.
  bool rebuilding = false;
  if (runs.squeezes && run.pattern_end < SPACE_MAX) {
    const int strings = replace_later_runs(run, runs, pass, t, run.re.match_start);
    if (strings == STRINGS_DONE) {
      finish_pass(run, pass);
      return true;
    }
    rebuilding = true;
  } else {
    rebuilding = !add_replacement(run, pass, t);
  }
  if (!rebuilding) {
    int strings = replace_later_strings(run, plan, pass);
    if (strings == STRINGS_NOT_PLAIN) strings = replace_later_runs(run, runs, pass, t, pass.consumed);
    if (strings == STRINGS_DONE) {
      finish_pass(run, pass);
      return true;
    }
    rebuilding = strings == STRINGS_AT_LIMIT;
  }
  // Until finish_pass the text in run.pattern_space is the old one.
  while (!rebuilding) {
    if (run.stop != RUN_GOING) return true;
    if (run.pattern_space[run.re.match_end] == 0) {
      finish_pass(run, pass);
      return true;
    }
    if (!search(run, command, SEARCH_CONTINUE)) {
      if (run.re.search_gave_up) return false;
      finish_pass(run, pass);
      return true;
    }
    rebuilding = !add_replacement(run, pass, t);
  }
  const int old_end = run.pattern_end;
  std::memcpy(run.text_before, run.pattern_space, static_cast<std::size_t>(old_end) + 1);
  shift_match(run.re, finish_pass(run, pass));
  return rebuild_all(run, command, old_end);
}

// One replacement: the expansion is built apart in run.work_buffer, the rest of
// the line moves once (not at all when the lengths agree) and the expansion
// is copied into the gap, instead of the whole line being built anew and
// copied back. False, with nothing done, when the new text would reach the
// limit, whose rules build_substitution applies.
bool replace_in_place(run_record& run, int template_offset) {
  const unsigned char* t = run.script.text_pool + template_offset;
  const int length = expansion_length(run, t);
  const int matched = run.re.match_end - run.re.match_start;
  const int new_end = run.pattern_end - matched + length;
  if (new_end >= SPACE_MAX) return false;
  write_expansion(run, t, 0);
  if (length != matched)
    std::memmove(run.pattern_space + run.re.match_start + length, run.pattern_space + run.re.match_end,
                 static_cast<std::size_t>(run.pattern_end - run.re.match_end) + 1);
  std::memcpy(run.pattern_space + run.re.match_start, run.work_buffer, static_cast<std::size_t>(length));
  run.pattern_end = new_end;
  // As build_substitution leaves the record for a continued search.
  run.re.match_end = run.re.match_start + length;
  run.re.match_start = run.re.match_end - matched;
  work_bound_passed(run, new_end);
  return true;
}

// One replacement of a plain string by its expansion worked out before,
// when the new text stays below the limit: no template is read.
bool replace_string_once(run_record& run, const string_plan& plan) {
  if (!plan.plain) return false;
  const unsigned char* expansion = expansion_of(run, plan);
  const int length = plan.expansion_length;
  const int matched = run.re.match_end - run.re.match_start;
  const int new_end = run.pattern_end - matched + length;
  if (new_end >= SPACE_MAX) return false;
  if (length != matched)
    std::memmove(run.pattern_space + run.re.match_start + length, run.pattern_space + run.re.match_end,
                 static_cast<std::size_t>(run.pattern_end - run.re.match_end) + 1);
  for (int i = 0; i < length; ++i) run.pattern_space[run.re.match_start + i] = expansion[i];
  run.pattern_end = new_end;
  run.re.match_end = run.re.match_start + length;
  run.re.match_start = run.re.match_end - matched;
  ++run.counters.plain_string_substitutions;
  work_bound_passed(run, new_end);
  return true;
}

// The next match of the command's pattern: the first one, or the one after
// the current match. A plain string is looked for directly and fills the
// match record as the matcher would (no groups); else the matcher searches.
bool next_match(run_record& run, const script_command& command, const string_plan& plan, const run_plan& runs,
                int count) {
  const int mode = count == 0 ? SEARCH_FROM_START : SEARCH_CONTINUE;
  if (runs.searchable) {
    ++run.counters.run_substitutions;
    int start = 0;
    int end = 0;
    if (!find_run(run, runs, count == 0 ? 0 : run.re.match_end, start, end)) return false;
    set_plain_match(run.re, start, end);
    return true;
  }
  if (!plan.searchable) return search(run, command, mode) != 0;
  const int from = count == 0 ? 0 : run.re.match_end;
  const int found = from + find_string(run.pattern_space + from, run.pattern_end - from, plan.string);
  if (found == run.pattern_end) return false;
  set_plain_match(run.re, found, found + plan.string.length);
  return true;
}

int substitute_matches(run_record& run, int index) {
  const script_command& command = run.script.command_table[index];
  // Without the fast paths the plan is an empty one: every match through
  // the matcher, every replacement built anew.
  const string_plan& plan = run.plan.strings[index];
  const run_plan& runs = run.plan.runs[index];
  // Runs that are all replaced, each by a byte or none, need not be found
  // first: one pass over the line replaces them, or finds none.
  if (command.occurrence <= 1 && runs.packs) {
    const int packed = pack_runs(run, runs, 0);
    if (packed != NOT_PACKED) {
      ++run.counters.run_substitutions;
      return packed;
    }
  }
  int count = 0;
  while (next_match(run, command, plan, runs, count)) {
    if (run.stop != RUN_GOING) return 0;
    ++count;
    if (command.occurrence != 0 && command.occurrence != count) continue;
    if ((command.flags & FLAG_GLOBAL) != 0) return substitute_all(run, command, plan, runs) ? 1 : 0;
    if (!run.plan.edits_in_place) {
      build_substitution(run, command.replacement);
    } else if (!replace_string_once(run, plan) && !replace_in_place(run, command.replacement)) {
      build_substitution(run, command.replacement);
    }
    return 1;
  }
  return 0;
}

}  // namespace

int substitute(run_record& run, int index) {
  const int replaced = substitute_matches(run, index);
  if (run.cycle.too_long_pending > 0) tell_too_long(run);
  return replaced;
}
