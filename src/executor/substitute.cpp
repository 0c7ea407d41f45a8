// Substitution: find the matches an `s` command asks for and replace each by
// the expansion of its template, building the new text in work_buffer.
#include <cstring>

#include "base/fuzz_hooks.h"
#include "executor/executor.h"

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
  if (fuzz_work_limit_passed(cycle.build_at)) end_run(EXIT_OK);
  work_buffer[cycle.build_at] = 0;
  std::memcpy(pattern_space, work_buffer, static_cast<std::size_t>(cycle.build_at) + 1);
  shared.pattern_end = cycle.build_at;
}

// ---- Global substitution in one pass --------------------------------------
//
// Replacing every match by rebuilding the whole text each time costs the
// length of the text per match. As long as the new text stays below
// SPACE_MAX characters, the same result comes from one pass: the searches
// run over the unchanged text in pattern_space (a continued search looks
// only forward from the previous match, so the text before it does not
// matter), the new text grows in work_buffer, and it is copied back once.
// When a replacement would bring the new text to the limit, the text is put
// together as the rebuilding would have left it, and the rest goes on by
// rebuilding, which applies the limit rules exactly.

// The text that the span from..to of the current text inserts, as
// copy_span reads it: a group the match did not pass through inserts nothing.
static int span_length(int from, int to) {
  if (from < 0 || to > shared.pattern_end || from >= to) return 0;
  return to - from;
}

static int expansion_length(const unsigned char* t) {
  int length = 0;
  for (; *t != 0; ++t) {
    if (*t != TEMPLATE_ESCAPE) {
      ++length;
    } else if (*++t == TEMPLATE_ESCAPE) {
      ++length;
    } else if (*t == '0') {
      length += span_length(re.match_start, re.match_end);
    } else {
      length += span_length(re.group_start[*t - '1'], re.group_end[*t - '1']);
    }
  }
  return length;
}

// Writes the expansion of the template at `t` to work_buffer at `at`, where
// it is known to fit; returns the end.
static int write_expansion(const unsigned char* t, int at) {
  for (; *t != 0; ++t) {
    int from = 0;
    int to = 0;
    if (*t != TEMPLATE_ESCAPE) {
      work_buffer[at++] = *t;
      continue;
    }
    if (*++t == TEMPLATE_ESCAPE) {
      work_buffer[at++] = *t;
      continue;
    }
    if (*t == '0') {
      from = re.match_start;
      to = re.match_end;
    } else {
      from = re.group_start[*t - '1'];
      to = re.group_end[*t - '1'];
    }
    // A group the match did not pass through holds no position at all.
    int length = span_length(from, to);
    if (length == 0) continue;
    std::memcpy(work_buffer + at, pattern_space + from, static_cast<std::size_t>(length));
    at += length;
  }
  return at;
}

// The new text so far: `built` bytes in work_buffer, standing for the text
// of pattern_space before `consumed`.
struct one_pass {
  int built = 0;
  int consumed = 0;
};

// Adds the replacement of the current match; false, with nothing added,
// when the new text would reach the limit.
static bool add_replacement(one_pass& pass, const unsigned char* t) {
  const int gap = re.match_start - pass.consumed;
  const int length = expansion_length(t);
  if (pass.built + gap + length + (shared.pattern_end - re.match_end) >= SPACE_MAX) return false;
  std::memcpy(work_buffer + pass.built, pattern_space + pass.consumed, static_cast<std::size_t>(gap));
  pass.built = write_expansion(t, pass.built + gap);
  pass.consumed = re.match_end;
  if (fuzz_work_limit_passed(gap + length)) end_run(EXIT_OK);
  return true;
}

// Puts the new text so far and the rest of the old one into pattern_space,
// as rebuilding after each match would have left it; returns how far the
// rest moved.
static int finish_pass(const one_pass& pass) {
  const int rest = shared.pattern_end - pass.consumed;
  std::memmove(pattern_space + pass.built, pattern_space + pass.consumed, static_cast<std::size_t>(rest) + 1);
  std::memcpy(pattern_space, work_buffer, static_cast<std::size_t>(pass.built));
  shared.pattern_end = pass.built + rest;
  return pass.built - pass.consumed;
}

// Moves the match record by `shift`, with the text it points into.
static void shift_match(int shift) {
  re.match_start += shift;
  re.match_end += shift;
  for (int k = 0; k < GROUP_MAX; ++k) {
    if (re.group_start[k] >= 0) re.group_start[k] += shift;
    if (re.group_end[k] >= 0) re.group_end[k] += shift;
  }
}

