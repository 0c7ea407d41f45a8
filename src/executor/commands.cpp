// The commands: one switch on the command code; every case is short, and the
// longer actions are helpers of their own.
#include <cstring>

#include "executor/executor.h"

// `=`: the line number and a newline.
static void write_line_number() {
  char digits[24];
  int length = std::snprintf(digits, sizeof digits, "%lld\n", static_cast<long long>(cycle.line_number));
  write_bytes(stdout, digits, static_cast<std::size_t>(length));
}

static const char* text_of(const script_command& command) {
  return reinterpret_cast<const char*>(text_pool + command.argument);
}

// The pattern space and a newline, whatever the input line had.
static void write_pattern_space(std::FILE* stream) {
  if (stream == stdout) {
    write_pattern_line(static_cast<std::size_t>(shared.pattern_end), true);
    return;
  }
  write_bytes(stream, pattern_space, static_cast<std::size_t>(shared.pattern_end));
  write_byte(stream, '\n');
}

// The pattern space up to its first newline, and a newline.
static void write_first_line(std::FILE* stream) {
  const void* newline = std::memchr(pattern_space, '\n', static_cast<std::size_t>(shared.pattern_end));
  std::size_t length = newline == nullptr ? static_cast<std::size_t>(shared.pattern_end)
                                          : static_cast<std::size_t>(static_cast<const unsigned char*>(newline) - pattern_space);
  write_bytes(stream, pattern_space, length);
  write_byte(stream, '\n');
}

// A text of `a`, `i` or `c`: an argument, never a format.
static void write_text(const script_command& command) {
  const char* text = text_of(command);
  write_bytes(stdout, text, std::strlen(text));
  write_byte(stdout, '\n');
}

// Appends a newline and `from` to the text `to` that ends at `to_end`,
// cutting the result at SPACE_MAX characters; returns the new end. A cut
// gives the truncation notice for `which`.
static int append_line(unsigned char* to, int to_end, const unsigned char* from, int from_length,
                       text_space which) {
  if (to_end == SPACE_MAX) {
    truncation_notice(which);
    return to_end;
  }
  to[to_end++] = '\n';
  int room = SPACE_MAX - to_end;
  if (from_length > room) {
    from_length = room;
    truncation_notice(which);
  }
  std::memcpy(to + to_end, from, static_cast<std::size_t>(from_length));
  to_end += from_length;
  to[to_end] = 0;
  return to_end;
}

static void delete_first_line() {
  const void* found = std::memchr(pattern_space, '\n', static_cast<std::size_t>(shared.pattern_end));
  if (found == nullptr) {
    cycle.pattern_deleted = true;
    return;
  }
  int rest = static_cast<int>(static_cast<const unsigned char*>(found) - pattern_space) + 1;
  std::memmove(pattern_space, pattern_space + rest, static_cast<std::size_t>(shared.pattern_end - rest + 1));
  shared.pattern_end -= rest;
  cycle.jump_pending = true;  // to the first command, without reading
}

// `n`: prints the pattern space, then reads the next line into it.
static void print_and_read_next(int index) {
  if (!run.no_autoprint) write_pattern_space(stdout);
  if (!append_queue_empty()) flush_append_queue();
  int end = read_input_line(0, SPACE_SIZE);
  if (end != REF_NONE) {
    shared.pattern_end = end;
    return;
  }
  cycle.resume_command = index;
  cycle.pattern_deleted = true;
}

static void append_next_line(int index) {
  if (!append_queue_empty()) flush_append_queue();
  // With 3,999 characters or more no character of the next line fits after
  // the newline. Rather than join nothing (which would spin a joining loop
  // forever) or lose input, N then gives the truncation notice and ends the
  // cycle as at the end of the script; the next line starts the next cycle.
  if (shared.pattern_end >= SPACE_MAX - 1) {
    truncation_notice(PATTERN_SPACE);
    cycle.jump_pending = true;  // to the command's argument: none, the end
    return;
  }
  pattern_space[shared.pattern_end++] = '\n';
  pattern_space[shared.pattern_end] = 0;
  int end = read_input_line(shared.pattern_end, SPACE_SIZE - shared.pattern_end);
  if (end != REF_NONE) {
    shared.pattern_end = end;
    return;
  }
  cycle.resume_command = index;
  cycle.pattern_deleted = true;
}

[[noreturn]] static void quit() {
  if (!run.no_autoprint) write_pattern_space(stdout);
  if (!append_queue_empty()) flush_append_queue();
  close_input();  // leaves a regular standard input just after this line
  end_run(EXIT_OK);
}

