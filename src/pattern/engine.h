// The search in progress: what the interpreter (match.cpp), the searches
// (search.cpp) and the memory of failed attempts (memo.cpp) share while one
// search runs. Internal to the pattern engine; nothing outside src/pattern/
// but its tests includes it.
#pragma once

#include <bit>
#include <cstdint>

#include "base/bytes.h"

#include "pattern/matcher.h"

// Whether the set element at `element` holds c.
inline bool in_set(const unsigned char* pool, int element, unsigned char c) {
  return (pool[element + 1 + (c >> 3)] >> (c & 7) & 1) != 0;
}

// An opcode that cannot occur: a corrupt byte code. The search fails at
// once (it counts as given up, which every loop of the matcher heeds), and
// match_pattern hands the opcode to the caller.
// Cold and out of line: it never happens in a sound program, and the
// matcher's hot loops stay small without it.
[[gnu::cold, gnu::noinline]] void opcode_error(matcher& m, unsigned char opcode);

// Where the run of characters that a repeated one-character element takes
// from a position ends. The search remembers, per element, the last long run
// it scanned: every position inside that run (or at its end) ends where it
// ended, so starts and ends that move along one run do not scan it again,
// and no search scans a long run more than once per element. A short run
// costs less to scan than to remember. An entry belongs to the search whose
// serial number it carries.
inline constexpr int RUN_WORTH_REMEMBERING = 16;
void remember_run(matcher& m, int element, int from, int to);

// The run that the repeated RE_CHAR or RE_SET at `element` takes from s.
// Only a run that goes on past RUN_WORTH_REMEMBERING characters looks for
// what was remembered.
inline int run_end(matcher& m, int element, int s) {
  const unsigned char* const pool = m.pool;
  const unsigned char* const text = m.text;
  int p = s;
  const int short_end = s + RUN_WORTH_REMEMBERING;
  const bool one_char = pool[element] == (RE_CHAR | RE_REPEAT);
  const unsigned char c = pool[element + 1];
  if (one_char) {
    while (p < short_end && text[p] == c) ++p;
  } else {
    while (p < short_end && in_set(pool, element, text[p])) ++p;
  }
  if (p < short_end) return p;
  const remembered_run& last = m.remembered_runs[element - m.search.pattern_at];
  if (s <= last.to && last.from <= s && last.serial == m.search.serial) return last.to;
  if (one_char) {
    while (text[p] == c) ++p;
  } else {
    while (in_set(pool, element, text[p])) ++p;
  }
  if (m.fast_paths) remember_run(m, element, s, p);
  return p;
}

// The last position in [s, q] whose byte is c, or s - 1. Sixteen bytes at
// a time while they lie inside the range: a run of `.*` gives back most of
// a line to reach the character the rest begins with.
inline int last_byte_at(const unsigned char* text, int s, int q, unsigned char c) {
  while (q - 15 >= s) {
    const unsigned bits = byte_bits_16(text + q - 15, c);
    if (bits != 0) return q - 15 + (31 - std::countl_zero(bits));
    q -= 16;
  }
  while (q >= s && text[q] != c) --q;
  return q;
}

// match_here: whether the pattern from the element at pool offset `element`
// on matches the text from `position`; on a match at RE_END it sets
// match_end. `iteration` is REF_NONE, or the number of a repeated group whose
// one iteration is being matched: the call then succeeds at that group's
// RE_CLOSE. It belongs to the search that search_match runs.
int match_here(matcher& m, int position, int element, int iteration);

// match_here as a new attempt (match.cpp): counts the step, skips an
// attempt known to fail, and takes back the group writes of one that fails.
int try_here(matcher& m, int position, int element, int iteration);

// Bytes taken by the element with this opcode, as compile.cpp writes it;
// -1 for a byte that is no opcode.  ORDER OPCODE
inline int pattern_element_length(unsigned char opcode) {
  switch (opcode) {
    case RE_CHAR:
    case RE_CHAR | RE_REPEAT:
    case RE_OPEN:
    case RE_OPEN | RE_REPEAT:
    case RE_CLOSE:
    case RE_BACKREF:
    case RE_BACKREF | RE_REPEAT:
      return 2;
    case RE_ANY:
    case RE_ANY | RE_REPEAT:
    case RE_EOL:
    case RE_END:
      return 1;
    case RE_SET:
    case RE_SET | RE_REPEAT:
      return 1 + SET_BYTES;
    default:
      return -1;
  }
}

// The same inside a search, where a byte that is no opcode faults it (and
// counts as one byte, so that every walk still ends).
inline int element_length(matcher& m, unsigned char opcode) {
  const int length = pattern_element_length(opcode);
  if (length > 0) return length;
  opcode_error(m, opcode);
  return 1;
}
