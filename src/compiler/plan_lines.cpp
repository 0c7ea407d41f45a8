// The mode of the lines (plan.h): which lines a run may pass over without
// their cycle, and how it finds the others.
//
// Passing over lines. A line on which no command can do anything comes out
// of its cycle as it went in: printed as it stands, or not at all with the
// print off; and a line that reaches a `d` with nothing done to it before
// is not printed at all. Such lines may be passed over, or dropped, in
// bulk. The plan follows the walk through the script of a line that lacks
// a set of literals and that no line number selects. An address cannot
// select such a line when it is another line's number, the last line
// (never passed over), a pattern whose literal the line lacks, or a range
// whose first address is one of these, while the range is closed (the run
// passes no line while one is open); negated, it selects the line for sure.
// A selected branch (a block's `{` is a negated branch) moves the walk
// forward, never back, so the walk ends; a selected `d` drops the line. An
// `s` without an address acts only on a line holding its pattern's literal,
// as long as no command reads whether it replaced anything. A `y` without
// an address acts on every line the same way: the passed lines go through
// its table. Every other command that selects the line acts on it, and
// rules passing out.
#include <algorithm>
#include <cstring>

#include "compiler/plan_lines.h"

namespace {

// The literals that bound the lines passed over: a line without any of
// them is one no command can act on. One string that all of them contain
// bounds them too, with one search instead of one each (199 patterns
// /wordN/ share "word"); else each is searched for, if they are few.
bool choose_pass_literals(pass_plan& pass, const pattern_literal* literals, int count) {
  pass.pass_literals = 0;
  if (count == 0) return true;
  // A string with classes is searched as it is; what several share is
  // found among plain strings only.
  bool classes = false;
  for (int i = 0; i < count; ++i) classes = classes || literals[i].classes;
  if (classes) {
    if (count > LINE_PASS_PATTERNS_MAX) return false;
    for (int i = 0; i < count; ++i) pass.pass_literal[pass.pass_literals++] = literals[i];
    return true;
  }
  const pattern_literal shared_part = common_literal(literals, count);
  if (count == 1 || shared_part.length >= 2 || count > LINE_PASS_PATTERNS_MAX) {
    if (shared_part.length == 0) return false;
    pass.pass_literal[pass.pass_literals++] = shared_part;
    return true;
  }
  for (int i = 0; i < count; ++i) pass.pass_literal[pass.pass_literals++] = literals[i];
  return true;
}

// The literals, and the second byte each is searched by.
bool choose_pass_search(pass_plan& pass, const pattern_literal* literals, int count) {
  if (!choose_pass_literals(pass, literals, count)) return false;
  for (int i = 0; i < pass.pass_literals; ++i) pass.pass_second[i] = second_rarest(pass.pass_literal[i]);
  return true;
}

// The literal of an `s` without an address: a line without it comes out as
// it went in. For a squeeze of runs (plan.h) that is `least` + 1 of its
// character, since a shorter run is left as it stands, unless the command
// prints or writes the line it matched.
pattern_literal acting_literal(const program& script, int index) {
  const script_command& command = script.command_table[index];
  const run_plan& runs = script.plan.runs[index];
  if (!runs.squeezes || (command.flags & FLAG_PRINT_MODE) != 0 || command.output != REF_NONE ||
      runs.least + 1 > PATTERN_LITERAL_MAX)
    return required_literal(info_of(script, command.argument));
  pattern_literal literal;
  literal.length = runs.least + 1;
  for (int i = 0; i < literal.length; ++i) literal.bytes[i] = literal.high[i] = runs.byte;
  return literal;
}

// What a command does to a line that lacks every literal gathered so far,
// for passing such lines: nothing, or it moves the walk, or it ends the
// cycle, or it rules passing out.
enum passed_step { STEP_NEXT, STEP_JUMP, STEP_DROP, STEP_REFUSE };

// Whether the command's address selects a line that lacks the literal of
// its pattern and no line number selects: a pattern address, or a range
// that is closed (the run passes no line while one is open), selects such
// a line only when negated. False in `known` when the address cannot be
// told; the literal, if any, goes into `literal`.
bool selects_passed_line(const program& script, const script_command& command, pattern_literal& literal, bool& known,
                         bool& range) {
  known = true;
  range = command.address2 != REF_NONE;
  const bool negated = (command.flags & FLAG_NEGATED) != 0;
  if (command.address1 == REF_NONE) return !negated;
  const address_kind kind = kind_of(script, command.address1);
  if (kind == UNKNOWN_ADDRESS) known = false;
  if (kind == SELECTS_BY_PATTERN) {
    // The string every match holds, with classes when that is far rarer
    // than the plain one ([Ee][Rr][Rr][Oo][Rr] has no plain one at all).
    literal = required_class_string(info_of(script, command.address1));
    if (literal.length == 0) known = false;
  }
  return negated;
}

// One step of the walk over the script for a passed line: a command that
// is selected and branches moves the walk forward (a branch back could
// loop, and is refused), `d`, and `D` on a line read as it stands, drop the
// line; any other selected command is left to the rules for commands
// without an address (plan_passing).
passed_step step_of(const script_command& command, int index, bool translated) {
  if (command.code == CODE_BRANCH) return command.argument > index ? STEP_JUMP : STEP_REFUSE;
  if (command.code == CODE_DELETE || (command.code == CODE_DELETE_FIRST && !translated)) return STEP_DROP;
  return STEP_REFUSE;
}

// Whether lines may be passed over, and by which literals: the walk a line
// that lacks them takes through the script, following branches forward,
// must end at the end of the script (the line is printed as it stands) or
// at a `d` (the line is dropped).
bool plan_passing(const program& script, pass_plan& pass) {
  const int count_of_commands = script.command_count;
  bool tests = false;
  for (int i = 0; i < count_of_commands; ++i) tests = tests || reads_substituted(script.command_table[i].code);
  pass = pass_plan{};
  pattern_literal literals[COMMAND_TABLE_SIZE];
  int count = 0;
  // A pattern after a `y` looks at the translated line, not at the line
  // the literals are searched in.
  bool translated = false;
  for (int i = 0; i < count_of_commands;) {
    const script_command& command = script.command_table[i];
    pattern_literal literal;
    bool known = true;
    bool range = false;
    const bool selected = selects_passed_line(script, command, literal, known, range);
    if (!known || (literal.length > 0 && translated)) return false;
    if (literal.length > 0) literals[count++] = literal;
    pass.watches_ranges = pass.watches_ranges || range;
    if (!selected) {
      ++i;
      continue;
    }
    if (command.address1 == REF_NONE && command.code != CODE_BRANCH && command.code != CODE_DELETE) {
      const unaddressed_action action = action_of(command.code);
      if (action == TRANSLATES_EVERY_LINE) {
        const unsigned char* table = script.text_pool + command.argument;
        for (int v = 0; v < TRANSLATION_TABLE_SIZE; ++v) pass.pass_table[v] = table[pass.pass_table[v]];
        translated = true;
        ++i;
        continue;
      }
      if (action != ACTS_WHERE_IT_MATCHES || tests || translated) return false;
      literals[count] = acting_literal(script, i);
      if (literals[count].length == 0) return false;
      ++count;
      ++i;
      continue;
    }
    const passed_step step = step_of(command, i, translated);
    if (step == STEP_REFUSE) return false;
    if (step == STEP_DROP) {
      pass.drops = true;
      break;
    }
    i = command.argument;
  }
  pass.pass_table[static_cast<unsigned char>('\n')] = '\n';
  pass.pass_translation = translation_plan_of(pass.pass_table);
  return choose_pass_search(pass, literals, count);
}

// Whether the script is one `s` whose runs every line may have packed as it
// passes (pass_plan): without an address, replacing every run, printing
// nothing but the line at the end of its cycle, and with no newline among
// the members, so that the runs of the lines passed together are theirs.
bool packs_every_line(const program& script) {
  if (script.command_count != 1 || script.no_autoprint) return false;
  const script_command& command = script.command_table[0];
  const run_plan& runs = script.plan.runs[0];
  return command.code == CODE_SUBSTITUTE && command.address1 == REF_NONE && runs.packs &&
         command.occurrence <= 1 && (command.flags & FLAG_PRINT_MODE) == 0 && command.output == REF_NONE &&
         script.plan.run_tables[static_cast<std::size_t>(runs.members) + '\n'] == 0;
}

// Whether the script is one global `s` of a plain string that every line,
// or every line without the plain string of a negated address, may have
// replaced as it passes (plan.h, LINES_REPLACE_STRINGS); then its strings.
bool replaces_strings(const program& script, pass_plan& pass) {
  if (script.command_count != 1 || script.no_autoprint) return false;
  const script_command& command = script.command_table[0];
  if (command.code != CODE_SUBSTITUTE || (command.flags & FLAG_GLOBAL) == 0 || command.occurrence > 1 ||
      (command.flags & FLAG_PRINT_MODE) != 0 || command.output != REF_NONE || command.address2 != REF_NONE)
    return false;
  const string_plan& strings = script.plan.strings[0];
  const pattern_literal& string = strings.string;
  const auto holds_newline = [](const pattern_literal& literal) {
    return std::memchr(literal.bytes, '\n', static_cast<std::size_t>(literal.length)) != nullptr;
  };
  if (!strings.plain || string.length == 0 || strings.expansion_length > string.length || holds_newline(string))
    return false;
  pattern_literal kept;
  if (command.address1 != REF_NONE) {
    if ((command.flags & FLAG_NEGATED) == 0 || kind_of(script, command.address1) != SELECTS_BY_PATTERN ||
        !plain_string(script.text_pool, info_of(script, command.address1), kept) || kept.length == 0 ||
        holds_newline(kept))
      return false;
  }
  pass = pass_plan{};
  pass.mode = LINES_REPLACE_STRINGS;
  pass.pass_literal[pass.pass_literals++] = string;
  if (kept.length > 0) pass.pass_literal[pass.pass_literals++] = kept;
  for (int i = 0; i < pass.pass_literals; ++i) pass.pass_second[i] = second_rarest(pass.pass_literal[i]);
  return true;
}

// Whether the script is one command that prints the lines its one pattern
// matches, as they stand and once: `/P/!d`, or `/P/p` with the print off.
bool prints_matching_lines(const program& script) {
  if (script.command_count != 1) return false;
  const script_command& command = script.command_table[0];
  if (command.address1 == REF_NONE || command.address2 != REF_NONE || kind_of(script, command.address1) != SELECTS_BY_PATTERN)
    return false;
  const bool negated = (command.flags & FLAG_NEGATED) != 0;
  return negated ? command.code == CODE_DELETE && !script.no_autoprint : command.code == CODE_PRINT && script.no_autoprint;
}

// Whether the script prints the lines that hold the one literal it passes
// by, and nothing else (prints_matching_lines). When its pattern is more
// than the literal alone (a plain string, or one of classes, each element
// a byte of it), a holder is printed only where the pattern matches it
// (confirms_holders); a line that lacks the literal cannot match.
bool prints_holders(const program& script, pass_plan& pass) {
  if (pass.pass_literals != 1 || !prints_matching_lines(script)) return false;
  const script_command& command = script.command_table[0];
  const pattern_info& info = info_of(script, command.address1);
  const pattern_literal& literal = pass.pass_literal[0];
  const bool whole_string = info.whole_literal && script.text_pool[command.address1] == 0 && !info.ends_at_eol &&
                            !literal.classes && literal.length == info.literal_length;
  const bool whole_classes = info.whole_class_string && literal.classes && literal.length == info.class_length;
  pass.mode = !whole_string && !whole_classes ? LINES_CONFIRM_HOLDERS : LINES_PRINT_HOLDERS;
  pass.holder_pattern = command.address1;
  // The walk starts where the holder's literal first stands: it must be
  // the one that leads every match.
  const bool leads = info.literal_leads && !literal.classes && literal.length == info.literal_length &&
                     std::memcmp(literal.bytes, info.literal, static_cast<std::size_t>(literal.length)) == 0;
  pass.confirm = pass.mode == LINES_CONFIRM_HOLDERS && info.infix_shape && leads ? CONFIRM_BY_INFIX_WALK : CONFIRM_BY_SEARCH;
  return true;
}

// Whether a text byte lies in the class of a start probe.
bool probe_takes(const pattern_info::start_probe& probe, unsigned char c) {
  const auto x = static_cast<unsigned char>(c | probe.fold[0]);
  for (int r = 0; r < probe.ranges; ++r)
    if (x >= probe.low[r][0] && x <= probe.high[r][0]) return true;
  return false;
}

// Whether the script prints the lines that its pattern matches, as
// prints_holders, where the pattern has no literal to pass lines by but
// start probes (`[aeiou][aeiou][aeiou]`): a line where they hold nowhere
// cannot match. A probe that takes a newline or a NUL could hold across
// the end of a line, in the block of input, and would find nearly every
// line; such a pattern is left to the cycle.
bool prints_probed_holders(const program& script, pass_plan& pass) {
  if (!prints_matching_lines(script)) return false;
  const int pattern = script.command_table[0].address1;
  const pattern_info& info = info_of(script, pattern);
  if (info.probes == 0) return false;
  for (int i = 0; i < info.probes; ++i)
    if (probe_takes(info.probe[i], '\n') || probe_takes(info.probe[i], 0)) return false;
  pass = pass_plan{};
  pass.mode = LINES_PROBE_HOLDERS;
  pass.holder_pattern = pattern;
  return true;
}

// Whether the script is `p` commands alone, each with one pattern
// address, not negated; then the table of their literals' first pairs.
bool plan_selection(const program& script, select_plan& select) {
  select = select_plan{};
  const int count = script.command_count;
  if (count == 0) return false;
  select.literals.resize(static_cast<std::size_t>(count));
  select.key_offset.assign(static_cast<std::size_t>(count), 0);
  // (pair, command) for each literal of two bytes or more, in script order.
  std::vector<std::pair<int, uint8_t>> begins;
  for (int i = 0; i < count; ++i) {
    const script_command& command = script.command_table[i];
    if (command.code != CODE_PRINT || command.address1 == REF_NONE || command.address2 != REF_NONE ||
        (command.flags & FLAG_NEGATED) != 0 || kind_of(script, command.address1) != SELECTS_BY_PATTERN)
      return false;
    pattern_literal& literal = select.literals[static_cast<std::size_t>(i)];
    literal = required_literal(info_of(script, command.address1));
    if (literal.length < 2) {
      select.always.push_back(static_cast<uint8_t>(i));
      continue;
    }
    // The pair it is looked up by: its rarest, so that few places of a
    // line lead to a compare (each place costs a compare for every
    // literal of its pair, whatever the others); of pairs as rare, the
    // one fewest literals have taken so far. Literals that share their
    // beginning ("word1" … "word199") are spread over their other pairs.
    int best = 0;
    int best_rarity = -1;
    int best_taken = 0;
    for (int at = 0; at + 1 < literal.length; ++at) {
      const int pair = literal.bytes[at] | literal.bytes[at + 1] << 8;
      const int rarity = byte_rarity(literal.bytes[at]) + byte_rarity(literal.bytes[at + 1]);
      const int taken = static_cast<int>(std::count_if(begins.begin(), begins.end(), [pair](const auto& b) { return b.first == pair; }));
      if (rarity > best_rarity || (rarity == best_rarity && taken < best_taken)) {
        best = at;
        best_rarity = rarity;
        best_taken = taken;
      }
    }
    select.key_offset[static_cast<std::size_t>(i)] = static_cast<uint8_t>(best);
    begins.emplace_back(literal.bytes[best] | literal.bytes[best + 1] << 8, static_cast<uint8_t>(i));
  }
  // Each pair's commands together, in script order.
  std::stable_sort(begins.begin(), begins.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  select.pairs.assign(BYTE_PAIRS / 64, 0);
  for (const auto& [pair, command] : begins) {
    select.pairs[static_cast<std::size_t>(pair) / 64] |= uint64_t{1} << (pair % 64);
    select.pair_commands.push_back(command);
  }
  select.pair_rank.assign(BYTE_PAIRS / 64, 0);
  for (std::size_t word = 1; word < select.pairs.size(); ++word)
    select.pair_rank[word] =
        static_cast<uint16_t>(select.pair_rank[word - 1] + std::popcount(select.pairs[word - 1]));
  for (std::size_t k = 0; k < begins.size(); ++k)
    if (k == 0 || begins[k].first != begins[k - 1].first) select.pair_start.push_back(static_cast<uint16_t>(k));
  select.pair_start.push_back(static_cast<uint16_t>(begins.size()));
  return true;
}

}  // namespace

void plan_lines(program& script) {
  fast_path_plan& plan = script.plan;
  // The mode of the lines (plan.h), in this order, each step refining or
  // replacing the one before: passing by literals; the one global `s`
  // whose runs pack every line, which passes every line and replaces that;
  // the one global `s` of a plain string, which does the same;
  // among scripts that pass by one literal, those that print its holders;
  // where nothing passes, those that print the holders of start probes;
  // and a select of `p` commands, alone or after a pass by the literal
  // they share, where no holders are printed.
  plan.pass.mode = plan_passing(script, plan.pass) ? LINES_PASS : LINES_CYCLE;
  if (packs_every_line(script)) {
    plan.pass = pass_plan{};
    plan.pass.mode = LINES_PACK;
  }
  replaces_strings(script, plan.pass);
  if (plan.pass.mode == LINES_PASS) prints_holders(script, plan.pass);
  if (plan.pass.mode == LINES_CYCLE) prints_probed_holders(script, plan.pass);
  // Where too many literals bound the lines for passing them, a select
  // of many literals still scans each line once; where they share one that
  // bounds them, the lines that hold it are the select's.
  const bool prints = plan.pass.mode == LINES_PRINT_HOLDERS || plan.pass.mode == LINES_CONFIRM_HOLDERS ||
                      plan.pass.mode == LINES_PROBE_HOLDERS;
  if (!prints && plan_selection(script, plan.select))
    plan.pass.mode = plan.pass.pass_literals > 0 ? LINES_PASS_THEN_SELECT : LINES_SELECT;
}
