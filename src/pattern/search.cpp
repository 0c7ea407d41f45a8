// The searches: where a match may start, and the entry points that run one
// search over the matcher's text (match.cpp interprets the pattern from a
// start position).
#include <bit>
#include <cstring>

#include "base/processor.h"
#if RIX_WIDE_SCANS_SSE2
#include <emmintrin.h>
#endif
// Where the processor has AVX2 (asked at run time), the start probes are
// tested 32 places a step.
#if RIX_WIDE_SCANS_AVX2
#include <immintrin.h>
#endif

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
// before the text's end; REF_NONE when it does not. A search for its rarest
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
    const unsigned char* hit = find_byte(text + p, static_cast<std::size_t>(last - p + 1), wanted);
    if (hit == nullptr) return REF_NONE;
    const int found = static_cast<int>(hit - text);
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

// The bytes of the 16 at `from` that lie in the probe's class, one bit each.
inline unsigned probe_bits_16(const unsigned char* from, const pattern_info::start_probe& probe) {
#if RIX_WIDE_SCANS_SSE2
  const __m128i bytes = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)),
                                     _mm_load_si128(reinterpret_cast<const __m128i*>(probe.fold)));
  // low <= byte <= high, unsigned: the byte is its own max with low and its
  // own min with high; a range of one byte is one compare.
  const auto in_range = [&](int r) {
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(probe.low[r]));
    if ((probe.single >> r & 1) != 0) return _mm_cmpeq_epi8(bytes, low);
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(probe.high[r]));
    return _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(bytes, low), bytes), _mm_cmpeq_epi8(_mm_min_epu8(bytes, high), bytes));
  };
  __m128i in = in_range(0);
  for (int r = 1; r < probe.ranges; ++r) in = _mm_or_si128(in, in_range(r));
  return static_cast<unsigned>(_mm_movemask_epi8(in));
#else
  unsigned bits = 0;
  for (int i = 0; i < 16; ++i) {
    const unsigned char c = static_cast<unsigned char>(from[i] | probe.fold[0]);
    for (int r = 0; r < probe.ranges; ++r)
      if (c >= probe.low[r][0] && c <= probe.high[r][0]) bits |= 1u << i;
  }
  return bits;
#endif
}

#if RIX_WIDE_SCANS_AVX2
// A bound of a probe, written sixteen times over, in both halves.
__attribute__((target("avx2"))) inline __m256i wide_bound(const unsigned char* bound) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bound)));
}

// Which of `bytes` lie in range r of the probe.
__attribute__((target("avx2"))) inline __m256i wide_in_range(__m256i bytes, const pattern_info::start_probe& probe, int r) {
  const __m256i low = wide_bound(probe.low[r]);
  if ((probe.single >> r & 1) != 0) return _mm256_cmpeq_epi8(bytes, low);
  const __m256i high = wide_bound(probe.high[r]);
  return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(bytes, low), bytes),
                          _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, high), bytes));
}

// probe_bits_16 for the 32 bytes at `from`.
__attribute__((target("avx2"))) inline unsigned probe_bits_32(const unsigned char* from,
                                                              const pattern_info::start_probe& probe) {
  const __m256i bytes =
      _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)), wide_bound(probe.fold));
  __m256i in = wide_in_range(bytes, probe, 0);
  for (int r = 1; r < probe.ranges; ++r) in = _mm256_or_si256(in, wide_in_range(bytes, probe, r));
  return static_cast<unsigned>(_mm256_movemask_epi8(in));
}

// The first start from `from` on where every probe holds, among the steps
// of 32 that lie wholly below `limit`, or -1 with `from` where the
// narrower steps are to go on. Its loads stay inside the text.
__attribute__((target("avx2"))) int probed_place_wide(const unsigned char* text, const pattern_info& info, int& from,
                                                     int limit) {
  for (; limit - from >= 32; from += 32) {
    unsigned bits = 0xFFFFFFFFu;
    for (int i = 0; i < info.probes && bits != 0; ++i) bits &= probe_bits_32(text + from + info.probe[i].offset, info.probe[i]);
    if (bits != 0) return from + std::countr_zero(bits);
  }
  return -1;
}
#endif

// The first start at or after `from` where every probe of `info` holds, or
// REF_NONE. A start lies below text_end - probe_reach, since the probes'
// elements each take a character of the text; the loads run past the
// text's end into the buffer's slack, and what they find there is masked.
inline int probed_place(const unsigned char* text, const pattern_info& info, int from, int text_end) {
  const int limit = text_end - info.probe_reach + 1;
#if RIX_WIDE_SCANS_AVX2
  if (limit - from >= 32 && avx2_scans()) {
    const int found = probed_place_wide(text, info, from, limit);
    if (found >= 0) return found;
  }
#endif
  for (int p = from; p < limit; p += 16) {
    unsigned bits = 0xFFFF;
    for (int i = 0; i < info.probes && bits != 0; ++i) bits &= probe_bits_16(text + p + info.probe[i].offset, info.probe[i]);
    if (limit - p < 16) bits &= (1u << (limit - p)) - 1;
    if (bits != 0) return p + std::countr_zero(bits);
  }
  return REF_NONE;
}

