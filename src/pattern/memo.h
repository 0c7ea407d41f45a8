// The memory of failed attempts: what the matcher asks of it on its hot
// path, inline. memo.cpp says when the memory is used and why its answers
// are exact.
#pragma once

#include <cstdint>

#include "pattern/search.h"

// [element - pattern_at][position]: the generation of the search that wrote
// the entry in the high 16 bits, then 0 for a failed attempt or 1 + the end
// of an iteration.
extern uint32_t memo_table[PATTERN_MAX][SPACE_SIZE];
extern bool memo_safe[PATTERN_MAX];  // by element: its attempts may be remembered
extern uint16_t memo_generation;     // marks this search's entries
static_assert(SPACE_MAX + 1 <= 0xFFFF, "an iteration end fits the low half of an entry");

// Turns the memory on for the search in progress.
void start_memo();

inline bool memo_applies(int element) { return search.memo_on && memo_safe[element - search.pattern_at]; }

inline uint32_t memo_entry(int value) {
  return static_cast<uint32_t>(memo_generation) << 16 | static_cast<uint32_t>(value);
}

// Whether the attempt at (element, position) is known to fail.
inline bool known_failure(int element, int position) {
  return memo_applies(element) && memo_table[element - search.pattern_at][position] == memo_entry(0);
}

// The attempt at (element, position) failed.
inline void remember_failure(int element, int position) {
  if (!search.gave_up && memo_applies(element)) memo_table[element - search.pattern_at][position] = memo_entry(0);
}

// Where the iteration from `position` of the body at `body` ended, or
// REF_NONE when that is not known.
inline int known_iteration_end(int body, int position) {
  if (!memo_applies(body)) return REF_NONE;
  uint32_t entry = memo_table[body - search.pattern_at][position];
  if (entry >> 16 != memo_generation || (entry & 0xFFFF) == 0) return REF_NONE;
  return static_cast<int>(entry & 0xFFFF) - 1;
}

inline void remember_iteration_end(int body, int position, int end) {
  if (!search.gave_up && memo_applies(body)) memo_table[body - search.pattern_at][position] = memo_entry(end + 1);
}
