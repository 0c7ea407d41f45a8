// The end of compiling: the checks that need the whole script, the analysis
// of every pattern, and the plan of the fast paths.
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

#include "base/processor.h"
#include "compiler/compiler.h"

namespace {

// What a command without an address does to the lines, for passing them.
enum unaddressed_action {
  ACTS_ON_EVERY_LINE,    // any line may change or be written
  ACTS_WHERE_IT_MATCHES, // only lines that hold its pattern's literal (s)
  TRANSLATES_EVERY_LINE, // every line goes through its table (y)
  UNKNOWN_ACTION,        // a code this list does not know: no fast path
};

// ORDER CODE: every command code, so that a new one takes no fast path
// until it is placed here.
unaddressed_action action_of(uint8_t code) {
  switch (code) {
    case CODE_SUBSTITUTE: return ACTS_WHERE_IT_MATCHES;
    case CODE_TRANSLATE: return TRANSLATES_EVERY_LINE;
    case CODE_LINE_NUMBER:
    case CODE_APPEND:
    case CODE_BRANCH:
    case CODE_CHANGE:
    case CODE_DELETE:
    case CODE_DELETE_FIRST:
    case CODE_GET:
    case CODE_GET_APPEND:
    case CODE_HOLD:
    case CODE_HOLD_APPEND:
    case CODE_INSERT:
    case CODE_LIST:
    case CODE_NEXT:
    case CODE_NEXT_APPEND:
    case CODE_PRINT:
    case CODE_PRINT_FIRST:
    case CODE_QUIT:
    case CODE_READ:
    case CODE_TEST:
    case CODE_TEST_NOT:
    case CODE_WRITE:
    case CODE_WRITE_FIRST:
    case CODE_EXCHANGE:
    case CODE_HEX_LIST:
      return ACTS_ON_EVERY_LINE;
    default:
      return UNKNOWN_ACTION;
  }
}

// ORDER CODE: the commands that read whether the last `s` replaced
// anything (a passed line runs no `s`, so it leaves the flag as it was).
bool reads_substituted(uint8_t code) { return code == CODE_TEST || code == CODE_TEST_NOT; }

// The address forms, for passing lines: how an address can select a line.
enum address_kind { SELECTS_BY_NUMBER, SELECTS_BY_PATTERN, UNKNOWN_ADDRESS };

address_kind kind_of(const program& script, int address) {
  switch (script.text_pool[address]) {
    case RE_LINE:
    case RE_LAST:
      return SELECTS_BY_NUMBER;
    case 0:  // the anchored byte of a pattern
    case 1:
      return SELECTS_BY_PATTERN;
    default:
      return UNKNOWN_ADDRESS;
  }
}

// The literals that bound the lines passed over: a line without any of
// them is one no command can act on. One string that all of them contain
// bounds them too, with one search instead of one each (199 patterns
// /wordN/ share "word"); else each is searched for, if they are few.
// The rarest byte of a literal but the one at its `rarest` index.
int second_rarest(const pattern_literal& literal) {
  int second = literal.rarest == 0 ? 1 : 0;
  for (int i = 0; i < literal.length; ++i)
    if (i != literal.rarest && byte_rarity(literal.bytes[i]) > byte_rarity(literal.bytes[second])) second = i;
  return second;
}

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

// The plain string and expansion of an `s` command.
void plan_strings(program& script, const script_command& command, string_plan& plan) {
  plan = string_plan{};
  pattern_literal& string = plan.string;
  if (!plain_string(script.text_pool, info_of(script, command.argument), string)) return;
  plan.searchable = true;
  std::string expansion;
  for (template_walk w(script.text_pool + command.replacement); w.next();) {
    const unsigned char* piece = &w.byte;
    std::size_t piece_length = 1;
    if (w.reference >= 0) {
      // A plain string has no groups: only the whole match can be named.
      if (w.reference != 0) return;
      piece = string.bytes;
      piece_length = static_cast<std::size_t>(string.length);
    }
    if (expansion.size() + piece_length >= static_cast<std::size_t>(SPACE_MAX)) return;
    expansion.append(reinterpret_cast<const char*>(piece), piece_length);
  }
  plan.expansion = static_cast<int>(script.plan.expansions.size());
  plan.expansion_length = static_cast<int>(expansion.size());
  script.plan.expansions += expansion;
  plan.plain = true;
}

// The run of an `s` command's pattern: elements all alike, each one
// character or one set, the last of them repeated and the others not, and
// no anchor. Such a pattern matches where the first run of `least` members
// or more begins, all of that run, since the repeat takes all it can.
void plan_runs(program& script, const script_command& command, run_plan& plan) {
  plan = run_plan{};
  const unsigned char* pool = script.text_pool;
  const int at = command.argument;
  if (pool[at] != 0) return;
  const unsigned char first = pool[at + 1];
  if (first != RE_CHAR && first != RE_SET) return;
  const int size = first == RE_CHAR ? 2 : 1 + SET_BYTES;
  int element = at + 1;
  int least = 0;
  while (pool[element] == first && std::memcmp(pool + element + 1, pool + at + 2, static_cast<std::size_t>(size - 1)) == 0) {
    ++least;
    element += size;
  }
  if (least == 0 || pool[element] != (first | RE_REPEAT) ||
      std::memcmp(pool + element + 1, pool + at + 2, static_cast<std::size_t>(size - 1)) != 0 ||
      pool[element + size] != RE_END)
    return;
  unsigned char members[TRANSLATION_TABLE_SIZE] = {};
  if (first == RE_CHAR) {
    members[pool[at + 2]] = 1;
  } else {
    for (int v = 1; v < TRANSLATION_TABLE_SIZE; ++v) members[v] = (pool[at + 2 + (v >> 3)] >> (v & 7)) & 1;
  }
  plan.single = first == RE_CHAR;
  plan.byte = pool[at + 2];
  plan.least = least;
  // NUL is never a member: it ends the text for the scans.
  for (int v = 1; v < TRANSLATION_TABLE_SIZE && plan.ranges >= 0; ++v) {
    if (members[v] == 0 || (members[v - 1] != 0 && v > 1)) continue;
    if (plan.ranges == RUN_RANGES_MAX) {
      plan.ranges = -1;
      break;
    }
    int to = v;
    while (to + 1 < TRANSLATION_TABLE_SIZE && members[to + 1] != 0) ++to;
    plan.low[plan.ranges] = static_cast<unsigned char>(v);
    plan.high[plan.ranges] = static_cast<unsigned char>(to);
    ++plan.ranges;
  }
  if (plan.ranges < 0) plan.ranges = 0;
  for (int v = 0; v < TRANSLATION_TABLE_SIZE; ++v) {
    if (members[v] == 0) continue;
    unsigned char* row = v < 128 ? plan.nibble_low : plan.nibble_high;
    row[v & 15] = static_cast<unsigned char>(row[v & 15] | 1u << ((v >> 4) & 7));
  }
  plan.members = static_cast<int>(script.plan.run_tables.size());
  script.plan.run_tables.append(reinterpret_cast<const char*>(members), sizeof members);
  plan.searchable = true;
  std::string expansion;
  for (template_walk w(pool + command.replacement); w.next();) {
    if (w.reference >= 0) return;
    if (expansion.size() + 1 >= static_cast<std::size_t>(SPACE_MAX)) return;
    expansion += static_cast<char>(w.byte);
  }
  plan.constant = true;
  plan.squeezes = plan.single && least <= RUN_SQUEEZE_MAX && expansion == std::string(static_cast<std::size_t>(least), static_cast<char>(plan.byte));
  // Runs are packed 32 bytes a step or not at all: where those scans do
  // not run, such an `s` takes the runs one at a time.
  plan.packs = !plan.squeezes && least == 1 && expansion.size() <= 1 && (command.flags & FLAG_GLOBAL) != 0 &&
               avx2_scans();
  plan.expansion = static_cast<int>(script.plan.expansions.size());
  plan.expansion_length = static_cast<int>(expansion.size());
  script.plan.expansions += expansion;
}

// Analyses the pattern at `pattern` once.
void analyse_once(program& script, int pattern) {
  if (pattern == REF_NONE || kind_of(script, pattern) != SELECTS_BY_PATTERN) return;
  if (script.pattern_index[pattern] != REF_NONE) return;
  script.pattern_index[pattern] = static_cast<int16_t>(script.pattern_infos.size());
  script.pattern_infos.emplace_back();
  analyse_pattern(script.text_pool, pattern, script.pattern_infos.back());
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

// What a command reaches besides the line in the pattern space.
enum class reach { its_line, its_number, other_lines };

// ORDER CODE: the commands whose effect on a line is decided by that line,
// its number and the flag of the last `s` (which a piece of the input
// settles at its border); of them, `=` alone reads the number (messages
// aside). The hold space, and the reads of `n` and `N`, carry lines into
// each other: a script with them runs in one piece, and so does one with a
// command not named here.
reach reach_of(uint8_t code) {
  switch (code) {
    case CODE_LINE_NUMBER:
      return reach::its_number;
    case CODE_APPEND:
    case CODE_BRANCH:
    case CODE_CHANGE:
    case CODE_DELETE:
    case CODE_DELETE_FIRST:
    case CODE_INSERT:
    case CODE_LIST:
    case CODE_PRINT:
    case CODE_PRINT_FIRST:
    case CODE_QUIT:
    case CODE_READ:
    case CODE_SUBSTITUTE:
    case CODE_TEST:
    case CODE_TEST_NOT:
    case CODE_WRITE:
    case CODE_WRITE_FIRST:
    case CODE_TRANSLATE:
    case CODE_HEX_LIST:
      return reach::its_line;
    default:
      return reach::other_lines;
  }
}

// Whether pieces of one input can be edited at once. The bits of ranges
// are settled at the borders as the flag of the last `s` is: a piece
// assumes them, and is edited again when the pieces before it left them
// otherwise. An `r` beside files the script writes runs in one piece,
// since it may read what they hold so far.
bool plan_parallel(const program& script) {
  bool reads = false;
  for (int i = 0; i < script.command_count; ++i) {
    const script_command& command = script.command_table[i];
    if (reach_of(command.code) == reach::other_lines) return false;
    if (command.address1 != REF_NONE && kind_of(script, command.address1) == UNKNOWN_ADDRESS) return false;
    if (command.address2 != REF_NONE && kind_of(script, command.address2) == UNKNOWN_ADDRESS) return false;
    reads = reads || command.code == CODE_READ;
  }
  return !(reads && script.output_file_count > OUTPUT_FILE_PRESETS);
}

// Whether no command and no address of the script reads line numbers (`$`
// is the last line, whatever its number).
bool plan_numbers_unused(const program& script) {
  for (int i = 0; i < script.command_count; ++i) {
    const script_command& command = script.command_table[i];
    if (reach_of(command.code) != reach::its_line) return false;
    for (const int address : {command.address1, command.address2}) {
      if (address == REF_NONE) continue;
      const address_kind kind = kind_of(script, address);
      if (kind == UNKNOWN_ADDRESS || (kind == SELECTS_BY_NUMBER && script.text_pool[address] != RE_LAST)) return false;
    }
  }
  return true;
}

}  // namespace

void plan_fast_paths(program& script) {
  fast_path_plan& plan = script.plan;
  bool known = true;
  const auto commands = static_cast<std::size_t>(script.command_count);
  plan.translations.assign(commands, translation_plan{});
  plan.strings.assign(commands, string_plan{});
  plan.runs.assign(commands, run_plan{});
  plan.edits_in_place = true;
  for (int i = 0; i < script.command_count; ++i) {
    const script_command& command = script.command_table[i];
    known = known && action_of(command.code) != UNKNOWN_ACTION;
    if (command.code == CODE_TRANSLATE) plan.translations[i] = translation_plan_of(script.text_pool + command.argument);
    if (command.code == CODE_SUBSTITUTE) plan_strings(script, command, plan.strings[i]);
    if (command.code == CODE_SUBSTITUTE) plan_runs(script, command, plan.runs[i]);
  }
  // A script with a command this file does not know takes no fast path.
  if (!known) {
    for (int i = 0; i < script.command_count; ++i) {
      plan.translations[i] = translation_plan{};
      plan.strings[i] = string_plan{};
      plan.runs[i] = run_plan{};
    }
    plan.pass = pass_plan{};
    plan.select = select_plan{};
    return;
  }
  // The mode of the lines (plan.h), in this order, each step refining or
  // replacing the one before: passing by literals; the one global `s`
  // whose runs pack every line, which passes every line and replaces that;
  // among scripts that pass by one literal, those that print its holders;
  // where nothing passes, those that print the holders of start probes;
  // and a select of `p` commands, alone or after a pass by the literal
  // they share, where no holders are printed.
  plan.pass.mode = plan_passing(script, plan.pass) ? LINES_PASS : LINES_CYCLE;
  if (packs_every_line(script)) {
    plan.pass = pass_plan{};
    plan.pass.mode = LINES_PACK;
  }
  if (plan.pass.mode == LINES_PASS) prints_holders(script, plan.pass);
  if (plan.pass.mode == LINES_CYCLE) prints_probed_holders(script, plan.pass);
  // Where too many literals bound the lines for passing them, a select
  // of many literals still scans each line once; where they share one that
  // bounds them, the lines that hold it are the select's.
  const bool prints = plan.pass.mode == LINES_PRINT_HOLDERS || plan.pass.mode == LINES_CONFIRM_HOLDERS ||
                      plan.pass.mode == LINES_PROBE_HOLDERS;
  if (!prints && plan_selection(script, plan.select))
    plan.pass.mode = plan.pass.pass_literals > 0 ? LINES_PASS_THEN_SELECT : LINES_SELECT;
  plan.parallel = plan_parallel(script);
  plan.numbers_unused = plan.parallel && plan_numbers_unused(script);
}

bool finish_compiling(compile_state& c) {
  if (failed(c)) return false;
  if (c.brace_depth != 0) {
    script_error_here(c, "too many {'s");
    place_error_at_command(c, c.brace_stack[c.brace_depth - 1]);
    return false;
  }
  program& script = c.out;
  script.label_table[0].target = c.next_command;
  if (!resolve_labels(c)) return false;
  script.command_count = c.next_command;
  script.label_count = c.next_label;

  // Every pattern is analysed now, once: the runs only read what is found.
  // Only offsets inside the pool in use begin patterns.
  for (int at = 0; at < c.text_pool_next && at < TEXT_POOL_SIZE; ++at) script.pattern_index[at] = REF_NONE;
  script.pattern_infos.clear();
  script.pattern_infos.reserve(static_cast<std::size_t>(3 * script.command_count));
  for (int i = 0; i < script.command_count; ++i) {
    const script_command& command = script.command_table[i];
    analyse_once(script, command.address1);
    analyse_once(script, command.address2);
    if (command.code == CODE_SUBSTITUTE) analyse_once(script, command.argument);
  }
  plan_fast_paths(script);
  return true;
}
