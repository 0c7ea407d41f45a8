// The literal of a pattern, for callers outside the engine: a string that
// every match must contain (needs.cpp finds it). A line without it cannot
// match, so a caller may pass over such lines without a search at all.
#include <cstring>

#include "pattern/pattern.h"

// The position in `literal` of its rarest byte.
static int rarest_of(const pattern_literal& literal) {
  int rarest = 0;
  for (int i = 1; i < literal.length; ++i)
    if (byte_rarity(literal.bytes[i]) > byte_rarity(literal.bytes[rarest])) rarest = i;
  return rarest;
}

pattern_literal required_literal(const pattern_info& needs) {
  pattern_literal literal;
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
          everywhere = std::memcmp(literals[k].bytes + at, first.bytes + from, static_cast<std::size_t>(length)) == 0;
      }
      if (!everywhere) continue;
      best.length = length;
      std::memcpy(best.bytes, first.bytes + from, static_cast<std::size_t>(length));
      best.rarest = rarest_of(best);
      return best;
    }
  }
  return best;
}
