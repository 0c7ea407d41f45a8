// Command arguments: labels and branches, blocks, texts, file names, output
// files, the parts of `s` and `y`, and the address-count rules.
#include <cstring>

#include "base/run.h"
#include "base/text.h"
#include "compiler/script.h"
#include "pattern/pattern.h"

static void no_addresses(const script_command& command) {
  if (command.address1 != REF_NONE) report_script_error("no addresses allowed for %s");
}

static void one_address(const script_command& command) {
  if (command.address2 != REF_NONE) report_script_error("only one address allowed for %s");
}

// Copies a name from the rest of the line into the scratch label entry.
static void read_label_name() {
  label_table[compiler.next_label].name = compiler.text_pool_next;
  compiler.text_pool_next = read_text(compiler.text_pool_next);
}

// The scratch entry becomes a label; the table keeps one free entry behind
// the last one in use.
static void take_label_entry(int pending, int target) {
  label_table[compiler.next_label].pending = pending;
  label_table[compiler.next_label].target = target;
  ++compiler.next_label;
  if (compiler.next_label >= LABEL_TABLE_SIZE) report_script_error("too many labels: %s");
}

// Appends the current command at the end of a label's pending chain.
static void wait_for_label(script_label& label) {
  command_table[compiler.next_command].argument = REF_NONE;
  if (label.pending == REF_NONE) {
    label.pending = compiler.next_command;
    return;
  }
  int last = label.pending;
  while (command_table[last].argument != REF_NONE) last = command_table[last].argument;
  command_table[last].argument = compiler.next_command;
}

static int define_label(const script_command& command) {
  no_addresses(command);
  read_label_name();
  int found = find_label(compiler.next_label);
  if (found == REF_NONE) {
    take_label_entry(REF_NONE, compiler.next_command);
  } else if (label_table[found].target != REF_NONE) {
    report_script_error("duplicate label %s");
  } else {
    label_table[found].target = compiler.next_command;
  }
  return ARGS_CONTINUE_LINE;
}

static int compile_branch(script_command& command) {
  skip_blanks();
  if (*shared.compile_cursor == 0) {
    wait_for_label(label_table[0]);
    return ARGS_COMPLETE;
  }
  read_label_name();
  int found = find_label(compiler.next_label);
  if (found == REF_NONE) {
    command.argument = REF_NONE;
    take_label_entry(compiler.next_command, REF_NONE);
  } else if (label_table[found].target != REF_NONE) {
    command.argument = label_table[found].target;
  } else {
    wait_for_label(label_table[found]);
  }
  return ARGS_COMPLETE;
}

// More open blocks than the stack holds are refused like the other limits.
static int open_block(script_command& command) {
  command.flags ^= FLAG_NEGATED;
  if (compiler.brace_depth == BRACE_STACK_SIZE) report_script_error("too many nested {'s: %s");
  brace_stack[compiler.brace_depth++] = compiler.next_command;
  advance_command_slot();
  return ARGS_CONTINUE_LINE;
}

static int close_block(const script_command& command) {
  no_addresses(command);
  if (compiler.brace_depth == 0) report_script_error("too many }'s");
  command_table[brace_stack[--compiler.brace_depth]].argument = compiler.next_command;
  return ARGS_CONTINUE_LINE;
}

static int compile_text(script_command& command) {
  if (*shared.compile_cursor == '\\') {
    ++shared.compile_cursor;
    if (*shared.compile_cursor == '\n') ++shared.compile_cursor;
  }
  command.argument = compiler.text_pool_next;
  compiler.text_pool_next = read_text(compiler.text_pool_next);
  return ARGS_COMPLETE;
}

// Names the output file given by the rest of the line. Equal paths share one
// entry. Nothing is opened here: a script that fails to compile, or a run
// refused because an input is also an output, must leave every file as it
// was, so the files are opened in script order once the run is known to be
// sound (open_output_files).
static int name_output_file(script_command& command) {
  if (shared.output_file_count == OUTPUT_FILE_TABLE_SIZE) report_script_error("too many w files");
  output_file& scratch = output_files[shared.output_file_count];
  scratch.path = text_pool + compiler.text_pool_next;
  compiler.text_pool_next = read_text(compiler.text_pool_next);
  const char* path = reinterpret_cast<const char*>(scratch.path);
  for (int i = shared.output_file_count - 1; i >= 0; --i) {
    if (std::strcmp(reinterpret_cast<const char*>(output_files[i].path), path) == 0) {
      command.output_entry = i;
      return ARGS_COMPLETE;
    }
  }
  command.output_entry = shared.output_file_count;
  ++shared.output_file_count;
  return ARGS_COMPLETE;
}

