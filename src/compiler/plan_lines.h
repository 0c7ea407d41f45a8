// What the plans of plan.cpp and plan_lines.cpp share: what a command
// without an address does to the lines, and how an address selects one.
// Internal to the compiler.
#pragma once

#include <cstdint>

#include "compiler/compiler.h"

// plan_lines: the mode of the lines (plan.h) of a script whose commands
// are all known and whose `s` commands are planned.
void plan_lines(program& script);

// What a command without an address does to the lines, for passing them.
enum unaddressed_action {
  ACTS_ON_EVERY_LINE,    // any line may change or be written
  ACTS_WHERE_IT_MATCHES, // only lines that hold its pattern's literal (s)
  TRANSLATES_EVERY_LINE, // every line goes through its table (y)
  UNKNOWN_ACTION,        // a code this list does not know: no fast path
};

// ORDER CODE: every command code, so that a new one takes no fast path
// until it is placed here.
inline unaddressed_action action_of(uint8_t code) {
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
inline bool reads_substituted(uint8_t code) { return code == CODE_TEST || code == CODE_TEST_NOT; }

// The address forms, for passing lines: how an address can select a line.
enum address_kind { SELECTS_BY_NUMBER, SELECTS_BY_PATTERN, UNKNOWN_ADDRESS };

inline address_kind kind_of(const program& script, int address) {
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
