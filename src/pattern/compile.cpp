// The pattern compiler: one pass over the pattern text at the source's
// cursor, writing the byte code of pattern.h into the source's pool.
#include <cstring>

#include "pattern/pattern.h"

namespace {

// A named class of a bracket expression: its name and its members as items,
// each a range "x-y" (both ends included) or a single byte.
// Held as arrays, not pointers, so that the table needs no relocation and
// stays in read-only memory whatever the code model.
struct character_class {
  char name[8];
  char members[24];
};

// Searched in this order; names are unique, so the order only fixes the cost.
constexpr character_class class_table[] = {
    {"alnum", "a-zA-Z0-9"},
    {"lower", "a-z"},
    {"space", " \f\n\r\t\v"},
    {"alpha", "a-zA-Z"},
    {"digit", "0-9"},
    {"upper", "A-Z"},
    {"blank", " \t"},
    {"xdigit", "0-9A-Fa-f"},
    {"cntrl", "\x01-\x1f\x7f"},
    {"print", " -~"},
    {"graph", "!-~"},
    {"punct", "!-/:-@[-`{-~"},
};
static_assert(sizeof class_table / sizeof class_table[0] == 12);

// State of one compile. Positions are pool offsets.
struct compile_state {
  pattern_source* source;
  unsigned char* pool;
  int destination;           // where the pattern starts (its anchored byte)
  int out;                   // next byte to write
  int previous_element;      // what a '*' or "\+" applies to, or REF_NONE
  int open_number[GROUP_MAX];  // groups opened and not closed, innermost last
  int open_position[GROUP_MAX];
  int open_count;
  unsigned closed;           // bit k: group k has been closed
  unsigned char delimiter;
};

int written(const compile_state& state) { return state.out - state.destination; }

// Reports a script error; POSITION_FAIL.
int fail(compile_state& state, const char* format) {
  return report_script_error(*state.source->error, format, state.source->line);
}

bool failed(const compile_state& state) { return state.source->error->failed; }

// Appends one element of one operand byte.
void write_pair(compile_state& state, unsigned char opcode, unsigned char operand) {
  if (!pool_room(*state.source, state.out, 2)) return;
  state.pool[state.out] = opcode;
  state.pool[state.out + 1] = operand;
  state.out += 2;
}

void write_char(compile_state& state, unsigned char c) { write_pair(state, RE_CHAR, c); }

void write_one(compile_state& state, unsigned char opcode) {
  if (!pool_room(*state.source, state.out, 1)) return;
  state.pool[state.out++] = opcode;
}

void add_member(unsigned char* map, unsigned value) {
  map[value >> 3] = static_cast<unsigned char>(map[value >> 3] | (1u << (value & 7)));
}

// Adds every v with from <= v < to (nothing when from >= to).
void add_half_open_range(unsigned char* map, unsigned from, unsigned to) {
  for (unsigned v = from; v < to; ++v) add_member(map, v);
}

void add_class_members(unsigned char* map, const char* items) {
  const auto* p = reinterpret_cast<const unsigned char*>(items);
  while (*p != 0) {
    if (p[1] == '-' && p[2] != 0) {
      add_half_open_range(map, p[0], p[2] + 1u);
      p += 3;
    } else {
      add_member(map, *p++);
    }
  }
}

// The class whose name is the `length` bytes at `name`, or null.
const character_class* find_class(const unsigned char* name, std::size_t length) {
  for (const character_class& entry : class_table)
    if (std::strlen(entry.name) == length && std::memcmp(entry.name, name, length) == 0) return &entry;
  return nullptr;
}

// With the cursor on the ':' after a '[' inside a bracket expression: the
// first ":]]" further on the line, or null when there is none.
const unsigned char* find_class_end(const unsigned char* colon) {
  for (const unsigned char* p = colon + 1; *p != 0; ++p)
    if (p[0] == ':' && p[1] == ']' && p[2] == ']') return p;
  return nullptr;
}

// A bracket expression; the cursor stands after the '['.
void compile_bracket(compile_state& state) {
  const unsigned char*& cursor = state.source->cursor;
  if (written(state) + 1 + SET_BYTES >= PATTERN_MAX) {
    fail(state, "RE too long: %s");
    return;
  }
  if (!pool_room(*state.source, state.out, 1 + SET_BYTES)) return;
  state.pool[state.out] = RE_SET;
  unsigned char* map = state.pool + state.out + 1;
  std::memset(map, 0, SET_BYTES);
  state.out += 1 + SET_BYTES;

  bool negated = false;
  if (*cursor == '^') {
    negated = true;
    ++cursor;
  }
  // The first content character is taken as it is, even a ']'.
  unsigned char c = *cursor++;
  bool first = true;
  for (;;) {
    if (c == 0) {
      fail(state, "garbled command %s");
      return;
    }
    if (c == '[' && *cursor == ':') {
      // A named class counts only when it closes the expression: its ":]]"
      // ends both, and the search for it may run past other items.
      const unsigned char* end = find_class_end(cursor);
      if (end != nullptr) {
        const character_class* entry = find_class(cursor + 1, static_cast<std::size_t>(end - (cursor + 1)));
        if (entry == nullptr) {
          fail(state, "unknown character class: %s");
          return;
        }
        add_class_members(map, entry->members);
        cursor = end + 2;
        c = *cursor++;  // the ']' that ends the expression
        break;
      }
    }
    if (c == '-' && !first && *cursor != ']') {
      // The ends are the raw bytes around the '-': the one before it as the
      // script wrote it, and the one after it, which is read again as the
      // next content character.
      unsigned char from = cursor[-2];
      unsigned char to = *cursor;
      add_half_open_range(map, from, to);
      c = from < to ? to : from;
    }
    if (c == '\\') {
      unsigned char x = *cursor++;
      if (x == 0) {
        fail(state, "garbled command %s");
        return;
      }
      c = x == 'n' ? '\n' : x == 't' ? '\t' : x == 'r' ? '\r' : x;
    }
    add_member(map, c);
    first = false;
    c = *cursor++;
    if (c == ']') break;
  }
  if (negated)
    for (int i = 0; i < SET_BYTES; ++i) map[i] = static_cast<unsigned char>(~map[i]);
  map[0] = static_cast<unsigned char>(map[0] & ~1u);  // the terminator is never a member
}

// "\+": the previous element (or group) once more, repeated.
void compile_copy(compile_state& state) {
  int from = state.previous_element;
  int length = state.out - from;
  if (!pool_room(*state.source, state.out, length)) return;
  std::memmove(state.pool + state.out, state.pool + from, static_cast<std::size_t>(length));
  state.pool[state.out] = static_cast<unsigned char>(state.pool[state.out] | RE_REPEAT);
  state.previous_element = state.out;
  state.out += length;
}

// An escape; the cursor stands after the backslash. Returns false for a
// pattern that must fail.
bool compile_escape(compile_state& state) {
  int& groups = state.source->group_count;
  unsigned char x = *state.source->cursor++;
  int element = state.out;
  if (x == '(') {
    if (groups == GROUP_MAX) return false;
    state.open_number[state.open_count] = groups;
    state.open_position[state.open_count] = element;
    ++state.open_count;
    write_pair(state, RE_OPEN, static_cast<unsigned char>(groups));
    ++groups;
    state.previous_element = REF_NONE;
    return true;
  }
  if (x == ')') {
    if (state.open_count == 0) return false;
    --state.open_count;
    int k = state.open_number[state.open_count];
    write_pair(state, RE_CLOSE, static_cast<unsigned char>(k));
    state.closed |= 1u << k;
    // A following '*' or "\+" applies to the whole group.
    state.previous_element = state.open_position[state.open_count];
    return true;
  }
  if (x >= '1' && x <= '9' && x != state.delimiter) {
    int k = x - '1';
    if ((state.closed & (1u << k)) == 0) return false;
    write_pair(state, RE_BACKREF, static_cast<unsigned char>(k));
  } else if (x == '\n') {
    return false;
  } else if (x == 0) {
    fail(state, "RE not terminated: %s");
    return false;
  } else if (x == 'n' || x == 't' || x == 'r') {
    write_char(state, x == 'n' ? '\n' : x == 't' ? '\t' : '\r');
  } else if (x == '+') {
    if (state.previous_element == REF_NONE) {
      write_char(state, '+');
    } else {
      compile_copy(state);
      return true;
    }
  } else {
    write_char(state, x);  // the delimiter and every special character
  }
  state.previous_element = element;
  return true;
}

}  // namespace

