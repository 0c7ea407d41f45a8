// Command arguments: labels and branches, blocks, texts, file names, output
// files, the parts of `s` and `y`, and the address-count rules. Every
// helper returns ARGS_COMPLETE, ARGS_CONTINUE_LINE or ARGS_COMMAND_DROPPED,
// or POSITION_FAIL with the script error recorded.
#include <cstring>

#include "base/platform.h"
#include "compiler/compiler.h"

namespace {

int no_addresses(compile_state& c, const script_command& command) {
  if (command.address1 != REF_NONE) return script_error_here(c, "no addresses allowed for %s");
  return ARGS_COMPLETE;
}

int one_address(compile_state& c, const script_command& command) {
  if (command.address2 != REF_NONE) return script_error_here(c, "only one address allowed for %s");
  return ARGS_COMPLETE;
}

// Copies a name from the rest of the line into the scratch label entry.
bool read_label_name(compile_state& c) {
  c.out.label_table[c.next_label].name = c.text_pool_next;
  c.text_pool_next = read_text(c, c.text_pool_next);
  return !failed(c);
}

// The scratch entry becomes a label; the table keeps one free entry behind
// the last one in use.
bool take_label_entry(compile_state& c, int pending, int target) {
  c.out.label_table[c.next_label].pending = pending;
  c.out.label_table[c.next_label].target = target;
  ++c.next_label;
  c.out.label_count = c.next_label;
  if (c.next_label < LABEL_TABLE_SIZE) return true;
  script_error_here(c, "too many labels: %s");
  return false;
}

// Appends the current command at the end of a label's pending chain.
void wait_for_label(compile_state& c, script_label& label) {
  script_command* commands = c.out.command_table;
  commands[c.next_command].argument = REF_NONE;
  if (label.pending == REF_NONE) {
    label.pending = c.next_command;
    return;
  }
  int last = label.pending;
  while (commands[last].argument != REF_NONE) last = commands[last].argument;
  commands[last].argument = c.next_command;
}

int define_label(compile_state& c, const script_command& command) {
  if (no_addresses(c, command) == POSITION_FAIL || !read_label_name(c)) return POSITION_FAIL;
  const int found = find_label(c, c.next_label);
  if (found == REF_NONE) {
    if (!take_label_entry(c, REF_NONE, c.next_command)) return POSITION_FAIL;
  } else if (c.out.label_table[found].target != REF_NONE) {
    return script_error_here(c, "duplicate label %s");
  } else {
    c.out.label_table[found].target = c.next_command;
  }
  return ARGS_CONTINUE_LINE;
}

int compile_branch(compile_state& c, script_command& command) {
  skip_blanks(c);
  if (*c.compile_cursor == 0) {
    wait_for_label(c, c.out.label_table[0]);
    return ARGS_COMPLETE;
  }
  if (!read_label_name(c)) return POSITION_FAIL;
  const int found = find_label(c, c.next_label);
  if (found == REF_NONE) {
    command.argument = REF_NONE;
    if (!take_label_entry(c, c.next_command, REF_NONE)) return POSITION_FAIL;
  } else if (c.out.label_table[found].target != REF_NONE) {
    command.argument = c.out.label_table[found].target;
  } else {
    wait_for_label(c, c.out.label_table[found]);
  }
  return ARGS_COMPLETE;
}

// More open blocks than the stack holds are refused like the other limits.
int open_block(compile_state& c, script_command& command) {
  command.flags ^= FLAG_NEGATED;
  if (c.brace_depth == BRACE_STACK_SIZE) return script_error_here(c, "too many nested {'s: %s");
  c.brace_stack[c.brace_depth++] = c.next_command;
  if (!advance_command_slot(c)) return POSITION_FAIL;
  return ARGS_CONTINUE_LINE;
}

int close_block(compile_state& c, const script_command& command) {
  if (no_addresses(c, command) == POSITION_FAIL) return POSITION_FAIL;
  if (c.brace_depth == 0) return script_error_here(c, "too many }'s");
  c.out.command_table[c.brace_stack[--c.brace_depth]].argument = c.next_command;
  return ARGS_CONTINUE_LINE;
}

int compile_text(compile_state& c, script_command& command) {
  if (*c.compile_cursor == '\\') {
    ++c.compile_cursor;
    if (*c.compile_cursor == '\n') ++c.compile_cursor;
  }
  command.argument = c.text_pool_next;
  c.text_pool_next = read_text(c, c.text_pool_next);
  return failed(c) ? POSITION_FAIL : ARGS_COMPLETE;
}

// Names the output file given by the rest of the line. Equal paths share one
// entry. Nothing is opened here: a script that fails to compile, or a run
// refused because an input is also an output, must leave every file as it
// was, so the run opens the files in script order once it is known to be
// sound. Whether a new path can be created is judged now, without touching
// it, so that a command whose file cannot be is dropped here and takes no
// slot: what depends on an empty command table (the implicit script, "#n",
// the command limit) sees the script as it will run.
int name_output_file(compile_state& c, script_command& command) {
  program& out = c.out;
  if (out.output_file_count == OUTPUT_FILE_TABLE_SIZE) return script_error_here(c, "too many w files");
  const int path = c.text_pool_next;
  c.text_pool_next = read_text(c, c.text_pool_next);
  if (failed(c)) return POSITION_FAIL;
  for (int i = out.output_file_count - 1; i >= 0; --i) {
    if (std::strcmp(output_path(out, i), pool_text(out, path)) == 0) {
      command.output = i;
      return ARGS_COMPLETE;
    }
  }
  if (c.judge_output_files && !os_may_create(pool_text(out, path))) {
    if (c.notices != nullptr && !append_message(*c.notices, "cannot create %s\n", pool_text(out, path)))
      c.error.memory_lost = true;
    c.outputs_dropped = true;
    return ARGS_COMMAND_DROPPED;
  }
  out.output_files[out.output_file_count] = path;
  command.output = out.output_file_count;
  ++out.output_file_count;
  return ARGS_COMPLETE;
}

// An output file named by a 'w' right after a listing letter or the flags
// of `s`.
int compile_optional_file(compile_state& c, script_command& command) {
  if (*c.compile_cursor != 'w') return ARGS_COMPLETE;
  ++c.compile_cursor;
  return name_output_file(c, command);
}

// The number of an occurrence flag, saturated (rix_limits.h).
int16_t read_occurrence(compile_state& c) {
  int value = 0;
  while (*c.compile_cursor >= '0' && *c.compile_cursor <= '9') {
    value = value * 10 + (*c.compile_cursor++ - '0');
    if (value > OCCURRENCE_MAX) value = OCCURRENCE_MAX;
  }
  return static_cast<int16_t>(value);
}

// The flags after the replacement of `s`.
void compile_substitution_flags(compile_state& c, script_command& command) {
  if (c.global_by_default) command.flags |= FLAG_GLOBAL;
  for (;;) {
    const unsigned char ch = *c.compile_cursor;
    if (ch == 'g') {
      command.flags ^= FLAG_GLOBAL;
    } else if (ch == 'p') {
      command.flags = static_cast<uint16_t>((command.flags & ~FLAG_PRINT_FIRST) | FLAG_PRINT);
    } else if (ch == 'P') {
      command.flags = static_cast<uint16_t>((command.flags & ~FLAG_PRINT) | FLAG_PRINT_FIRST);
    } else if (ch >= '0' && ch <= '9') {
      // A second number is left for the trailing-characters check.
      if (command.occurrence != 0) break;
      command.occurrence = read_occurrence(c);
      continue;
    } else {
      break;
    }
    ++c.compile_cursor;
  }
}

int compile_substitution(compile_state& c, script_command& command) {
  if (*c.compile_cursor == 0) return script_error_here(c, "RE not terminated: %s");
  const unsigned char delimiter = *c.compile_cursor++;
  command.argument = c.text_pool_next;
  pattern_source source = pattern_source_of(c);
  int end = compile_pattern(source, command.argument, delimiter);
  take_cursor(c, source);
  if (failed(c)) return POSITION_FAIL;
  if (end == POSITION_FAIL) return script_error_here(c, "garbled command %s");
  c.text_pool_next = end;
  if (end == command.argument) {
    ++c.compile_cursor;
    // Only a pattern can be reused: not a line number or $ address.
    if (c.last_pattern == REF_NONE || !is_pattern_address(c.out, c.last_pattern))
      return script_error_here(c, "first RE must be non-null");
    command.argument = c.last_pattern;
  } else {
    c.last_pattern = command.argument;
  }

  command.replacement = c.text_pool_next;
  if (c.text_pool_next > TEXT_POOL_SIZE) return script_error_here(c, "too much text: %s");
  end = compile_replacement(c, command.replacement, delimiter);
  if (failed(c)) return POSITION_FAIL;
  if (end == POSITION_FAIL) return script_error_here(c, "garbled command %s");
  c.text_pool_next = end;

  compile_substitution_flags(c, command);
  return compile_optional_file(c, command);
}

int compile_translation(compile_state& c, script_command& command) {
  if (*c.compile_cursor == 0) return script_error_here(c, "garbled command %s");
  const unsigned char delimiter = *c.compile_cursor++;
  command.argument = c.text_pool_next;
  const int end = compile_transliteration(c, command.argument, delimiter);
  if (failed(c)) return POSITION_FAIL;
  if (end == POSITION_FAIL) return script_error_here(c, "garbled command %s");
  c.text_pool_next = end;
  if (c.text_pool_next > TEXT_POOL_SIZE) return script_error_here(c, "too much text: %s");
  return ARGS_COMPLETE;
}

}  // namespace

