// The search in progress: the state that the interpreter (match.cpp) and the
// memory of failed attempts (memo.cpp) share while one search runs. Internal
// to the pattern engine; nothing outside src/pattern/ but its tests includes it.
#pragma once

#include <cstdint>

#include "base/run.h"
#include "base/text.h"
#include "pattern/pattern.h"

// Group entry i is re.group_start[i] for i below GROUP_MAX, else
// re.group_end[i - GROUP_MAX].
inline constexpr int GROUP_ENTRIES = 2 * GROUP_MAX;

// The serial number of a search that has remembered no run yet; no entry
// carries it.
inline constexpr uint32_t SEARCH_UNNUMBERED = UINT32_MAX;

// Everything a search starts afresh: begin_search assigns a new record.
struct search_state {
  int pattern_at = 0;     // pool offset of the pattern's anchored byte
  int text_end = 0;       // offset of the terminator of the text
  int iteration_end = 0;  // where the iteration call that succeeded last ended
  int depth = 0;          // nesting of try_here
  int64_t steps = 0;      // attempts made by this search
  bool gave_up = false;   // the search ran out of steps (back-references only)
  bool memo_on = false;   // failed attempts are being remembered
  bool step_limited = false;  // some attempts depend on group entries: the search may give up

  // Stamps of the memory of failed attempts (memo.h), and their heads.
  uint64_t base_stamp = 0;     // this search, for attempts no group entry bears on
  uint64_t capture_stamp = 0;  // this search and the entries in `tracked` as they are now
  uint32_t base_head = 0;
  uint32_t capture_head = 0;
  uint32_t tracked = 0;        // bit i: group entry i is read by a back-reference

  // The trail of old group values (match.cpp).
  int trail_top = 0;
  int segment_mark = 0;   // where the innermost open segment begins
  int logged_at[GROUP_ENTRIES] = {-1, -1, -1, -1, -1, -1, -1, -1, -1,
                                  -1, -1, -1, -1, -1, -1, -1, -1, -1};  // latest trail position, or -1

  int ends_top = 0;       // top of the stack of iteration ends (match.cpp)
  uint32_t serial = SEARCH_UNNUMBERED;  // tells this search's remembered runs (match.cpp) from older ones
};
static_assert(GROUP_ENTRIES == 18, "logged_at lists one value per entry");
extern search_state search;

// Whether the set element at `element` holds c.
inline bool in_set(int element, unsigned char c) {
  return (text_pool[element + 1 + (c >> 3)] >> (c & 7) & 1) != 0;
}

// Where the run of characters that a repeated one-character element takes
// from a position ends. The search remembers, per element, the last long run
// it scanned: every position inside that run (or at its end) ends where it
// ended, so starts and ends that move along one run do not scan it again,
// and no search scans a long run more than once per element. A short run
// costs less to scan than to remember. An entry belongs to the search whose
// serial number it carries.
inline constexpr int RUN_WORTH_REMEMBERING = 16;
struct remembered_run {
  uint32_t serial;
  int from;
  int to;
};
extern remembered_run remembered_runs[PATTERN_MAX];  // by element (state.cpp)
void remember_run(int element, int from, int to);

// The run that the repeated RE_CHAR or RE_SET at `element` takes from s.
// Only a run that goes on past RUN_WORTH_REMEMBERING characters looks for
// what was remembered.
inline int run_end(int element, int s) {
  int p = s;
  const int short_end = s + RUN_WORTH_REMEMBERING;
  const bool one_char = text_pool[element] == (RE_CHAR | RE_REPEAT);
  const unsigned char c = text_pool[element + 1];
  if (one_char) {
    while (p < short_end && pattern_space[p] == c) ++p;
  } else {
    while (p < short_end && in_set(element, pattern_space[p])) ++p;
  }
  if (p < short_end) return p;
  const remembered_run& last = remembered_runs[element - search.pattern_at];
  if (s <= last.to && last.from <= s && last.serial == search.serial) return last.to;
  if (one_char) {
    while (pattern_space[p] == c) ++p;
  } else {
    while (in_set(element, pattern_space[p])) ++p;
  }
  if (re.match_fast_paths) remember_run(element, s, p);
  return p;
}

// match_here as a new attempt (match.cpp): counts the step, skips an
// attempt known to fail, and takes back the group writes of one that fails.
int try_here(int position, int element, int iteration);

// The internal error of the matcher: an opcode that cannot occur.
[[noreturn]] inline void opcode_error(unsigned char opcode) { internal_error("RE", opcode); }

// Bytes taken by the element with this opcode, as compile.cpp writes it.
// ORDER OPCODE
inline int element_length(unsigned char opcode) {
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
      opcode_error(opcode);
  }
}
