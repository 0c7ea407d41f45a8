// The command parser: splits script lines into commands, compiles their
// addresses into the pool, reads '!', looks up the command character and
// hands commands with arguments on; and links the labels.
#include <cstring>

#include "compiler/compiler.h"

namespace {

bool pool_passed_end(const compile_state& c) { return c.text_pool_next > TEXT_POOL_SIZE; }

bool check_pool(compile_state& c) {
  if (!pool_passed_end(c)) return true;
  script_error_here(c, "too much text: %s");
  return false;
}

bool at_line_end_or_comment(const compile_state& c) {
  return *c.compile_cursor == 0 || *c.compile_cursor == '#';
}

// Reads the next line and puts the cursor at its start; false at the end of
// the source (or on an error).
bool read_next_script_line(compile_state& c) {
  c.compile_cursor = c.line;
  c.line_number = c.next_line_number;
  if (read_script_line(c, c.line) != 1) return false;
  // An escaped newline keeps the next line of the source in this one.
  int lines = 1;
  for (const unsigned char* p = c.line; *p != 0; ++p) lines += *p == '\n';
  c.next_line_number = c.line_number + lines;
  return true;
}

// A second address of a range, after the ',' (or ';').
bool compile_second_address(compile_state& c, script_command& command) {
  if (!check_pool(c)) return false;
  command.address2 = c.text_pool_next;
  const int result = compile_address(c, command.address2);
  if (failed(c)) return false;
  if (result == POSITION_FAIL || result == REF_NONE) {
    script_error_here(c, "garbled address %s");
    return false;
  }
  if (result == command.address2) {
    command.address2 = c.last_pattern;
    ++c.compile_cursor;
    return true;
  }
  c.text_pool_next = result;
  c.last_pattern = command.address2;
  return true;
}

// Parses the addresses of the command in the current slot.
bool compile_addresses(compile_state& c, script_command& command) {
  command.address1 = c.text_pool_next;
  const int result = compile_address(c, command.address1);
  if (failed(c)) return false;
  if (result == POSITION_FAIL) {
    script_error_here(c, "garbled address %s");
    return false;
  }
  if (result == REF_NONE) {
    command.address1 = REF_NONE;
    return true;
  }
  if (result == command.address1) {
    // An empty pattern reuses the last address or pattern of any form, and
    // takes no second address.
    if (c.last_pattern == REF_NONE) {
      script_error_here(c, "first RE must be non-null");
      return false;
    }
    command.address1 = c.last_pattern;
    ++c.compile_cursor;
    return true;
  }
  c.text_pool_next = result;
  c.last_pattern = command.address1;

  command.address2 = REF_NONE;
  if (*c.compile_cursor != ',' && *c.compile_cursor != ';') return true;
  ++c.compile_cursor;
  return compile_second_address(c, command);
}

// The command letter at the cursor, its code in the slot; false when it is
// no command.
bool compile_letter(compile_state& c, script_command& command, unsigned char& letter, uint8_t& entry) {
  letter = *c.compile_cursor;
  entry = 0;
  if (letter >= COMMAND_CODES_FIRST && letter <= COMMAND_CODES_LAST) entry = command_codes[letter - COMMAND_CODES_FIRST];
  if (entry == 0) {
    script_error_here(c, "no such command as %s");
    return false;
  }
  command.code = entry & CODE_MASK;
  ++c.compile_cursor;
  return true;
}

}  // namespace

int compile_address(compile_state& c, int destination) {
  unsigned char* const pool = c.out.text_pool;
  const unsigned char ch = *c.compile_cursor;
  if (ch == '$') {
    if (!pool_reserve(c, destination, 2)) return POSITION_FAIL;
    pool[destination] = RE_LAST;
    pool[destination + 1] = RE_END;
    c.out.uses_last_line = true;
    ++c.compile_cursor;
    return destination + 2;
  }
  if (ch == '/') {
    ++c.compile_cursor;
    pattern_source source = pattern_source_of(c);
    const int end = compile_pattern(source, destination, '/');
    take_cursor(c, source);
    return end;
  }
  if (ch < '0' || ch > '9') return REF_NONE;
  // Line numbers wrap modulo 2^32 and are kept as signed 32-bit values.
  uint32_t number = 0;
  while (*c.compile_cursor >= '0' && *c.compile_cursor <= '9')
    number = number * 10u + static_cast<uint32_t>(*c.compile_cursor++ - '0');
  if (!pool_reserve(c, destination, 3)) return POSITION_FAIL;
  pool[destination] = RE_LINE;
  pool[destination + 1] = static_cast<unsigned char>(c.out.line_number_count);
  pool[destination + 2] = RE_END;
  c.out.line_number_table[c.out.line_number_count] = static_cast<int32_t>(number);
  ++c.out.line_number_count;
  if (c.out.line_number_count == LINE_NUMBER_MAX + 1) return script_error_here(c, "too many line numbers");
  return destination + 3;
}

bool compile_script(compile_state& c) {
  if (!read_next_script_line(c)) return !failed(c);
  // A first line "#n" of a source turns the automatic print off, as long as
  // no command has been compiled before it.
  if (c.next_command == 0 && c.line[0] == '#' && c.line[1] == 'n') c.out.no_autoprint = true;

  for (;;) {
    skip_blanks(c);
    if (*c.compile_cursor == ';') {
      ++c.compile_cursor;
      skip_blanks(c);
    }
    if (at_line_end_or_comment(c)) {
      if (!read_next_script_line(c)) return !failed(c);
      skip_blanks(c);
      // A ';' at the start of a fresh line is not a separator: it fails as a
      // command character below.
      if (at_line_end_or_comment(c)) continue;
    }
    if (!check_pool(c)) return false;

    script_command& command = c.out.command_table[c.next_command];
    c.out.positions[c.next_command] = position_here(c);
    if (!compile_addresses(c, command) || !check_pool(c)) return false;
    skip_blanks(c);
    if (*c.compile_cursor == '!') {
      command.flags |= FLAG_NEGATED;
      ++c.compile_cursor;
      skip_blanks(c);
    }

    unsigned char letter = 0;
    uint8_t entry = 0;
    if (!compile_letter(c, command, letter, entry)) return false;
    if ((entry & CODE_HAS_ARGUMENTS) != 0) {
      const int result = compile_arguments(c, letter);
      if (failed(c)) return false;
      // A dropped command leaves nothing in its slot for the next one.
      if (result == ARGS_COMMAND_DROPPED) command = script_command{};
      if (result != ARGS_COMPLETE) continue;
    }

    if (!advance_command_slot(c)) return false;
    skip_blanks(c);
    const unsigned char next = *c.compile_cursor;
    if (next != 0 && next != ';' && next != '#' && next != '}') {
      script_error_here(c, "command \"%s\" has trailing garbage");
      return false;
    }
  }
}

bool resolve_labels(compile_state& c) {
  script_label* labels = c.out.label_table;
  script_command* commands = c.out.command_table;
  for (int i = 0; i < c.next_label; ++i) {
    script_label& label = labels[i];
    if (label.target == REF_NONE) {
      fail_script(c.error, SCRIPT_ERROR_UNDEFINED_LABEL);
      if (!append_message(c.error.text, "undefined label %s\n", pool_text(c.out, label.name))) c.error.memory_lost = true;
      place_error_at_command(c, label.pending);
      return false;
    }
    for (int waiting = label.pending; waiting != REF_NONE;) {
      const int next = commands[waiting].argument;
      commands[waiting].argument = label.target;
      waiting = next;
    }
  }
  return true;
}
