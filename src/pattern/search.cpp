// The searches: where a match may start, and the entry points that run one
// search over the text in pattern_space (match.cpp interprets the pattern
// from a start position).
#include <cstring>

#include "pattern/needs.h"
#include "pattern/engine.h"


namespace {

// Where the text ends. The executor keeps shared.pattern_end on the terminator of
// the current text, and no text holds a NUL before its end (an input line is
// cut at its first NUL and no command stores one), so no scan is needed; a
// shared.pattern_end that does not hold the terminator is not trusted.
int find_text_end() {
  if (shared.pattern_end >= 0 && shared.pattern_end <= SPACE_MAX && pattern_space[shared.pattern_end] == 0) return shared.pattern_end;
  const void* nul = std::memchr(pattern_space, 0, SPACE_SIZE);
  if (nul == nullptr) return REF_NONE;
  return static_cast<int>(static_cast<const unsigned char*>(nul) - pattern_space);
}

// The interpreter's state for a new search over the text already found.
void begin_search(int pattern) {
  const int text_end = search.text_end;
  search = search_state{};
  search.pattern_at = pattern;
  search.text_end = text_end;
}

// A pattern that is a plain string, with `^` or `$` or neither: where the
// string stands is the match, the first place at or after `start` (the only
// place for an anchor). No group entries to fill.
int literal_search(const pattern_needs& needs, bool anchored, int start) {
  const int length = needs.literal_length;
  int at = start;
  if (needs.ends_at_eol || anchored) {
    if (needs.ends_at_eol) at = search.text_end - length;
    if (at < start || (anchored && at != 0) || at + length > search.text_end) return 0;
    for (int i = 0; i < length; ++i)
      if (pattern_space[at + i] != needs.literal[i]) return 0;
  } else {
    at = find_literal(needs, start);
    if (at == REF_NONE) return 0;
  }
  re.match_start = at;
  re.match_end = at + length;
  return 1;
}

}  // namespace

int search_match(int pattern, int mode) {
  search.gave_up = false;
  search.text_end = find_text_end();
  if (search.text_end < 0) return 0;
  for (int k = 0; k < GROUP_MAX; ++k) re.group_start[k] = re.group_end[k] = REF_NONE;
  const bool anchored = text_pool[pattern] == 1;
  int start = 0;
  if (mode == SEARCH_FROM_START) {
    re.backtrack_stop = REF_NONE;
  } else {
    // An anchored pattern matches at most once per text.
    if (anchored) return 0;
    if (re.match_end < 0 || re.match_end > search.text_end) return 0;
    if (re.match_end == re.match_start) {
      if (pattern_space[re.match_end] == 0) return 0;
      ++re.match_end;
    }
    start = re.match_end;
    re.backtrack_stop = start;
  }

  const int first = pattern + 1;
  const bool plain_first = text_pool[first] == RE_CHAR;
  const unsigned char first_char = text_pool[first + 1];
  if (anchored) {
    re.match_start = 0;
    if (plain_first && pattern_space[0] != first_char) return 0;
  }
  const pattern_needs* needs = re.match_fast_paths ? &needs_of(pattern) : nullptr;
  if (needs != nullptr && needs->whole_literal) return literal_search(*needs, anchored, start);
  if (anchored) {
    if (needs != nullptr) {
      if (needs->literal_leads) {
        if (search.text_end < needs->literal_length ||
            std::memcmp(pattern_space, needs->literal, static_cast<std::size_t>(needs->literal_length)) != 0)
          return 0;
      } else if (needs->literal_worth && find_literal(*needs, 0) == REF_NONE) {
        return 0;
      }
    }
    begin_search(pattern);
    return try_here(0, first, REF_NONE);
  }
  // A text that lacks the string every match holds cannot match; when the
  // string leads every match, the places where it stands are the only starts.
  int literal_at = REF_NONE;
  const bool literal_starts = needs != nullptr && needs->literal_leads;
  if (needs != nullptr && (literal_starts || needs->literal_worth)) {
    literal_at = find_literal(*needs, start);
    if (literal_at == REF_NONE) return 0;
  }
  begin_search(pattern);
  // The first element that takes a character, past the group openings
  // before it (which take none), decides where a match can start: an attempt
  // anywhere else fails at once and leaves nothing behind, so the search
  // skips those positions.
  int lead = first;
  while (text_pool[lead] == RE_OPEN) lead += 2;
  const bool char_lead = text_pool[lead] == RE_CHAR;
  const bool set_lead = text_pool[lead] == RE_SET;
  const unsigned char lead_char = text_pool[lead + 1];
  for (int p = start; p <= search.text_end; ++p) {
    if (literal_starts) {
      if (p > literal_at) literal_at = find_literal(*needs, p);
      if (literal_at == REF_NONE) return 0;
      p = literal_at;
    } else if (char_lead) {
      const void* hit = std::memchr(pattern_space + p, lead_char, static_cast<std::size_t>(search.text_end - p));
      if (hit == nullptr) return 0;
      p = static_cast<int>(static_cast<const unsigned char*>(hit) - pattern_space);
    } else if (set_lead && needs != nullptr) {
      while (needs->lead_stop[pattern_space[p]] == 0) ++p;
      if (p == search.text_end) return 0;
    } else if (set_lead) {
      // The set never holds the terminator, so this stops at the end.
      while (p < search.text_end && !in_set(lead, pattern_space[p])) ++p;
      if (p == search.text_end) return 0;
    }
    if (try_here(p, first, REF_NONE)) {
      re.match_start = p;
      return 1;
    }
    if (search.gave_up) return 0;
    if (needs != nullptr) {
      // A failed start settles the starts inside the run its lead took
      // (needs.cpp says why).
      if (needs->first_start) return 0;
      if (needs->run_lead) p = run_end(needs->lead, p);
    }
  }
  return 0;
}

int match_pattern(int pattern, int mode) {
  const int previous_end = re.match_end;
  int result = search_match(pattern, mode);
  // In continue mode an empty match right where the previous one ended
  // would find the same place again: look one character further on.
  if (mode != SEARCH_FROM_START && result != 0 && re.match_end == re.match_start && re.match_start == previous_end) {
    result = 0;
    if (pattern_space[re.match_start] != 0) {
      ++re.match_end;
      result = search_match(pattern, mode);
    }
  }
  re.search_gave_up = search.gave_up;
  return result;
}

void reset_pattern_state() {
  re = pattern_state{};
  search = search_state{};
  reset_needs();
}
