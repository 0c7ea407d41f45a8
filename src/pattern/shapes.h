// The searches of the pattern shapes that pattern_info names (tail, head,
// infix, mirror, prefix, greedy): each finds the match of its shape without
// the interpreter's attempt at every start, or hands it only the places to
// try (match.cpp); 1 with the match record filled, or 0, as search_match.
// Inline: search_match (search.cpp) picks one per search, and the calls
// across files cost the short lines of a file a few hundredths. Internal
// to the pattern engine.
#pragma once

#include <bit>
#include <cstring>

#include "pattern/engine.h"
#include "pattern/scan.h"

// Whether the k one-character elements that begin the pattern (tail_shape
// or head_shape) hold at p, p + 1, ... ORDER OPCODE: the one-character elements.
// A byte that is no such element (a byte code gone bad after it was
// analysed) faults the search, as in the interpreter.
inline bool elements_hold(matcher& m, int e, int count, int p) {
  const unsigned char* const text = m.text;
  const unsigned char* const pool = m.pool;
  for (int q = p; q < p + count; ++q) {
    const unsigned char opcode = pool[e];
    if (opcode == RE_CHAR) {
      if (text[q] != pool[e + 1]) return false;
      e += 2;
    } else if (opcode == RE_SET) {
      if (!in_set(pool, e, text[q])) return false;
      e += 1 + SET_BYTES;
    } else if (opcode == RE_ANY) {
      if (text[q] == 0) return false;
      e += 1;
    } else {
      opcode_error(m, opcode);
      return false;
    }
  }
  return true;
}

inline bool fixed_elements_hold(matcher& m, const pattern_info& info, int p) {
  return elements_hold(m, info.at + 1, info.shape_fixed, p);
}

// Where the run that the repeated one-character element at x takes from p
// ends; and, below, where the run of its bytes that ends at t begins (not
// before start). ORDER OPCODE: the repeated one-character elements.
inline int run_from(matcher& m, int x, int p) {
  const unsigned char* const text = m.text;
  const unsigned char* const pool = m.pool;
  const unsigned char opcode = pool[x];
  if (opcode == (RE_ANY | RE_REPEAT)) {
    while (text[p] != 0) ++p;
  } else if (opcode == (RE_CHAR | RE_REPEAT)) {
    while (text[p] == pool[x + 1]) ++p;
  } else if (opcode == (RE_SET | RE_REPEAT)) {
    while (in_set(pool, x, text[p])) ++p;
  } else {
    opcode_error(m, opcode);
  }
  return p;
}

inline int run_back_to(matcher& m, int x, int t, int start) {
  const unsigned char* const text = m.text;
  const unsigned char* const pool = m.pool;
  const unsigned char opcode = pool[x];
  if (opcode == (RE_ANY | RE_REPEAT)) return start;
  if (opcode == (RE_CHAR | RE_REPEAT)) {
    while (t > start && text[t - 1] == pool[x + 1]) --t;
  } else if (opcode == (RE_SET | RE_REPEAT)) {
    while (t > start && in_set(pool, x, text[t - 1])) --t;
  } else {
    opcode_error(m, opcode);
  }
  return t;
}

// A pattern of the tail shape (pattern_info): a match from p needs the k
// one-character elements at p and the run of X from p + k to reach the
// terminator, so p lies at or after t - k, where t begins the run of X that
// ends the text, and the first such p whose k elements hold is the match.
// 1 or 0 as search_match. (`$` matches at any NUL, but a run's texts hold
// none before their end: the input ends a line's text at its first NUL, and
// no script can write one.)
inline int tail_search(matcher& m, const pattern_info& info, int start, int text_end) {
  const int k = info.shape_fixed;
  const int t = info.shape_repeat != 0 ? run_back_to(m, info.shape_repeat, text_end, start) : text_end;
  if (m.faulted) return 0;
  for (int p = t - k > start ? t - k : start; p <= text_end - k; ++p) {
    if (fixed_elements_hold(m, info, p)) {
      m.match_start = p;
      m.match_end = text_end;
      return 1;
    }
    if (m.faulted || info.shape_repeat == 0) break;
  }
  return 0;
}