int compile_arguments(compile_state& c, unsigned char letter) {
  script_command& command = c.out.command_table[c.next_command];
  // ORDER CODE: one case for every letter whose command_codes entry has
  // CODE_HAS_ARGUMENTS. The switch is on the letter, not the code, because
  // ':' and '}' share CODE_END and '{' shares CODE_BRANCH with 'b'.
  switch (letter) {
    case ':': return define_label(c, command);
    case '{': return open_block(c, command);
    case '}': return close_block(c, command);
    case '=':
    case 'q':
      return one_address(c, command);
    case 'a':
    case 'i':
    case 'r':
      if (one_address(c, command) == POSITION_FAIL) return POSITION_FAIL;
      return compile_text(c, command);
    case 'c': return compile_text(c, command);
    case 'b':
    case 't':
    case 'T': return compile_branch(c, command);
    case 'D':
      command.argument = 0;
      return ARGS_COMPLETE;
    case 'l':
    case 'L': return compile_optional_file(c, command);
    case 'w':
    case 'W': return name_output_file(c, command);
    case 's': return compile_substitution(c, command);
    case 'y': return compile_translation(c, command);
    default:
      // A letter without arguments never comes here: a missing case.
      fail_script(c.error, SCRIPT_ERROR_INTERNAL);
      if (!append_message(c.error.text, "rix: internal command error, %o\n", static_cast<unsigned>(letter)))
        c.error.memory_lost = true;
      return POSITION_FAIL;
  }
}