// The later matches of a pattern that is a plain string are the places
// where the string stands, left to right and without overlap: they are found
// directly and each gets the same expansion, computed once. Returns
// STRINGS_DONE with the pass complete, STRINGS_AT_LIMIT with the match record
// on the match that would reach the limit, or STRINGS_NOT_PLAIN.
constexpr int STRINGS_DONE = 0;
constexpr int STRINGS_AT_LIMIT = 1;
constexpr int STRINGS_NOT_PLAIN = 2;

// The plain string and expansion of the `s` command used last: found once
// per command rather than once per line.
static unsigned char string_expansion[SPACE_SIZE];

static void plan_strings(int index, const script_command& command) {
  string_plan& plan = cycle.strings;
  plan = string_plan{};
  plan.command = index;
  pattern_literal& string = plan.string;
  if (!plain_string(command.argument, string)) return;
  plan.searchable = true;
  int length = 0;
  for (const unsigned char* t = text_pool + command.replacement; *t != 0; ++t) {
    const unsigned char* piece = t;
    int piece_length = 1;
    if (*t == TEMPLATE_ESCAPE && *++t != TEMPLATE_ESCAPE) {
      // A plain string has no groups: only the whole match can be named.
      if (*t != '0') return;
      piece = string.bytes;
      piece_length = string.length;
    }
    if (length + piece_length >= SPACE_MAX) return;
    std::memcpy(string_expansion + length, piece, static_cast<std::size_t>(piece_length));
    length += piece_length;
  }
  plan.expansion_length = length;
  plan.plain = true;
}

static int replace_later_strings(one_pass& pass) {
  const string_plan& plan = cycle.strings;
  if (!plan.plain) return STRINGS_NOT_PLAIN;
  const pattern_literal& string = plan.string;
  const unsigned char* expansion = string_expansion;
  const int length = plan.expansion_length;
  for (;;) {
    if (pattern_space[pass.consumed] == 0) return STRINGS_DONE;
    const int rest = shared.pattern_end - pass.consumed;
    const int at = pass.consumed + find_string(pattern_space + pass.consumed, rest, string);
    if (at == shared.pattern_end) return STRINGS_DONE;
    const int gap = at - pass.consumed;
    if (pass.built + gap + length + (shared.pattern_end - at - string.length) >= SPACE_MAX) {
      re.match_start = at;
      re.match_end = at + string.length;
      return STRINGS_AT_LIMIT;
    }
    std::memcpy(work_buffer + pass.built, pattern_space + pass.consumed, static_cast<std::size_t>(gap));
    std::memcpy(work_buffer + pass.built + gap, expansion, static_cast<std::size_t>(length));
    pass.built += gap + length;
    pass.consumed = at + string.length;
    if (fuzz_work_limit_passed(gap + length)) end_run(EXIT_OK);
  }
}

// A plain string replaced by an expansion of its own length: every match is
// overwritten where it stands, and the text around it does not move.
static void overwrite_strings() {
  const string_plan& plan = cycle.strings;
  const int length = plan.string.length;
  for (;;) {
    std::memcpy(pattern_space + re.match_start, string_expansion, static_cast<std::size_t>(length));
    const int from = re.match_end;
    const int found = from + find_string(pattern_space + from, shared.pattern_end - from, plan.string);
    if (found == shared.pattern_end) return;
    re.match_start = found;
    re.match_end = found + length;
  }
}

// The text as it stood before a global `s` began rebuilding it: a later
// search that gives up must leave the line as it was before the command.
static unsigned char text_before[SPACE_SIZE];

