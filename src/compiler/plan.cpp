// The end of compiling: the checks that need the whole script, the analysis
// of every pattern, and the plan of the fast paths: the plans of each `y`
// and `s`, the mode of the lines (plan_lines.cpp), and whether the input
// may be edited in pieces.
#include <algorithm>
#include <cstring>

#include "base/processor.h"
#include "compiler/compiler.h"
#include "compiler/plan_lines.h"

namespace {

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
  script.general_plan = fast_path_plan{};
  script.general_plan.translations.assign(commands, translation_plan{});
  script.general_plan.strings.assign(commands, string_plan{});
  script.general_plan.runs.assign(commands, run_plan{});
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
  plan_lines(script);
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
