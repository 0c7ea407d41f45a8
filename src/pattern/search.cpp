// The searches: where a match may start, and the entry points that run one
// search over the matcher's text (match.cpp interprets the pattern from a
// start position).
#include <cstring>

#include "pattern/engine.h"
#include "pattern/scan.h"
#include "pattern/shapes.h"

namespace {

// The interpreter's state for a new search.
void begin_search(matcher& m, const pattern_info& info, int text_end) {
  m.search = search_state{};
  m.search.info = &info;
  m.search.pattern_at = info.at;
  m.search.text_end = text_end;
}

// A pattern that is a plain string, with `^` or `$` or neither: where the
// string stands is the match, the first place at or after `start` (the only
// place for an anchor). No group entries to fill.
int literal_search(matcher& m, const pattern_info& info, bool anchored, int start, int text_end) {
  const int length = info.literal_length;
  int at = start;
  if (info.ends_at_eol || anchored) {
    if (info.ends_at_eol) at = text_end - length;
    if (at < start || (anchored && at != 0) || at + length > text_end) return 0;
    for (int i = 0; i < length; ++i)
      if (m.text[at + i] != info.literal[i]) return 0;
  } else {
    at = find_literal(m, info, start, text_end);
    if (at == REF_NONE) return 0;
  }
  m.match_start = at;
  m.match_end = at + length;
  return 1;
}

}  // namespace

int find_probed_start(const pattern_info& info, const unsigned char* text, int length) {
  const int found = probed_place(text, info, 0, length);
  return found == REF_NONE ? length : found;
}

int search_match(matcher& m, const pattern_info& info, int mode, int text_end) {
  const unsigned char* const pool = m.pool;
  const unsigned char* const text = m.text;
  const int pattern = info.at;
  m.search.gave_up = false;
  for (int k = 0; k < GROUP_MAX; ++k) m.group_start[k] = m.group_end[k] = REF_NONE;
  const bool anchored = pool[pattern] == 1;
  int start = 0;
  if (mode == SEARCH_FROM_START) {
    m.backtrack_stop = REF_NONE;
  } else {
    // An anchored pattern matches at most once per text.
    if (anchored) return 0;
    if (m.match_end < 0 || m.match_end > text_end) return 0;
    if (m.match_end == m.match_start) {
      if (text[m.match_end] == 0) return 0;
      ++m.match_end;
    }
    start = m.match_end;
    m.backtrack_stop = start;
  }

  const int first = pattern + 1;
  const bool plain_first = pool[first] == RE_CHAR;
  const unsigned char first_char = pool[first + 1];
  if (anchored) {
    m.match_start = 0;
    if (plain_first && text[0] != first_char) return 0;
  }
  const pattern_info* needs = m.fast_paths ? &info : nullptr;
  if (needs != nullptr && needs->whole_literal) return literal_search(m, info, anchored, start, text_end);
  if (needs != nullptr && needs->tail_shape && mode == SEARCH_FROM_START) {
    return tail_search(m, info, start, text_end);
  }
  if (needs != nullptr && needs->head_shape) return head_search(m, info, start, text_end);
  if (needs != nullptr && needs->infix_shape) return infix_search(m, info, start, text_end);
  if (needs != nullptr && needs->greedy_shape) return greedy_search(m, info, anchored, start, text_end);
  if (anchored) {
    if (needs != nullptr && needs->mirror_shape) return mirror_search(m, info, text_end);
    if (needs != nullptr && needs->prefix_shape) return prefix_search(m, info, text_end);
    if (needs != nullptr) {
      if (needs->literal_leads) {
        if (text_end < needs->literal_length ||
            std::memcmp(text, needs->literal, static_cast<std::size_t>(needs->literal_length)) != 0)
          return 0;
      } else if (needs->literal_worth && find_literal(m, info, 0, text_end) == REF_NONE) {
        return 0;
      }
    }
    begin_search(m, info, text_end);
    return try_here(m, 0, first, REF_NONE);
  }
  // A text that lacks the string every match holds cannot match.
  start_skips starts(pool, first, needs);
  if (!starts.begin(m, start, text_end)) return 0;
  begin_search(m, info, text_end);
  for (int p = start; p <= text_end; ++p) {
    p = starts.next(m, p, text_end);
    if (p == REF_NONE) return 0;
    if (try_here(m, p, first, REF_NONE)) {
      m.match_start = p;
      return 1;
    }
    if (m.search.gave_up) return 0;
    if (needs != nullptr) {
      // A failed start settles the starts inside the run its lead took
      // (analyse.cpp says why).
      if (needs->first_start) return 0;
      if (needs->run_lead) p = run_end(m, needs->lead, p);
    }
  }
  return 0;
}

int match_pattern(matcher& m, const pattern_info& info, int mode, int text_end) {
  const int previous_end = m.match_end;
  int result = search_match(m, info, mode, text_end);
  // In continue mode an empty match right where the previous one ended
  // would find the same place again: look one character further on.
  if (mode != SEARCH_FROM_START && result != 0 && m.match_end == m.match_start && m.match_start == previous_end) {
    result = 0;
    if (m.text[m.match_start] != 0) {
      ++m.match_end;
      result = search_match(m, info, mode, text_end);
    }
  }
  // A fault is no match, and no give-up either: the caller ends the run.
  if (m.faulted) return 0;
  m.search_gave_up = m.search.gave_up;
  return result;
}

void set_plain_match(matcher& m, int start, int end) {
  m.match_start = start;
  m.match_end = end;
  for (int k = 0; k < GROUP_MAX; ++k) m.group_start[k] = m.group_end[k] = REF_NONE;
}

void shift_match(matcher& m, int shift) {
  m.match_start += shift;
  m.match_end += shift;
  for (int k = 0; k < GROUP_MAX; ++k) {
    if (m.group_start[k] >= 0) m.group_start[k] += shift;
    if (m.group_end[k] >= 0) m.group_end[k] += shift;
  }
}