// Replaces the current match and every later one; false, with the text as
// it was, when a later search gave up.
static bool substitute_all(const script_command& command) {
  // A full pattern space would say "line too long" at every replacement,
  // as the rebuilding below does.
  if (cycle.strings.plain && cycle.strings.expansion_length == cycle.strings.string.length &&
      shared.pattern_end < SPACE_MAX) {
    overwrite_strings();
    return true;
  }
  const unsigned char* t = text_pool + command.replacement;
  one_pass pass;
  bool rebuilding = !add_replacement(pass, t);
  if (!rebuilding) {
    const int strings = replace_later_strings(pass);
    if (strings == STRINGS_DONE) {
      finish_pass(pass);
      return true;
    }
    rebuilding = strings == STRINGS_AT_LIMIT;
  }
  // Until finish_pass the text in pattern_space is the old one.
  while (!rebuilding) {
    if (pattern_space[re.match_end] == 0) {
      finish_pass(pass);
      return true;
    }
    if (!match_line(command.argument, SEARCH_CONTINUE)) {
      if (re.search_gave_up) return false;
      finish_pass(pass);
      return true;
    }
    rebuilding = !add_replacement(pass, t);
  }
  const int old_end = shared.pattern_end;
  std::memcpy(text_before, pattern_space, static_cast<std::size_t>(old_end) + 1);
  shift_match(finish_pass(pass));
  build_substitution(command.replacement);
  if (pattern_space[re.match_end] == 0) return true;
  while (match_line(command.argument, SEARCH_CONTINUE)) {
    build_substitution(command.replacement);
    if (pattern_space[re.match_end] == 0) return true;
  }
  if (!re.search_gave_up) return true;
  std::memcpy(pattern_space, text_before, static_cast<std::size_t>(old_end) + 1);
  shared.pattern_end = old_end;
  return false;
}

// One replacement: the expansion is built apart in work_buffer, the rest of
// the line moves once (not at all when the lengths agree) and the expansion
// is copied into the gap, instead of the whole line being built anew and
// copied back. False, with nothing done, when the new text would reach the
// limit, whose rules build_substitution applies.
static bool replace_in_place(int template_offset) {
  const unsigned char* t = text_pool + template_offset;
  const int length = expansion_length(t);
  const int matched = re.match_end - re.match_start;
  const int new_end = shared.pattern_end - matched + length;
  if (new_end >= SPACE_MAX) return false;
  write_expansion(t, 0);
  if (length != matched)
    std::memmove(pattern_space + re.match_start + length, pattern_space + re.match_end,
                 static_cast<std::size_t>(shared.pattern_end - re.match_end) + 1);
  std::memcpy(pattern_space + re.match_start, work_buffer, static_cast<std::size_t>(length));
  shared.pattern_end = new_end;
  // As build_substitution leaves the record for a continued search.
  re.match_end = re.match_start + length;
  re.match_start = re.match_end - matched;
  if (fuzz_work_limit_passed(new_end)) end_run(EXIT_OK);
  return true;
}

// One replacement of a plain string by its expansion worked out before,
// when the new text stays below the limit: no template is read.
static bool replace_string_once() {
  const string_plan& plan = cycle.strings;
  if (!plan.plain) return false;
  const int length = plan.expansion_length;
  const int matched = re.match_end - re.match_start;
  const int new_end = shared.pattern_end - matched + length;
  if (new_end >= SPACE_MAX) return false;
  if (length != matched)
    std::memmove(pattern_space + re.match_start + length, pattern_space + re.match_end,
                 static_cast<std::size_t>(shared.pattern_end - re.match_end) + 1);
  for (int i = 0; i < length; ++i) pattern_space[re.match_start + i] = string_expansion[i];
  shared.pattern_end = new_end;
  re.match_end = re.match_start + length;
  re.match_start = re.match_end - matched;
  if (fuzz_work_limit_passed(new_end)) end_run(EXIT_OK);
  return true;
}

// The next match of the command's pattern: the first one, or the one after
// the current match. A plain string is looked for directly and fills the
// match record as the matcher would (no groups); else the matcher searches.
static bool next_match(const script_command& command, int count) {
  const int mode = count == 0 ? SEARCH_FROM_START : SEARCH_CONTINUE;
  if (!cycle.strings.searchable) return match_line(command.argument, mode) != 0;
  const int from = count == 0 ? 0 : re.match_end;
  const int found = from + find_string(pattern_space + from, shared.pattern_end - from, cycle.strings.string);
  if (found == shared.pattern_end) return false;
  re.match_start = found;
  re.match_end = found + cycle.strings.string.length;
  for (int k = 0; k < GROUP_MAX; ++k) re.group_start[k] = re.group_end[k] = REF_NONE;
  return true;
}

int substitute(int index) {
  const script_command& command = command_table[index];
  if (cycle.strings.command != index) plan_strings(index, command);
  int count = 0;
  while (next_match(command, count)) {
    ++count;
    if (command.occurrence != 0 && command.occurrence != count) continue;
    if ((command.flags & FLAG_GLOBAL) != 0) return substitute_all(command) ? 1 : 0;
    if (!replace_string_once() && !replace_in_place(command.replacement)) build_substitution(command.replacement);
    return 1;
  }
  return 0;
}
