// The plan of the fast paths: what a script lets a run do without the
// general cycle, worked out once when the script has compiled (plan.cpp),
// from the command and address codes. A run follows it only while its fast
// paths are on; off, every line goes through the general engine, which the
// tests compare the fast paths with.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "pattern/pattern.h"
#include "rix_limits.h"

// How a `y` table is applied: a table that moves one run of characters,
// low to low + span, by one distance is applied by arithmetic, sixteen
// bytes at a time (executor/translate.cpp).
struct translation_plan {
  bool identity = false;  // the table changes no byte
  bool one_run = false;
  unsigned char low = 0;
  unsigned char span = 0;
  unsigned char delta = 0;  // added modulo 256
};

// translation_plan_of: how to apply the 256-byte table.
translation_plan translation_plan_of(const unsigned char* table);

// The plain string of an `s` command and the expansion of its template:
// when the pattern is a plain string its matches are found without the
// matcher, and when the template names nothing but the whole match, every
// replacement is the same bytes, worked out once.
struct string_plan {
  bool searchable = false;  // the pattern is a plain string
  bool plain = false;       // and its expansion is worked out
  int expansion_length = 0;
  int expansion = 0;        // offset of the expansion in plan.expansions
  pattern_literal string;
};

// An `s` whose pattern is a run of one character, or of a set's members,
// at least `least` long (`  *`, `[ \t][ \t]*`, `0\{3,\}`): its matches are
// the maximal runs of that length or more, found without the matcher.
struct run_plan {
  bool searchable = false;
  bool single = false;       // one character, `byte`
  unsigned char byte = 0;
  int least = 0;
  int members = 0;           // offset in plan.run_tables of 256 bytes: 1 for a member
  // The members as up to RUN_RANGES_MAX ranges of bytes, for a scan sixteen
  // bytes at a time (0: more ranges than that, the table alone).
  int ranges = 0;
  unsigned char low[RUN_RANGES_MAX] = {};
  unsigned char high[RUN_RANGES_MAX] = {};
  // The template names nothing, so every replacement is the same bytes.
  bool constant = false;
  int expansion_length = 0;
  int expansion = 0;         // offset of the expansion in plan.expansions
  // The expansion is `least` copies of `byte` (`s/  */ /g`): a run of
  // exactly `least` is left as it is, and only longer ones change.
  bool squeezes = false;
  // Every run, one member or more, becomes at most one byte
  // (`s/[0-9a-f][0-9a-f]*/H/g`, `s/[0-9][0-9]*//g`): the new text is the
  // old one with bytes left out, made in place (executor/substitute.cpp).
  bool packs = false;
  // The members by the low four bits of a byte, for a test of any set many
  // bytes at once: bit h of nibble_low[n] is whether h * 16 + n is a
  // member, of nibble_high[n] whether 128 + h * 16 + n is.
  unsigned char nibble_low[16] = {};
  unsigned char nibble_high[16] = {};
};

// What a run does with the lines ahead of the cycle: one mode per script,
// decided when it compiles (plan_fast_paths), on which the executor
// switches (executor/pass.cpp, cycle.cpp). ORDER LINE MODE.
enum line_mode : unsigned char {
  // Every line goes through the cycle: the script may act on any line, or
  // the plan cannot tell which it leaves alone. The empty plan's mode.
  LINES_CYCLE = 0,
  // The lines that hold none of pass_literal are passed over, printed as
  // they stand or through pass_table, or not at all (`drops`): no address
  // of the script can select such a line and no command without one
  // changes it but the `y` commands, so its cycle would print it so. Not
  // while a range is open (`watches_ranges`), whose lines are selected
  // whatever they hold, nor the lines up to a line number an address names.
  LINES_PASS,
  // The script is one global `s` of runs that packs (run_plan), with no
  // address, flag or file, and the runs cross no newline: every line is
  // passed, and written with its runs replaced, many lines in one scan.
  // Only where the runs are packed at all (the 32-byte scans run).
  LINES_PACK,
  // The script prints the lines that hold its one literal, as they stand
  // and once, and nothing else (`/ERROR/!d`, `-n /ERROR/p`), and its
  // pattern is that literal alone: the holders are passed and printed, the
  // others passed unprinted.
  LINES_PRINT_HOLDERS,
  // As LINES_PRINT_HOLDERS, where the pattern is more than its literal
  // (`-n /st[a-z]*ed/p`): a holder is printed only where the pattern
  // (`holder_pattern`) matches it, and passed unprinted where it does not;
  // a line without the literal cannot match.
  LINES_CONFIRM_HOLDERS,
  // As LINES_CONFIRM_HOLDERS, where the pattern has no literal but start
  // probes (`-n /[aeiou][aeiou][aeiou]/p`): a line where they hold nowhere
  // cannot match, and the holders are found by the probes' scan.
  LINES_PROBE_HOLDERS,
  // A script of `p` commands alone, each with a pattern (select_plan): the
  // cycle of every line is the select's, which searches only the patterns
  // whose literal stands in the line.
  LINES_SELECT,
  // As LINES_SELECT, where the literals share one (pass_literal): the
  // lines without it are passed as by LINES_PASS, and the select is the
  // cycle of the others.
  LINES_PASS_THEN_SELECT,
  // The script is one `s` of a plain string (string_plan), global, with no
  // print flag, file or other address than a negated pattern that is a
  // plain string too (`s/the/THE/g`, `/INFO/!s/the/THE/g`), and with the
  // print of each line on: the lines that pass_lines takes are passed, and
  // written with every place of the string replaced by its expansion, in
  // one search of the block, except in the lines that hold the address's
  // string (pass_literal[1]), which are written as they stand. Sound since
  // neither string holds a newline, so every place of either in the block
  // lies within one line, and the places of the string in a line, left to
  // right without overlap, are those the block's search finds there; the
  // address is tested on the line before any replacement, as its cycle
  // tests it; and the expansion is no longer than the string, so that no
  // line grows to the limit of the pattern space.
  LINES_REPLACE_STRINGS,
};

