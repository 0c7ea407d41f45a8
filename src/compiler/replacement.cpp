// The replacement template of `s` and the translation table of `y`.
#include <cstring>

#include "compiler/compiler.h"

static int rest_of_line(const compile_state& c) {
  return static_cast<int>(std::strlen(reinterpret_cast<const char*>(c.compile_cursor)));
}

int compile_replacement(compile_state& state, int destination, unsigned char delimiter) {
  // Each character of the text yields at most two template bytes.
  if (!pool_reserve(state, destination, 2 * rest_of_line(state) + 1)) return POSITION_FAIL;
  unsigned char* const text_pool = state.out.text_pool;
  const unsigned char*& cursor = state.compile_cursor;
  int at = destination;
  for (;;) {
    unsigned char c = *cursor++;
    if (c == '\\') {
      unsigned char x = *cursor++;
      if (x == 0) return POSITION_FAIL;
      if (x >= '0' && x <= '9') {
        if (x - '0' > state.group_count) return POSITION_FAIL;
        text_pool[at++] = TEMPLATE_ESCAPE;
        text_pool[at++] = x;
        continue;
      }
      if (x == 't') x = '\t';
      else if (x == 'r') x = '\r';
      else if (x == 'n') x = '\n';
      c = x;
    } else if (c == delimiter) {
      text_pool[at++] = 0;
      return at;
    } else if (c == '&') {
      text_pool[at++] = TEMPLATE_ESCAPE;
      text_pool[at++] = '0';
      continue;
    } else if (c == 0) {
      return POSITION_FAIL;
    }
    text_pool[at++] = c;
    if (c == TEMPLATE_ESCAPE) text_pool[at++] = c;
  }
}

// One character of the second string: a backslash before 'n' is a newline,
// any other character stands for itself.
static unsigned char second_string_character(const unsigned char*& p) {
  if (p[0] == '\\' && p[1] == 'n') {
    p += 2;
    return '\n';
  }
  return *p++;
}

// One character of the first string. Besides "\n", a backslash before the
// delimiter or before another backslash stands for that character: the end
// of the first string is found by passing over every backslash pair, so the
// same pairs are read as one character here, and the two readings agree.
// Any other backslash stands for itself.
static unsigned char first_string_character(const unsigned char*& p, unsigned char delimiter) {
  if (p[0] == '\\' && (p[1] == 'n' || p[1] == delimiter || p[1] == '\\')) {
    unsigned char c = p[1] == 'n' ? '\n' : p[1];
    p += 2;
    return c;
  }
  return *p++;
}

int compile_transliteration(compile_state& state, int destination, unsigned char delimiter) {
  // Find the second string.
  const unsigned char* p = state.compile_cursor;
  for (;;) {
    unsigned char c = *p;
    if (c == delimiter) break;
    if (c == '\\') c = *++p;
    if (c == 0 || c == '\n') return POSITION_FAIL;
    ++p;
  }
  const unsigned char* second = p + 1;

  if (!pool_reserve(state, destination, TRANSLATION_TABLE_SIZE)) return POSITION_FAIL;
  unsigned char* table = state.out.text_pool + destination;
  std::memset(table, 0, TRANSLATION_TABLE_SIZE);
  const unsigned char* first = state.compile_cursor;
  for (;;) {
    if (*first == delimiter) {
      if (*second != delimiter) return POSITION_FAIL;
      state.compile_cursor = second + 1;
      break;
    }
    unsigned char from = first_string_character(first, delimiter);
    unsigned char to = second_string_character(second);
    table[from] = to;
    if (to == delimiter || to == 0) return POSITION_FAIL;
  }
  for (int i = 0; i < TRANSLATION_TABLE_SIZE; ++i)
    if (table[i] == 0) table[i] = static_cast<unsigned char>(i);
  return destination + TRANSLATION_TABLE_SIZE;
}

translation_plan translation_plan_of(const unsigned char* table) {
  translation_plan plan;
  int low = -1;
  int high = -1;
  for (int v = 0; v < TRANSLATION_TABLE_SIZE; ++v) {
    if (table[v] == v) continue;
    const int delta = table[v] - v;
    if (low < 0) {
      low = high = v;
      plan.delta = static_cast<unsigned char>(delta);
      continue;
    }
    if (v != high + 1 || static_cast<unsigned char>(delta) != plan.delta) {
      low = -1;
      break;
    }
    high = v;
  }
  plan.identity = low < 0 && high < 0;
  plan.one_run = low >= 0;
  if (plan.one_run) {
    plan.low = static_cast<unsigned char>(low);
    plan.span = static_cast<unsigned char>(high - low);
  }
  return plan;
}
