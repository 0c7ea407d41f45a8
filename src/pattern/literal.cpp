// The literal of a pattern, for callers outside the engine: a string that
// every match must contain (needs.cpp finds it). A line without it cannot
// match, so a caller may pass over such lines without a search at all.
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pattern/pattern.h"

// How rare byte i of `literal` is: for one that stands for two, the commoner.
static int rarity_at(const pattern_literal& literal, int i) {
  const int plain = byte_rarity(literal.bytes[i]);
  if (literal.fold[i] == 0) return plain;
  const int other = byte_rarity(static_cast<unsigned char>(literal.bytes[i] & ~literal.fold[i]));
  return other < plain ? other : plain;
}

// The position in `literal` of its rarest byte.
static int rarest_of(const pattern_literal& literal) {
  int rarest = 0;
  for (int i = 1; i < literal.length; ++i)
    if (rarity_at(literal, i) > rarity_at(literal, rarest)) rarest = i;
  return rarest;
}

// The string of bytes that may stand for two, cut as the plain one is.
static pattern_literal folded_literal(const pattern_info& needs) {
  pattern_literal whole;
  whole.length = needs.folded_length < PATTERN_LITERAL_MAX ? needs.folded_length : PATTERN_LITERAL_MAX;
  int from = 0;
  if (needs.folded_length > PATTERN_LITERAL_MAX) {
    // Around the rarest byte, as below: found on the whole string first.
    int rarest = 0;
    for (int i = 1; i < needs.folded_length; ++i) {
      pattern_literal one;
      one.length = 2;
      one.bytes[0] = needs.folded_bytes[i];
      one.fold[0] = needs.folded_bits[i];
      one.bytes[1] = needs.folded_bytes[rarest];
      one.fold[1] = needs.folded_bits[rarest];
      if (rarity_at(one, 0) > rarity_at(one, 1)) rarest = i;
    }
    from = rarest - PATTERN_LITERAL_MAX / 2;
    if (from < 0) from = 0;
    if (from > needs.folded_length - PATTERN_LITERAL_MAX) from = needs.folded_length - PATTERN_LITERAL_MAX;
  }
  std::memcpy(whole.bytes, needs.folded_bytes + from, static_cast<std::size_t>(whole.length));
  std::memcpy(whole.fold, needs.folded_bits + from, static_cast<std::size_t>(whole.length));
  for (int i = 0; i < whole.length; ++i) whole.folded = whole.folded || whole.fold[i] != 0;
  whole.rarest = rarest_of(whole);
  return whole;
}

pattern_literal required_literal(const pattern_info& needs) {
  pattern_literal literal;
  if (needs.folded_length > 0) return folded_literal(needs);
  if (needs.literal_length == 0) return literal;
  // Any piece of the string is in every match too: a longer string keeps
  // the piece around its rarest byte.
  int from = 0;
  literal.length = needs.literal_length;
  if (literal.length > PATTERN_LITERAL_MAX) {
    from = needs.rare - PATTERN_LITERAL_MAX / 2;
    if (from < 0) from = 0;
    if (from > needs.literal_length - PATTERN_LITERAL_MAX) from = needs.literal_length - PATTERN_LITERAL_MAX;
    literal.length = PATTERN_LITERAL_MAX;
  }
  std::memcpy(literal.bytes, needs.literal + from, static_cast<std::size_t>(literal.length));
  literal.rarest = needs.rare - from;
  return literal;
}

bool plain_string(const unsigned char* pool, const pattern_info& needs, pattern_literal& string) {
  if (pool[needs.at] == 1) return false;
  if (!needs.whole_literal || needs.ends_at_eol || needs.literal_length > PATTERN_LITERAL_MAX) return false;
  string = pattern_literal{};
  string.length = needs.literal_length;
  string.rarest = needs.rare;
  std::memcpy(string.bytes, needs.literal, static_cast<std::size_t>(string.length));
  return true;
}

pattern_literal common_literal(const pattern_literal* literals, int count) {
  pattern_literal best;
  if (count == 0) return best;
  const pattern_literal& first = literals[0];
  // Every piece of the first, longest first: the first one that all the
  // others hold is the answer.
  for (int length = first.length; length > 0; --length) {
    for (int from = 0; from + length <= first.length; ++from) {
      bool everywhere = true;
      for (int k = 1; k < count && everywhere; ++k) {
        everywhere = false;
        for (int at = 0; at + length <= literals[k].length && !everywhere; ++at)
          everywhere = std::memcmp(literals[k].bytes + at, first.bytes + from, static_cast<std::size_t>(length)) == 0 &&
                       std::memcmp(literals[k].fold + at, first.fold + from, static_cast<std::size_t>(length)) == 0;
      }
      if (!everywhere) continue;
      best.length = length;
      std::memcpy(best.bytes, first.bytes + from, static_cast<std::size_t>(length));
      std::memcpy(best.fold, first.fold + from, static_cast<std::size_t>(length));
      for (int i = 0; i < length; ++i) best.folded = best.folded || best.fold[i] != 0;
      best.rarest = rarest_of(best);
      return best;
    }
  }
  return best;
}

// find_string for a string with bytes that stand for two: its rarest byte
// is looked for sixteen positions at a time, as x | fold against the byte,
// then the whole string is compared the same way. The loads run up to 15
// bytes past the last place the rarest byte may stand, into the buffer's
// slack, and what they find there is masked.
int find_folded_string(const unsigned char* from, int length, const pattern_literal& string) {
  const int r = string.rarest;
  const unsigned char wanted = string.bytes[r];
  const unsigned char bit = string.fold[r];
  const int last = length - (string.length - r);
  for (int at = r; at <= last; at += 16) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)),
                                       _mm_set1_epi8(static_cast<char>(bit)));
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(wanted)))));
#else
    unsigned hits = 0;
    for (int i = 0; i < 16; ++i) hits |= static_cast<unsigned>((from[at + i] | bit) == wanted) << i;
#endif
    if (last - at < 15) hits &= (1u << (last - at + 1)) - 1;
    for (; hits != 0; hits &= hits - 1) {
      const int start = at + std::countr_zero(hits) - r;
      int i = 0;
      while (i < string.length && (from[start + i] | string.fold[i]) == string.bytes[i]) ++i;
      if (i == string.length) return start;
    }
  }
  return length;
}