// An output file named by a 'w' right after a listing letter or the flags
// of `s`.
static int compile_optional_file(script_command& command) {
  if (*shared.compile_cursor != 'w') return ARGS_COMPLETE;
  ++shared.compile_cursor;
  return name_output_file(command);
}

// The number of an occurrence flag, saturated (rix_limits.h).
static int16_t read_occurrence() {
  int value = 0;
  while (*shared.compile_cursor >= '0' && *shared.compile_cursor <= '9') {
    value = value * 10 + (*shared.compile_cursor++ - '0');
    if (value > OCCURRENCE_MAX) value = OCCURRENCE_MAX;
  }
  return static_cast<int16_t>(value);
}

static int compile_substitution(script_command& command) {
  if (*shared.compile_cursor == 0) report_script_error("RE not terminated: %s");
  unsigned char delimiter = *shared.compile_cursor++;
  command.argument = compiler.text_pool_next;
  int end = compile_pattern(command.argument, delimiter);
  if (end == POSITION_FAIL) report_script_error("garbled command %s");
  compiler.text_pool_next = end;
  if (end == command.argument) {
    ++shared.compile_cursor;
    // Only a pattern can be reused: not a line number or $ address.
    if (compiler.last_pattern == REF_NONE || text_pool[compiler.last_pattern] == RE_LINE || text_pool[compiler.last_pattern] == RE_LAST)
      report_script_error("first RE must be non-null");
    command.argument = compiler.last_pattern;
  } else {
    compiler.last_pattern = command.argument;
  }

  command.replacement = compiler.text_pool_next;
  if (compiler.text_pool_next > text_pool_end) report_script_error("too much text: %s");
  end = compile_replacement(command.replacement, delimiter);
  if (end == POSITION_FAIL) report_script_error("garbled command %s");
  compiler.text_pool_next = end;

  if (run.global_by_default) command.flags |= FLAG_GLOBAL;
  for (;;) {
    unsigned char c = *shared.compile_cursor;
    if (c == 'g') {
      command.flags ^= FLAG_GLOBAL;
    } else if (c == 'p') {
      command.flags = static_cast<uint16_t>((command.flags & ~FLAG_PRINT_FIRST) | FLAG_PRINT);
    } else if (c == 'P') {
      command.flags = static_cast<uint16_t>((command.flags & ~FLAG_PRINT) | FLAG_PRINT_FIRST);
    } else if (c >= '0' && c <= '9') {
      // A second number is left for the trailing-characters check.
      if (command.occurrence != 0) break;
      command.occurrence = read_occurrence();
      continue;
    } else {
      break;
    }
    ++shared.compile_cursor;
  }
  return compile_optional_file(command);
}

static int compile_translation(script_command& command) {
  if (*shared.compile_cursor == 0) report_script_error("garbled command %s");
  unsigned char delimiter = *shared.compile_cursor++;
  command.argument = compiler.text_pool_next;
  int end = compile_transliteration(command.argument, delimiter);
  if (end == POSITION_FAIL) report_script_error("garbled command %s");
  compiler.text_pool_next = end;
  if (compiler.text_pool_next > text_pool_end) report_script_error("too much text: %s");
  return ARGS_COMPLETE;
}

int compile_arguments(unsigned char letter) {
  script_command& command = command_table[compiler.next_command];
  // ORDER CODE: one case for every letter whose command_codes entry has
  // CODE_HAS_ARGUMENTS. The switch is on the letter, not the code, because
  // ':' and '}' share CODE_END and '{' shares CODE_BRANCH with 'b'.
  switch (letter) {
    case ':': return define_label(command);
    case '{': return open_block(command);
    case '}': return close_block(command);
    case '=':
    case 'q':
      one_address(command);
      return ARGS_COMPLETE;
    case 'a':
    case 'i':
    case 'r':
      one_address(command);
      return compile_text(command);
    case 'c': return compile_text(command);
    case 'b':
    case 't':
    case 'T': return compile_branch(command);
    case 'D':
      command.argument = 0;
      return ARGS_COMPLETE;
    case 'l':
    case 'L': return compile_optional_file(command);
    case 'w':
    case 'W': return name_output_file(command);
    case 's': return compile_substitution(command);
    case 'y': return compile_translation(command);
    default:
      // A letter without arguments never comes here: a missing case.
      internal_error("command", letter);
  }
}
