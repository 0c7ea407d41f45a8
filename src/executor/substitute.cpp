// Substitution: find the matches an `s` command asks for and replace each by
// the expansion of its template, building the new text in work_buffer.
#include <cstring>

#include "executor/cycle.h"

// cycle.build_at is the write position in work_buffer during one build;
// cycle.said_too_long whether this build has already said that the new text
// is too long.

static void say_too_long() {
  warn("line too long\n");
  cycle.said_too_long = true;
}

// Appends one byte of new text. Writing the 4,000th character gives the
// message "line too long" and the character is kept. Characters beyond do
// not fit the pattern space: they are dropped, and the message is given for
// them once per replacement unless the 4,000th character already gave it.
static void put_byte(unsigned char c) {
  if (cycle.build_at >= SPACE_MAX) {
    if (!cycle.said_too_long) say_too_long();
    return;
  }
  work_buffer[cycle.build_at++] = c;
  if (cycle.build_at == SPACE_MAX) say_too_long();
}

// Appends bytes of new text: one block while they stay below the limit,
// else one at a time, so the limit rules above hold exactly.
static void put_bytes(const unsigned char* from, int count) {
  if (cycle.build_at + count < SPACE_MAX) {
    std::memcpy(work_buffer + cycle.build_at, from, static_cast<std::size_t>(count));
    cycle.build_at += count;
    return;
  }
  for (int i = 0; i < count; ++i) put_byte(from[i]);
}

int copy_span(int destination, int from, int to) {
  cycle.build_at = destination;
  // A group the match did not pass through may hold no position or one past
  // the current text; it inserts nothing.
  if (from < 0 || to > shared.pattern_end || from >= to) return cycle.build_at;
  put_bytes(pattern_space + from, to - from);
  return cycle.build_at;
}

void build_substitution(int template_offset) {
  std::memcpy(work_buffer, pattern_space, static_cast<std::size_t>(re.match_start));
  cycle.build_at = re.match_start;
  cycle.said_too_long = false;
  for (const unsigned char* t = text_pool + template_offset; *t != 0; ++t) {
    if (*t != TEMPLATE_ESCAPE) {
      put_byte(*t);
      continue;
    }
    ++t;
    if (*t == TEMPLATE_ESCAPE) {
      put_byte(*t);
    } else if (*t == '0') {
      cycle.build_at = copy_span(cycle.build_at, re.match_start, re.match_end);
    } else {
      int group = *t - '1';
      cycle.build_at = copy_span(cycle.build_at, re.group_start[group], re.group_end[group]);
    }
  }
  // The next search in continue mode starts right after the inserted text.
  int old_end = re.match_end;
  int length = re.match_end - re.match_start;
  re.match_end = cycle.build_at;
  re.match_start = re.match_end - length;
  if (old_end < shared.pattern_end) put_bytes(pattern_space + old_end, shared.pattern_end - old_end);
  work_buffer[cycle.build_at] = 0;
  std::memcpy(pattern_space, work_buffer, static_cast<std::size_t>(cycle.build_at) + 1);
  shared.pattern_end = cycle.build_at;
}

int substitute(int index) {
  const script_command& command = command_table[index];
  int count = 0;
  bool replaced = false;
  // The first search starts from the start of the text, every later one
  // goes on after the match before it.
  while (match_line(command.argument, count == 0 ? SEARCH_FROM_START : SEARCH_CONTINUE)) {
    ++count;
    if (command.occurrence == 0 || command.occurrence == count) {
      build_substitution(command.replacement);
      replaced = true;
      break;
    }
  }
  if (!replaced) return 0;
  if ((command.flags & FLAG_GLOBAL) == 0) return 1;
  while (match_line(command.argument, SEARCH_CONTINUE)) {
    build_substitution(command.replacement);
    if (pattern_space[re.match_end] == 0) break;
  }
  return 1;
}