// A pattern of the head shape (pattern_info): its k elements take one
// character each, so a match is never empty and a continued search needs
// no care for where it resumed; X, last, takes its whole run, as nothing
// after it could make it give any back.
inline int head_search(matcher& m, const pattern_info& info, int start, int text_end) {
  const int k = info.shape_fixed;
  for (int p = start; p <= text_end - k; ++p) {
    if (info.probes > 0) {
      p = next_probed_start(m, info, p, text_end);
      if (p == REF_NONE) return 0;
    }
    if (!fixed_elements_hold(m, info, p)) {
      if (m.faulted) return 0;
      continue;
    }
    const int end = info.shape_repeat != 0 ? run_from(m, info.shape_repeat, p + k) : p + k;
    if (m.faulted) return 0;
    m.match_start = p;
    m.match_end = end;
    return 1;
  }
  return 0;
}

// A pattern of the infix shape (pattern_info): the k elements at p, the
// run of X from p + k to r, and the j elements at the last q in [p + k, r]
// where they hold, as the backtracking of X from the end of its run finds
// it (the j elements may reach past r: X gives back only what it took). A
// start p that fails settles every start p' whose run begins inside p's:
// its run ends at r too, and it tries a subset of the places q that p
// tried, so the search goes on from r - k + 1. Each byte is then scanned
// by a bounded number of runs. The candidates for p are those of the
// general search: the places of a leading string, or of the probes.
inline int infix_search(matcher& m, const pattern_info& info, int start, int text_end) {
  const unsigned char* const text = m.text;
  const unsigned char* const pool = m.pool;
  const int k = info.shape_fixed;
  const int j = info.infix_after_count;
  const int after = info.infix_after;
  const bool char_after = pool[after] == RE_CHAR;
  const unsigned char after_char = pool[after + 1];
  const bool literal_starts = info.literal_leads;
  int literal_at = start;  // where the string that leads every match stands next, once found
  if (literal_starts || info.literal_worth) {
    literal_at = find_literal(m, info, start, text_end);
    if (literal_at == REF_NONE) return 0;
  }
  for (int p = start; p <= text_end - k - j;) {
    if (literal_starts) {
      if (p > literal_at) literal_at = find_literal(m, info, p, text_end);
      p = literal_at;
    } else if (info.probes > 0) {
      p = next_probed_start(m, info, p, text_end);
    }
    if (p == REF_NONE) return 0;
    if (!fixed_elements_hold(m, info, p)) {
      if (m.faulted) return 0;
      ++p;
      continue;
    }
    const int run_start = p + k;
    const int r = run_from(m, info.shape_repeat, run_start);
    if (m.faulted) return 0;
    for (int q = r; q >= run_start; --q) {
      if (char_after) {
        q = last_byte_at(text, run_start, q, after_char);
        if (q < run_start) break;
      }
      if (elements_hold(m, after, j, q)) {
        m.match_start = p;
        m.match_end = q + j;
        return 1;
      }
      if (m.faulted) return 0;
    }
    p = r - k + 1 > p + 1 ? r - k + 1 : p + 1;
  }
  return 0;
}

// A pattern of the mirror shape (pattern_info), from the start of the text.
// The run of `.*` gives back characters until the rest stands: its close
// at q, then the m characters, then q characters equal to the group's,
// then the end; only q = (text_end - m) / 2 can meet the end, so that is
// the one end to try. (As in tail_search, no text holds a NUL before its
// end, where `.*` would stop.)
inline int mirror_search(matcher& m, const pattern_info& info, int text_end) {
  const unsigned char* const text = m.text;
  const int gap = info.mirror_gap;
  if (text_end < gap || (text_end - gap) % 2 != 0) return 0;
  const int half = (text_end - gap) / 2;
  for (int i = 0; i < gap; ++i)
    if (text[half + i] != m.pool[info.mirror_middle + 2 * i + 1]) return 0;
  if (std::memcmp(text, text + half + gap, static_cast<std::size_t>(half)) != 0) return 0;
  m.match_start = 0;
  m.match_end = text_end;
  m.group_start[info.mirror_group] = 0;
  m.group_end[info.mirror_group] = half;
  return 1;
}

