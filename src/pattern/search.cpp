// The searches: where a match may start, and the entry points that run one
// search over the matcher's text (match.cpp interprets the pattern from a
// start position).
#include <cstring>

#include "pattern/engine.h"

namespace {

// The interpreter's state for a new search.
void begin_search(matcher& m, const pattern_info& info, int text_end) {
  m.search = search_state{};
  m.search.info = &info;
  m.search.pattern_at = info.at;
  m.search.text_end = text_end;
}

// Where the string of `info` first stands at or after `from` in the text,
// before the text's end; REF_NONE when it does not. A memchr for its rarest
// byte, then a compare around each place found.
int find_literal(const matcher& m, const pattern_info& info, int from, int text_end) {
  const unsigned char* const text = m.text;
  const int length = info.literal_length;
  const int rare = info.rare;
  const unsigned char wanted = info.literal[rare];
  // The rare byte of a string that fits before the end lies in
  // [from + rare, last].
  const int last = text_end - (length - rare);
  for (int p = from + rare; p <= last;) {
    const void* hit = std::memchr(text + p, wanted, static_cast<std::size_t>(last - p + 1));
    if (hit == nullptr) return REF_NONE;
    const int found = static_cast<int>(static_cast<const unsigned char*>(hit) - text);
    const int at = found - rare;
    int i = 0;
    while (i < length && text[at + i] == info.literal[i]) ++i;
    if (i == length) return at;
    p = found + 1;
  }
  return REF_NONE;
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
  if (anchored) {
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
  // A text that lacks the string every match holds cannot match; when the
  // string leads every match, the places where it stands are the only starts.
  int literal_at = REF_NONE;
  const bool literal_starts = needs != nullptr && needs->literal_leads;
  if (needs != nullptr && (literal_starts || needs->literal_worth)) {
    literal_at = find_literal(m, info, start, text_end);
    if (literal_at == REF_NONE) return 0;
  }
  begin_search(m, info, text_end);
  // The first element that takes a character, past the group openings
  // before it (which take none), decides where a match can start: an attempt
  // anywhere else fails at once and leaves nothing behind, so the search
  // skips those positions.
  int lead = first;
  while (pool[lead] == RE_OPEN) lead += 2;
  const bool char_lead = pool[lead] == RE_CHAR;
  const bool set_lead = pool[lead] == RE_SET;
  const unsigned char lead_char = pool[lead + 1];
  for (int p = start; p <= text_end; ++p) {
    if (literal_starts) {
      if (p > literal_at) literal_at = find_literal(m, info, p, text_end);
      if (literal_at == REF_NONE) return 0;
      p = literal_at;
    } else if (char_lead) {
      const void* hit = std::memchr(text + p, lead_char, static_cast<std::size_t>(text_end - p));
      if (hit == nullptr) return 0;
      p = static_cast<int>(static_cast<const unsigned char*>(hit) - text);
    } else if (set_lead && needs != nullptr) {
      while (needs->lead_stop[text[p]] == 0) ++p;
      if (p == text_end) return 0;
    } else if (set_lead) {
      // The set never holds the terminator, so this stops at the end.
      while (p < text_end && !in_set(pool, lead, text[p])) ++p;
      if (p == text_end) return 0;
    }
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