static void exchange() {
  std::memcpy(work_buffer, pattern_space, static_cast<std::size_t>(shared.pattern_end) + 1);
  int work_end = shared.pattern_end;
  std::memcpy(pattern_space, hold_space, static_cast<std::size_t>(cycle.hold_end) + 1);
  shared.pattern_end = cycle.hold_end;
  std::memcpy(hold_space, work_buffer, static_cast<std::size_t>(work_end) + 1);
  cycle.hold_end = work_end;
}

static void translate(const script_command& command) {
  if (cycle.translation.table != command.argument) {
    cycle.translation = plan_translation(text_pool + command.argument);
    cycle.translation.table = command.argument;
  }
  apply_translation(pattern_space, shared.pattern_end, SPACE_SIZE, cycle.translation, text_pool + command.argument);
}

static void run_substitution(int index) {
  const script_command& command = command_table[index];
  cycle.substituted = substitute(index) != 0;
  if (!cycle.substituted) return;
  if ((command.flags & FLAG_PRINT_MODE) == FLAG_PRINT_FIRST) write_first_line(stdout);
  if ((command.flags & FLAG_PRINT_MODE) == FLAG_PRINT) write_pattern_space(stdout);
  // The w file gets the whole pattern space whatever the print flag did.
  if (command.output != nullptr) write_pattern_space(command.output);
}

void execute_command(int index) {
  script_command& command = command_table[index];
  switch (command.code) {  // ORDER CODE
    case CODE_LINE_NUMBER:
      write_line_number();
      break;
    case CODE_APPEND:
    case CODE_READ:
      add_to_append_queue(index);
      break;
    case CODE_BRANCH:
      cycle.jump_pending = true;
      break;
    case CODE_CHANGE:
      cycle.pattern_deleted = true;
      // Inside a range that stays open the text waits for its last line.
      if ((command.flags & FLAG_IN_RANGE) != 0 && !cycle.last_line) break;
      write_text(command);
      break;
    case CODE_DELETE:
      cycle.pattern_deleted = true;
      break;
    case CODE_DELETE_FIRST:
      delete_first_line();
      break;
    case CODE_GET:
      std::memcpy(pattern_space, hold_space, static_cast<std::size_t>(cycle.hold_end) + 1);
      shared.pattern_end = cycle.hold_end;
      break;
    case CODE_GET_APPEND:
      shared.pattern_end = append_line(pattern_space, shared.pattern_end, hold_space, cycle.hold_end, PATTERN_SPACE);
      break;
    case CODE_HOLD:
      std::memcpy(hold_space, pattern_space, static_cast<std::size_t>(shared.pattern_end) + 1);
      cycle.hold_end = shared.pattern_end;
      break;
    case CODE_HOLD_APPEND:
      cycle.hold_end = append_line(hold_space, cycle.hold_end, pattern_space, shared.pattern_end, HOLD_SPACE);
      break;
    case CODE_INSERT:
      write_text(command);
      break;
    case CODE_LIST:
      list_line(pattern_space, shared.pattern_end, command.output != nullptr ? command.output : stdout);
      break;
    case CODE_NEXT:
      print_and_read_next(index);
      break;
    case CODE_NEXT_APPEND:
      append_next_line(index);
      break;
    case CODE_PRINT:
      write_pattern_space(stdout);
      break;
    case CODE_PRINT_FIRST:
      write_first_line(stdout);
      break;
    case CODE_QUIT:
      quit();
    case CODE_SUBSTITUTE:
      run_substitution(index);
      break;
    case CODE_TEST:
      if (cycle.substituted) {
        cycle.substituted = false;
        cycle.jump_pending = true;
      }
      break;
    case CODE_TEST_NOT:
      if (!cycle.substituted) cycle.jump_pending = true;
      break;
    case CODE_WRITE:
      write_pattern_space(command.output);
      break;
    case CODE_WRITE_FIRST:
      write_first_line(command.output);
      break;
    case CODE_EXCHANGE:
      exchange();
      break;
    case CODE_TRANSLATE:
      translate(command);
      break;
    case CODE_HEX_LIST:
      hex_list_line(pattern_space, shared.pattern_end, command.output != nullptr ? command.output : stdout);
      break;
    default:
      // CODE_END ends the walk before it gets here, and every other code
      // has its case: anything else is a corrupt table.
      internal_error("command", command.code);
  }
}
