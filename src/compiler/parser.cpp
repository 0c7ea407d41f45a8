// The command parser: splits script lines into commands, compiles their
// addresses into the pool, reads '!', looks up the command character and
// hands commands with arguments on; and links the labels.
#include <cstring>

#include "base/run.h"
#include "base/text.h"
#include "compiler/script.h"
#include "pattern/pattern.h"

static bool pool_passed_end() { return compiler.text_pool_next > text_pool_end; }

static void check_pool() {
  if (pool_passed_end()) report_script_error("too much text: %s");
}

static bool at_line_end_or_comment() { return *shared.compile_cursor == 0 || *shared.compile_cursor == '#'; }

// Reads the next line and puts the cursor at its start; false at the end of
// the source.
static bool read_next_script_line() {
  shared.compile_cursor = pattern_space;
  return read_script_line(pattern_space) == 1;
}

int compile_address(int destination) {
  unsigned char c = *shared.compile_cursor;
  if (c == '$') {
    pool_reserve(destination, 2);
    text_pool[destination] = RE_LAST;
    text_pool[destination + 1] = RE_END;
    compiler.uses_last_line = 1;
    ++shared.compile_cursor;
    return destination + 2;
  }
  if (c == '/') {
    ++shared.compile_cursor;
    return compile_pattern(destination, '/');
  }
  if (c < '0' || c > '9') return REF_NONE;
  // Line numbers wrap modulo 2^32 and are kept as signed 32-bit values.
  uint32_t number = 0;
  while (*shared.compile_cursor >= '0' && *shared.compile_cursor <= '9')
    number = number * 10u + static_cast<uint32_t>(*shared.compile_cursor++ - '0');
  pool_reserve(destination, 3);
  text_pool[destination] = RE_LINE;
  text_pool[destination + 1] = static_cast<unsigned char>(compiler.line_number_count);
  text_pool[destination + 2] = RE_END;
  line_number_table[compiler.line_number_count] = static_cast<int32_t>(number);
  ++compiler.line_number_count;
  if (compiler.line_number_count == LINE_NUMBER_MAX + 1) report_script_error("too many line numbers");
  return destination + 3;
}

// Parses the addresses of the command in the current slot.
static void compile_addresses(script_command& command) {
  command.address1 = compiler.text_pool_next;
  int result = compile_address(command.address1);
  if (result == POSITION_FAIL) report_script_error("garbled address %s");
  if (result == REF_NONE) {
    command.address1 = REF_NONE;
    return;
  }
  if (result == command.address1) {
    // An empty pattern reuses the last address or pattern of any form, and
    // takes no second address.
    if (compiler.last_pattern == REF_NONE) report_script_error("first RE must be non-null");
    command.address1 = compiler.last_pattern;
    ++shared.compile_cursor;
    return;
  }
  compiler.text_pool_next = result;
  compiler.last_pattern = command.address1;

  command.address2 = REF_NONE;
  if (*shared.compile_cursor != ',' && *shared.compile_cursor != ';') return;
  ++shared.compile_cursor;
  check_pool();
  command.address2 = compiler.text_pool_next;
  result = compile_address(command.address2);
  if (result == POSITION_FAIL || result == REF_NONE) report_script_error("garbled address %s");
  if (result == command.address2) {
    command.address2 = compiler.last_pattern;
    ++shared.compile_cursor;
    return;
  }
  compiler.text_pool_next = result;
  compiler.last_pattern = command.address2;
}

int compile_script() {
  if (!read_next_script_line()) return -1;
  // A first line "#n" of a source turns the automatic print off, as long as
  // no command has been compiled before it.
  if (compiler.next_command == 0 && pattern_space[0] == '#' && pattern_space[1] == 'n') run.no_autoprint = 1;

  for (;;) {
    skip_blanks();
    if (*shared.compile_cursor == ';') {
      ++shared.compile_cursor;
      skip_blanks();
    }
    if (at_line_end_or_comment()) {
      if (!read_next_script_line()) return -1;
      skip_blanks();
      // A ';' at the start of a fresh line is not a separator: it fails as a
      // command character below.
      if (at_line_end_or_comment()) continue;
    }
    check_pool();

    script_command& command = command_table[compiler.next_command];
    compile_addresses(command);
    check_pool();
    skip_blanks();
    if (*shared.compile_cursor == '!') {
      command.flags |= FLAG_NEGATED;
      ++shared.compile_cursor;
      skip_blanks();
    }

    unsigned char letter = *shared.compile_cursor;
    uint8_t entry = 0;
    if (letter >= COMMAND_CODES_FIRST && letter <= COMMAND_CODES_LAST)
      entry = command_codes[letter - COMMAND_CODES_FIRST];
    if (entry == 0) report_script_error("no such command as %s");
    command.code = entry & CODE_MASK;
    ++shared.compile_cursor;

    if ((entry & CODE_HAS_ARGUMENTS) != 0 && compile_arguments(letter) != ARGS_COMPLETE) continue;

    advance_command_slot();
    skip_blanks();
    unsigned char c = *shared.compile_cursor;
    if (c != 0 && c != ';' && c != '#' && c != '}')
      report_script_error("command \"%s\" has trailing garbage");
  }
}

void resolve_labels() {
  for (int i = 0; i < compiler.next_label; ++i) {
    script_label& label = label_table[i];
    if (label.target == REF_NONE) {
      std::fprintf(stderr, "undefined label %s\n", reinterpret_cast<const char*>(text_pool + label.name));
      end_run(EXIT_FAILURE_STATUS);
    }
    for (int waiting = label.pending; waiting != REF_NONE;) {
      int next = command_table[waiting].argument;
      command_table[waiting].argument = label.target;
      waiting = next;
    }
  }
}