// Whether the cycle of a line the mode does not pass is the select's.
inline bool cycles_by_select(line_mode mode) { return mode == LINES_SELECT || mode == LINES_PASS_THEN_SELECT; }

// How a line that holds the literal of a LINES_CONFIRM_HOLDERS script is
// found to match its pattern or not.
enum holder_confirm {
  // The line goes into the pattern space and the pattern is searched
  // there, as its cycle would search it.
  CONFIRM_BY_SEARCH,
  // The pattern is of the infix shape (`qu[a-z]*ck`, pattern_info), and
  // the literal the holders are found by is the one that begins every
  // match: its search is one walk of one-character elements and a run,
  // which keeps no group, has no step limit and reads nothing but the
  // line. The walk runs over the line where it stands in the input block
  // (infix_holds), from the literal's first place in it, since no match
  // begins before that: no copy into the pattern space, no search record,
  // no second search of the line's first bytes.
  CONFIRM_BY_INFIX_WALK,
};

// Passing over the lines that no command can act on (executor/pass.cpp).
struct pass_plan {
  // Its table of the `y` commands starts as the one that changes no byte.
  pass_plan() {
    for (int v = 0; v < TRANSLATION_TABLE_SIZE; ++v) pass_table[v] = static_cast<unsigned char>(v);
    pass_translation.identity = true;
  }
  line_mode mode = LINES_CYCLE;
  // LINES_PASS: the passed lines end at a `d`, so none is printed; some
  // command is a range, so no line is passed while one is open.
  bool drops = false;
  bool watches_ranges = false;
  // The holder modes: the address of the pattern that selects the lines;
  // LINES_CONFIRM_HOLDERS: how a holder is confirmed.
  int holder_pattern = 0;
  holder_confirm confirm = CONFIRM_BY_SEARCH;
  // Literals that bound the lines passed over; LINES_REPLACE_STRINGS: the
  // string replaced, then the negated address's string, if any.
  int pass_literals = 0;
  pattern_literal pass_literal[LINE_PASS_PATTERNS_MAX];
  // Of each literal of two bytes or more, the index of its rarest byte but
  // one: the search compares both.
  int pass_second[LINE_PASS_PATTERNS_MAX] = {};
  // What the `y` commands without an address do to a passed line, as one
  // table and its plan.
  unsigned char pass_table[TRANSLATION_TABLE_SIZE] = {};
  translation_plan pass_translation;
};

// A script of `p` commands alone, each with one pattern address (199
// commands `/word/p`): a line is scanned once for the literals of all the
// patterns, and only the commands whose literal stands in it search it
// (executor/pass.cpp). A literal is found by two bytes of it in a row (its
// key, `key_offset` bytes in), looked up in a bit table of every pair of
// bytes; the pairs that are a literal's key are numbered in the order of
// the table (pair_rank), and only they have a list of commands, so that
// the plan stays a few kilobytes. When the pass plan also skips lines
// (the literals share a string, "word" of "word1" … "word199"), the lines
// without it are passed over first, and the select is the cycle of the
// others.
struct select_plan {
  std::vector<uint64_t> pairs;          // bit (first | second << 8): the key of some literal
  std::vector<uint16_t> pair_rank;      // by word of `pairs`: the pairs set in the words before
  std::vector<uint16_t> pair_start;     // by number of a pair set, where its commands begin in pair_commands
  std::vector<uint8_t> pair_commands;   // command indexes, by pair
  std::vector<uint8_t> always;          // the commands without a literal of two bytes
  std::vector<uint8_t> key_offset;      // by command: where its key stands in its literal
  std::vector<pattern_literal> literals;  // by command
};
static_assert(COMMAND_TABLE_SIZE <= 256, "a command index of a select plan is one byte");

// The number of `pair` among the pairs set in the plan's table (it is set).
inline std::size_t pair_number(const select_plan& plan, int pair) {
  const std::size_t word = static_cast<std::size_t>(pair) >> 6;
  const uint64_t below = plan.pairs[word] & ((uint64_t{1} << (pair & 63)) - 1);
  return plan.pair_rank[word] + static_cast<std::size_t>(std::popcount(below));
}

// The plans by command are as long as the script: a start of rix writes
// every byte of its program, and a short script's need not be tables for
// COMMAND_TABLE_SIZE commands.
struct fast_path_plan {
  std::vector<translation_plan> translations;  // by command, for `y`
  std::vector<string_plan> strings;            // by command, for `s`
  std::string expansions;  // the expansions of the plain `s` commands, back to back
  std::vector<run_plan> runs;                  // by command, for `s`
  std::string run_tables;  // the member tables of the runs
  pass_plan pass;
  // A replacement of `s` may move only the rest of the line, or be written
  // where its match stands, instead of building the whole line anew; a
  // global `s` may build in one pass (executor/substitute.cpp). Always,
  // with the fast paths on.
  bool edits_in_place = false;
  // The script's effect on each line is decided by that line, its number
  // and the flag of the last `s` alone, so that pieces of one input may be
  // edited at once, each knowing the number of its first line.
  bool parallel = false;
  // No command and no address reads the number of a line: a piece of a
  // parallel run is edited before the number of its first line is known,
  // and again, knowing it, only when it has a message to write.
  bool numbers_unused = false;
  select_plan select;
};

struct program;

// plan_fast_paths: fills the plan of a script that has compiled, whose
// patterns are analysed.
void plan_fast_paths(program& script);
