// The memory of failed attempts: what the matcher asks of it on its hot
// path, inline. memo.cpp says when the memory is used and why its answers
// are exact.
#pragma once

#include <cstdint>

#include "pattern/engine.h"

// An entry: the head of the stamp it was written under (below), then 0 for
// a failed attempt or 1 + the end of an iteration in the low
// MEMO_VALUE_BITS.
inline constexpr int MEMO_VALUE_BITS = 12;
inline constexpr uint32_t MEMO_VALUE_MASK = (uint32_t{1} << MEMO_VALUE_BITS) - 1;
static_assert(SPACE_MAX + 1 <= MEMO_VALUE_MASK, "an iteration end fits the low bits of an entry");

// Stamps. A stamp names one state of what an attempt may depend on: the
// search (for the elements of memo_safe), or the search together with the
// current values of the group entries that back-references read. Stamps
// come from a clock that never wraps. An entry holds its stamp's offset
// from the start of the table's current era; an era ends after
// MEMO_ERA_STAMPS stamps, when the table's used parts are cleared.
inline constexpr uint64_t MEMO_ERA_STAMPS = (uint64_t{1} << (32 - MEMO_VALUE_BITS)) - 1;
// Which 1,024-position chunks of each row hold entries of the current era.
inline constexpr int MEMO_CHUNK_SHIFT = 10;
static_assert((SPACE_SIZE >> MEMO_CHUNK_SHIFT) < 8, "the chunks of a row fit one byte");

// Turns the memory on for the search in progress.
void start_memo(matcher& m);
// A new stamp for the group entries that back-references read, which just
// changed (see write_group), or were restored to a state whose stamp is
// gone with its era.
void new_capture_stamp(matcher& m);

// The head of a stamp as it stands in an entry; 0 for a stamp of an earlier
// era, which no entry holds any more.
inline uint32_t stamp_head(const matcher& m, uint64_t stamp) {
  return stamp > m.memo_era ? static_cast<uint32_t>(stamp - m.memo_era) << MEMO_VALUE_BITS : 0;
}

inline bool memo_safe_at(const matcher& m, int element) {
  return m.search.info->memo_safe[element - m.search.pattern_at];
}

// The stamp that attempts at `element` are remembered under just now.
inline uint64_t memo_stamp(const matcher& m, int element) {
  return memo_safe_at(m, element) ? m.search.base_stamp : m.search.capture_stamp;
}

inline uint32_t memo_head(const matcher& m, int element) {
  return memo_safe_at(m, element) ? m.search.base_head : m.search.capture_head;
}

// The group entries are back to the state that `stamp` named (the trail
// took back what an attempt wrote).
inline void restore_capture_stamp(matcher& m, uint64_t stamp) {
  if (stamp > m.memo_era) {
    m.search.capture_stamp = stamp;
    m.search.capture_head = stamp_head(m, stamp);
  } else {
    new_capture_stamp(m);
  }
}

inline uint32_t& memo_entry(matcher& m, int element, int position) {
  return m.memo->table[element - m.search.pattern_at][position];
}

inline void store_entry(matcher& m, int element, int position, uint32_t entry) {
  const int row = element - m.search.pattern_at;
  m.memo->table[row][position] = entry;
  m.memo_chunks[row] = static_cast<uint8_t>(m.memo_chunks[row] | 1 << (position >> MEMO_CHUNK_SHIFT));
}

// Whether the attempt at (element, position) is known to fail; with
// `stamp`, whether it failed under that stamp.
inline bool known_failure(matcher& m, int element, int position) {
  return m.search.memo_on && memo_entry(m, element, position) == memo_head(m, element);
}
inline bool known_failure_under(matcher& m, uint64_t stamp, int element, int position) {
  const uint32_t head = stamp_head(m, stamp);
  return m.search.memo_on && head != 0 && memo_entry(m, element, position) == head;
}

// The attempt at (element, position) failed; with `stamp`, it failed under
// that stamp.
inline void remember_failure(matcher& m, int element, int position) {
  if (!m.search.gave_up && m.search.memo_on) store_entry(m, element, position, memo_head(m, element));
}
inline void remember_failure_under(matcher& m, uint64_t stamp, int element, int position) {
  const uint32_t head = stamp_head(m, stamp);
  if (!m.search.gave_up && m.search.memo_on && head != 0) store_entry(m, element, position, head);
}

// Where the iteration from `position` of the body at `body` ended, or
// REF_NONE when that is not known.
inline int known_iteration_end(matcher& m, int body, int position) {
  if (!m.search.memo_on) return REF_NONE;
  const uint32_t entry = memo_entry(m, body, position);
  if ((entry & ~MEMO_VALUE_MASK) != memo_head(m, body) || (entry & MEMO_VALUE_MASK) == 0) return REF_NONE;
  return static_cast<int>(entry & MEMO_VALUE_MASK) - 1;
}

inline void remember_iteration_end(matcher& m, int body, int position, int end) {
  if (!m.search.gave_up && m.search.memo_on)
    store_entry(m, body, position, memo_head(m, body) | static_cast<uint32_t>(end + 1));
}
