// The scans of a text for where a match may start, which the searches of
// search.cpp and of the shapes (shapes.cpp) share: the string of a
// pattern, and the places where its start probes hold. Inline: they are
// the inner loops of those searches. Internal to the pattern engine.
#pragma once

#include <bit>
#include <cstring>

#include "base/processor.h"
#include "pattern/engine.h"
#if RIX_WIDE_SCANS_SSE2
#include <emmintrin.h>
#endif
// Where the processor has AVX2 (asked at run time), the start probes are
// tested 32 places a step.
#if RIX_WIDE_SCANS_AVX2
#include <immintrin.h>
#endif

// Where the string of `info` first stands at or after `from` in `text`,
// wholly before `text_end`; REF_NONE when it does not. A search for its
// rarest byte, then a compare around each place found.
inline int literal_place(const unsigned char* text, const pattern_info& info, int from, int text_end) {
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

// literal_place in the matcher's text.
inline int find_literal(const matcher& m, const pattern_info& info, int from, int text_end) {
  return literal_place(m.text, info, from, text_end);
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
__attribute__((target("avx2"))) inline int probed_place_wide(const unsigned char* text, const pattern_info& info, int& from,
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

inline int next_probed_start(const matcher& m, const pattern_info& info, int from, int text_end) {
  return probed_place(m.text, info, from, text_end);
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