// A pattern of the prefix shape (pattern_info), from the start of the
// text. The run of `.*` takes the whole text (its end, whatever the bytes)
// and gives back one character at a time: at its close q the rest stands
// when the m characters stand at q and the q characters after them repeat
// the first q, so the largest such q is the match, 0 to 2q + m, with the
// group 0 to q. Past q = (text_end - m) / 2 the repeat would run over the
// end, and before the m characters fit, q = 0 too (none of them is a NUL,
// so none matches the terminator), so the tries start there, at the
// places of the first of the m characters.
inline int prefix_search(matcher& m, const pattern_info& info, int text_end) {
  const unsigned char* const text = m.text;
  const unsigned char* const middle = m.pool + info.mirror_middle;  // RE_CHAR c, RE_CHAR c, ...
  const int gap = info.mirror_gap;
  if (text_end < gap) return 0;
  for (int q = (text_end - gap) / 2; q >= 0; --q) {
    if (gap > 0) {
      q = last_byte_at(text, 0, q, middle[1]);
      if (q < 0) return 0;
    }
    int i = 1;
    while (i < gap && text[q + i] == middle[2 * i + 1]) ++i;
    if (i < gap || std::memcmp(text, text + q + gap, static_cast<std::size_t>(q)) != 0) continue;
    m.match_start = 0;
    m.match_end = 2 * q + gap;
    m.group_start[info.mirror_group] = 0;
    m.group_end[info.mirror_group] = q;
    return 1;
  }
  return 0;
}

// A pattern of the greedy shape (pattern_info): from a start, the walk
// that takes each run whole and finds every other element where it stands
// is the interpreter's first success, or there is none; `.*` takes the
// text to its end, NULs and all, as the interpreter's does. A walk that
// fails after a leading repeated element settles the starts inside that
// run: from each, the run ends where it did, and the rest meets the same
// bytes. The groups are written as the walk passes their marks.
inline int greedy_search(matcher& m, const pattern_info& info, bool anchored, int start, int text_end) {
  const unsigned char* const pool = m.pool;
  const int first = info.at + 1;
  int lead = first;
  while (pool[lead] == RE_OPEN || pool[lead] == RE_CLOSE) lead += 2;
  const bool run_leads = pool[lead] == (RE_CHAR | RE_REPEAT) || pool[lead] == (RE_SET | RE_REPEAT) ||
                         pool[lead] == (RE_ANY | RE_REPEAT);
  // The starts are skipped to as the general search skips to them; an
  // anchored pattern has the one. (The walk costs less than a search for a
  // string the match holds somewhere, which the general search makes
  // first: a leading string is found as the starts are.)
  start_skips starts(pool, first, anchored ? nullptr : &info);
  for (int p = start; p <= text_end; ++p) {
    if (!anchored) {
      p = starts.next(m, p, text_end);
      if (p == REF_NONE) break;
    }
    int q = p;
    int lead_end = p;
    bool holds = true;
    for (int e = first;;) {  // ORDER OPCODE: the elements of the shape
      const unsigned char opcode = pool[e];
      if (opcode == RE_OPEN) {
        m.group_start[pool[e + 1]] = q;
        e += 2;
      } else if (opcode == RE_CLOSE) {
        m.group_end[pool[e + 1]] = q;
        e += 2;
      } else if (opcode == RE_END) {
        break;
      } else if (opcode == RE_EOL) {
        holds = m.text[q] == 0;
        break;
      } else if ((opcode & RE_REPEAT) != 0) {
        q = opcode == (RE_ANY | RE_REPEAT) ? text_end : run_from(m, e, q);
        if (e == lead) lead_end = q;
        e += pattern_element_length(opcode);
      } else {
        if (!elements_hold(m, e, 1, q)) {
          holds = false;
          break;
        }
        ++q;
        e += pattern_element_length(opcode);
      }
    }
    if (m.faulted) return 0;
    if (holds) {
      m.match_start = p;
      m.match_end = q;
      return 1;
    }
    if (anchored) break;
    if (run_leads && lead_end > p) p = lead_end;
  }
  for (int k = 0; k < GROUP_MAX; ++k) m.group_start[k] = m.group_end[k] = REF_NONE;
  return 0;
}