int next_probed_start(const matcher& m, const pattern_info& info, int from, int text_end) {
  return probed_place(m.text, info, from, text_end);
}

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
int tail_search(matcher& m, const pattern_info& info, int start, int text_end) {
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
int head_search(matcher& m, const pattern_info& info, int start, int text_end) {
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
int infix_search(matcher& m, const pattern_info& info, int start, int text_end) {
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
int mirror_search(matcher& m, const pattern_info& info, int text_end) {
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
int prefix_search(matcher& m, const pattern_info& info, int text_end) {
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

// Where a search that is not anchored may start next. The first element
// that takes a character, past the group openings before it (which take
// none), and the facts of the pattern (`needs`, null without the fast
// paths) rule out the positions where an attempt would fail at once and
// leave nothing behind.
struct start_skips {
  const pattern_info* needs;
  const unsigned char* pool;
  int lead;
  bool char_lead;
  bool set_lead;
  unsigned char lead_char;
  bool literal_starts;  // a string leads every match: the places where it stands are the only starts
  bool probed;
  bool anchor_bound;
  int literal_at = REF_NONE;  // where the leading string stands next
  int anchor_at = REF_NONE;   // the anchor_char that bounds the starts tried now

  start_skips(const unsigned char* code, int first, const pattern_info* facts) : needs(facts), pool(code), lead(first) {
    while (pool[lead] == RE_OPEN) lead += 2;
    char_lead = pool[lead] == RE_CHAR;
    set_lead = pool[lead] == RE_SET;
    lead_char = pool[lead + 1];
    literal_starts = needs != nullptr && needs->literal_leads;
    // A string that leads every match is found faster by the library's
    // search for its rarest byte than by the probes.
    probed = needs != nullptr && needs->probes > 0 && !literal_starts;
    anchor_bound = needs != nullptr && needs->anchor_filter && !probed;
  }

  // False when the text from `from` lacks the string every match holds.
  bool begin(const matcher& m, int from, int text_end) {
    if (needs == nullptr || (!literal_starts && !needs->literal_worth)) return true;
    literal_at = find_literal(m, *needs, from, text_end);
    return literal_at != REF_NONE;
  }

  // The first start at or after p that is not ruled out, or REF_NONE.
  [[gnu::always_inline]] int next(const matcher& m, int p, int text_end) {
    const unsigned char* const text = m.text;
    if (probed) return next_probed_start(m, *needs, p, text_end);
    if (anchor_bound) {
      // Past the anchor_char, the next one bounds the starts, from where
      // the run of bytes the elements before it take begins.
      if (p > anchor_at) {
        const void* hit = std::memchr(text + p, needs->anchor_char, static_cast<std::size_t>(text_end - p));
        if (hit == nullptr) return REF_NONE;
        anchor_at = static_cast<int>(static_cast<const unsigned char*>(hit) - text);
        int from = anchor_at;
        while (from > p && needs->anchor_before[text[from - 1]] != 0) --from;
        p = from;
      }
      return p;
    }
    if (literal_starts) {
      if (p > literal_at) literal_at = find_literal(m, *needs, p, text_end);
      return literal_at;
    }
    if (char_lead) {
      const void* hit = std::memchr(text + p, lead_char, static_cast<std::size_t>(text_end - p));
      return hit == nullptr ? REF_NONE : static_cast<int>(static_cast<const unsigned char*>(hit) - text);
    }
    if (needs != nullptr && needs->lead_filter) {
      while (needs->lead_stop[text[p]] == 0) ++p;
      return p == text_end ? REF_NONE : p;
    }
    if (set_lead && needs == nullptr) {
      // The set never holds the terminator, so this stops at the end.
      while (p < text_end && !in_set(pool, lead, text[p])) ++p;
      return p == text_end ? REF_NONE : p;
    }
    return p;
  }
};

// A pattern of the greedy shape (pattern_info): from a start, the walk
// that takes each run whole and finds every other element where it stands
// is the interpreter's first success, or there is none; `.*` takes the
// text to its end, NULs and all, as the interpreter's does. A walk that
// fails after a leading repeated element settles the starts inside that
// run: from each, the run ends where it did, and the rest meets the same
// bytes. The groups are written as the walk passes their marks.
int greedy_search(matcher& m, const pattern_info& info, bool anchored, int start, int text_end) {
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