bool pool_room(pattern_source& source, int at, int count) {
  if (at >= 0 && count >= 0 && at + count <= TEXT_POOL_STORAGE) return true;
  report_script_error(*source.error, "too much text: %s", source.line);
  return false;
}

int compile_pattern(pattern_source& source, int destination, unsigned char delimiter) {
  const unsigned char*& cursor = source.cursor;
  if (*cursor == delimiter) return destination;

  compile_state state{};
  state.source = &source;
  state.pool = source.pool;
  state.destination = destination;
  state.out = destination;
  state.previous_element = REF_NONE;
  state.delimiter = delimiter;
  source.group_count = 0;

  if (*cursor == '^') {
    write_one(state, 1);
    ++cursor;
  } else {
    write_one(state, 0);
  }

  for (;;) {
    if (failed(state)) return POSITION_FAIL;
    if (*cursor == 0) return fail(state, "RE not terminated: %s");
    // The size is tested before each element, so the element written last
    // may take the pattern past PATTERN_MAX; the pool's margin holds that.
    if (written(state) >= PATTERN_MAX) return POSITION_FAIL;
    unsigned char c = *cursor++;
    int element = state.out;
    if (c == delimiter) {
      if (state.open_count != 0) return POSITION_FAIL;
      write_one(state, RE_END);
      return failed(state) ? POSITION_FAIL : state.out;
    }
    switch (c) {
      case '\n':
        return POSITION_FAIL;
      case '*':
        if (state.previous_element == REF_NONE) {
          write_char(state, '*');
          break;
        }
        state.pool[state.previous_element] = static_cast<unsigned char>(state.pool[state.previous_element] | RE_REPEAT);
        continue;  // the repeated element stays the previous one
      case '.':
        write_one(state, RE_ANY);
        break;
      case '$':
        if (*cursor == delimiter) {
          write_one(state, RE_EOL);
        } else {
          write_char(state, '$');
        }
        break;
      case '[':
        compile_bracket(state);
        break;
      case '\\':
        if (!compile_escape(state)) return POSITION_FAIL;
        continue;  // the escape has set the previous element itself
      default:
        write_char(state, c);
        break;
    }
    state.previous_element = element;
  }
}
