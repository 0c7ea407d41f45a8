// The end of compiling: the checks that need the whole script, the analysis
// of every pattern, and the plan of the fast paths.
//
// Passing over lines. A line on which no command can do anything comes out
// of its cycle as it went in: printed as it stands, or not at all with the
// print off. Such lines may be passed over in bulk. A command rules out
// acting on a line when it has one address, not negated (a block's `{` is
// a negated branch) and not a range, and that address cannot select the
// line: another line's number; the last line, which is never passed over;
// a pattern whose literal the line lacks. An `s` without an address acts
// only on a line holding its pattern's literal, as long as no command reads
// whether it replaced anything. A `y` without an address acts on every line
// the same way: the passed lines go through its table. Every other command
// without an address acts on every line, and rules passing out.
#include <cstring>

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
bool choose_pass_literals(pass_plan& pass, const pattern_literal* literals, int count) {
  pass.pass_literals = 0;
  if (count == 0) return true;
  const pattern_literal shared_part = common_literal(literals, count);
  if (count == 1 || shared_part.length >= 2 || count > LINE_PASS_PATTERNS_MAX) {
    if (shared_part.length == 0) return false;
    pass.pass_literal[pass.pass_literals++] = shared_part;
    return true;
  }
  for (int i = 0; i < count; ++i) pass.pass_literal[pass.pass_literals++] = literals[i];
  return true;
}

// Whether lines may be passed over, and by which literals.
bool plan_passing(const program& script, pass_plan& pass) {
  const int count_of_commands = script.command_count;
  bool tests = false;
  for (int i = 0; i < count_of_commands; ++i) tests = tests || reads_substituted(script.command_table[i].code);
  for (int v = 0; v < TRANSLATION_TABLE_SIZE; ++v) pass.pass_table[v] = static_cast<unsigned char>(v);
  pattern_literal literals[COMMAND_TABLE_SIZE];
  int count = 0;
  // A pattern after a `y` looks at the translated line, not at the line
  // the literals are searched in.
  bool translated = false;
  for (int i = 0; i < count_of_commands; ++i) {
    const script_command& command = script.command_table[i];
    if ((command.flags & FLAG_NEGATED) != 0 || command.address2 != REF_NONE) return false;
    int pattern = command.address1;
    if (pattern == REF_NONE) {
      const unaddressed_action action = action_of(command.code);
      if (action == TRANSLATES_EVERY_LINE) {
        const unsigned char* table = script.text_pool + command.argument;
        for (int v = 0; v < TRANSLATION_TABLE_SIZE; ++v) pass.pass_table[v] = table[pass.pass_table[v]];
        translated = true;
        continue;
      }
      if (action != ACTS_WHERE_IT_MATCHES || tests) return false;
      pattern = command.argument;
    } else {
      const address_kind kind = kind_of(script, pattern);
      if (kind == UNKNOWN_ADDRESS) return false;
      if (kind == SELECTS_BY_NUMBER) continue;
    }
    if (translated) return false;
    literals[count] = required_literal(info_of(script, pattern));
    if (literals[count].length == 0) return false;
    ++count;
  }
  pass.pass_table[static_cast<unsigned char>('\n')] = '\n';
  pass.pass_translation = translation_plan_of(pass.pass_table);
  return choose_pass_literals(pass, literals, count);
}

// The plain string and expansion of an `s` command.
void plan_strings(program& script, const script_command& command, string_plan& plan) {
  plan = string_plan{};
  pattern_literal& string = plan.string;
  if (!plain_string(script.text_pool, info_of(script, command.argument), string)) return;
  plan.searchable = true;
  std::string expansion;
  for (const unsigned char* t = script.text_pool + command.replacement; *t != 0; ++t) {
    const unsigned char* piece = t;
    std::size_t piece_length = 1;
    if (*t == TEMPLATE_ESCAPE && *++t != TEMPLATE_ESCAPE) {
      // A plain string has no groups: only the whole match can be named.
      if (*t != '0') return;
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

// Analyses the pattern at `pattern` once.
void analyse_once(program& script, int pattern) {
  if (pattern == REF_NONE || kind_of(script, pattern) != SELECTS_BY_PATTERN) return;
  if (script.pattern_index[pattern] != REF_NONE) return;
  script.pattern_index[pattern] = static_cast<int16_t>(script.pattern_infos.size());
  script.pattern_infos.emplace_back();
  analyse_pattern(script.text_pool, pattern, script.pattern_infos.back());
}

}  // namespace

// ORDER CODE: the commands whose effect on a line is decided by that line,
// its number and the flag of the last `s` (which a piece of the input
// settles at its border). The hold space, and the reads of `n` and `N`,
// carry lines into each other: a script with them runs in one piece, and so
// does one with a command not named here.
bool acts_on_its_line(uint8_t code) {
  switch (code) {
    case CODE_LINE_NUMBER:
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
      return true;
    default:
      return false;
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
    if (!acts_on_its_line(command.code)) return false;
    if (command.address1 != REF_NONE && kind_of(script, command.address1) == UNKNOWN_ADDRESS) return false;
    if (command.address2 != REF_NONE && kind_of(script, command.address2) == UNKNOWN_ADDRESS) return false;
    reads = reads || command.code == CODE_READ;
  }
  return !(reads && script.output_file_count > OUTPUT_FILE_PRESETS);
}

void plan_fast_paths(program& script) {
  fast_path_plan& plan = script.plan;
  bool known = true;
  for (int i = 0; i < script.command_count; ++i) {
    const script_command& command = script.command_table[i];
    known = known && action_of(command.code) != UNKNOWN_ACTION;
    if (command.code == CODE_TRANSLATE) plan.translations[i] = translation_plan_of(script.text_pool + command.argument);
    if (command.code == CODE_SUBSTITUTE) plan_strings(script, command, plan.strings[i]);
  }
  // A script with a command this file does not know takes no fast path.
  if (!known) {
    for (int i = 0; i < script.command_count; ++i) {
      plan.translations[i] = translation_plan{};
      plan.strings[i] = string_plan{};
    }
    plan.pass = pass_plan{};
    return;
  }
  plan.pass.skips_lines = plan_passing(script, plan.pass);
  plan.parallel = plan_parallel(script);
}

bool finish_compiling(compile_state& c) {
  if (failed(c)) return false;
  if (c.brace_depth != 0) {
    script_error_here(c, "too many {'s");
    return false;
  }
  program& script = c.out;
  script.label_table[0].target = c.next_command;
  if (!resolve_labels(c)) return false;
  script.command_count = c.next_command;
  script.label_count = c.next_label;

  // Every pattern is analysed now, once: the runs only read what is found.
  for (auto& index : script.pattern_index) index = REF_NONE;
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
