// The command parser: splits script lines into commands, compiles their
// addresses into the pool, reads '!', looks up the command character and
// hands commands with arguments on; and the label services.
#include <cstring>

#include "compiler/script.h"
#include "driver/driver.h"
#include "executor/cycle.h"
#include "pattern/pattern.h"

static bool pool_passed_end() { return text_pool_next > text_pool_end; }

static void check_pool() {
  if (pool_passed_end()) report_script_error("too much text: %s");
}

static bool at_line_end_or_comment() { return *compile_cursor == 0 || *compile_cursor == '#'; }

// Reads the next line and puts the cursor at its start; false at the end of
// the source.
static bool next_line() {
  compile_cursor = pattern_space;
  return read_script_line(pattern_space) == 1;
}

int compile_address(int destination) {
  unsigned char c = *compile_cursor;
  if (c == '$') {
    pool_reserve(destination, 2);
    text_pool[destination] = RE_LAST;
    text_pool[destination + 1] = RE_END;
    uses_last_line = 1;
    ++compile_cursor;
    return destination + 2;
  }
  if (c == '/') {
    ++compile_cursor;
    return compile_pattern(destination, '/');
  }
  if (c < '0' || c > '9') return REF_NONE;
  // Line numbers wrap modulo 2^32 and are kept as signed 32-bit values.
  uint32_t number = 0;
  while (*compile_cursor >= '0' && *compile_cursor <= '9')
    number = number * 10u + static_cast<uint32_t>(*compile_cursor++ - '0');
  pool_reserve(destination, 3);
  text_pool[destination] = RE_LINE;
  text_pool[destination + 1] = static_cast<unsigned char>(line_number_count);
  text_pool[destination + 2] = RE_END;
  line_number_table[line_number_count] = static_cast<int32_t>(number);
  ++line_number_count;
  if (line_number_count == LINE_NUMBER_MAX + 1) report_script_error("too many line numbers");
  return destination + 3;
}

// Parses the addresses of the command in the current slot.
static void compile_addresses(script_command& command) {
  command.address1 = text_pool_next;
  int result = compile_address(command.address1);
  if (result == POSITION_FAIL) report_script_error("garbled address %s");
  if (result == REF_NONE) {
    command.address1 = REF_NONE;
    return;
  }
  if (result == command.address1) {
    // An empty pattern reuses the last address or pattern of any form, and
    // takes no second address.
    if (last_pattern == REF_NONE) report_script_error("first RE must be non-null");
    command.address1 = last_pattern;
    ++compile_cursor;
    return;
  }
  text_pool_next = result;
  last_pattern = command.address1;

  command.address2 = REF_NONE;
  if (*compile_cursor != ',' && *compile_cursor != ';') return;
  ++compile_cursor;
  check_pool();
  command.address2 = text_pool_next;
  result = compile_address(command.address2);
  if (result == POSITION_FAIL || result == REF_NONE) report_script_error("garbled address %s");
  if (result == command.address2) {
    command.address2 = last_pattern;
    ++compile_cursor;
    return;
  }
  text_pool_next = result;
  last_pattern = command.address2;
}

void advance_command_slot() {
  ++next_command;
  // The last record stays the end mark: filling it is the error.
  if (next_command >= COMMAND_TABLE_SIZE) report_script_error("too many commands, last was %s");
}

int compile_script() {
  if (!next_line()) return -1;
  // A first line "#n" of a source turns the automatic print off, as long as
  // no command has been compiled before it.
  if (next_command == 0 && pattern_space[0] == '#' && pattern_space[1] == 'n') no_autoprint = 1;

  for (;;) {
    skip_blanks();
    if (*compile_cursor == ';') {
      ++compile_cursor;
      skip_blanks();
    }
    if (at_line_end_or_comment()) {
      if (!next_line()) return -1;
      skip_blanks();
      // A ';' at the start of a fresh line is not a separator: it fails as a
      // command character below.
      if (at_line_end_or_comment()) continue;
    }
    check_pool();

    script_command& command = command_table[next_command];
    compile_addresses(command);
    check_pool();
    skip_blanks();
    if (*compile_cursor == '!') {
      command.flags |= FLAG_NEGATED;
      ++compile_cursor;
      skip_blanks();
    }

    unsigned char letter = *compile_cursor;
    uint8_t entry = 0;
    if (letter >= COMMAND_CODES_FIRST && letter <= COMMAND_CODES_LAST)
      entry = command_codes[letter - COMMAND_CODES_FIRST];
    if (entry == 0) report_script_error("no such command as %s");
    command.code = entry & CODE_MASK;
    ++compile_cursor;

    if ((entry & CODE_HAS_ARGUMENTS) != 0 && compile_arguments(letter) != ARGS_COMPLETE) continue;

    advance_command_slot();
    skip_blanks();
    unsigned char c = *compile_cursor;
    if (c != 0 && c != ';' && c != '#' && c != '}')
      report_script_error("command \"%s\" has trailing garbage");
  }
}

int read_text(int destination) {
  skip_blanks();
  // A text is at most the rest of one line.
  pool_reserve(destination, static_cast<int>(std::strlen(reinterpret_cast<char*>(compile_cursor))) + 1);
  int at = destination;
  for (;;) {
    unsigned char c = *compile_cursor;
    if (c == '\\') c = *++compile_cursor;
    text_pool[at++] = c;
    if (c == 0) return at;
    ++compile_cursor;
    if (c == '\n') skip_blanks();
  }
}

int find_label(int entry) {
  const char* name = reinterpret_cast<const char*>(text_pool + label_table[entry].name);
  for (int i = 0; i < entry; ++i) {
    if (label_table[i].name == REF_NONE) continue;
    if (std::strcmp(reinterpret_cast<const char*>(text_pool + label_table[i].name), name) == 0) return i;
  }
  return REF_NONE;
}

void resolve_labels() {
  for (int i = 0; i < next_label; ++i) {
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
