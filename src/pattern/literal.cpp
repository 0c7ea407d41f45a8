// The literal of a pattern, for callers outside the engine: a string that
// every match must contain (needs.cpp finds it). A line without it cannot
// match, so a caller may pass over such lines without a search at all.
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/processor.h"
#if RIX_WIDE_SCANS_SSE2
#include <emmintrin.h>
#endif
// Where the processor has AVX2 (asked at run time, so that the build runs
// on any x86-64), the search of a string with classes goes 32 places a
// vector.
#if RIX_WIDE_SCANS_AVX2
#include <immintrin.h>
#endif

#include "pattern/pattern.h"

// How rare byte i of `literal` is: for a letter in either case, the
// commoner; for a range, all of it.
static int rarity_at(const pattern_literal& literal, int i) {
  const int plain = byte_rarity(literal.bytes[i]);
  if (literal.classes && literal.high[i] != literal.bytes[i]) return class_rarity(literal.bytes[i], literal.high[i]);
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

// The string of bytes that may stand for classes, cut as the plain one is.
static pattern_literal class_literal(const pattern_info& needs) {
  pattern_literal whole;
  whole.length = needs.class_length;
  whole.classes = true;
  std::memcpy(whole.bytes, needs.class_low, static_cast<std::size_t>(whole.length < PATTERN_LITERAL_MAX ? whole.length : PATTERN_LITERAL_MAX));
  int from = 0;
  if (needs.class_length > PATTERN_LITERAL_MAX) {
    // Around the rarest byte, as below: found on the whole string first.
    pattern_literal all;
    all.length = 0;
    all.classes = true;
    int rarest = 0;
    int best = -1;
    for (int i = 0; i < needs.class_length; ++i) {
      all.bytes[0] = needs.class_low[i];
      all.fold[0] = needs.class_fold[i];
      all.high[0] = needs.class_high[i];
      const int score = rarity_at(all, 0);
      if (score > best) {
        best = score;
        rarest = i;
      }
    }
    from = rarest - PATTERN_LITERAL_MAX / 2;
    if (from < 0) from = 0;
    if (from > needs.class_length - PATTERN_LITERAL_MAX) from = needs.class_length - PATTERN_LITERAL_MAX;
    whole.length = PATTERN_LITERAL_MAX;
  }
  std::memcpy(whole.bytes, needs.class_low + from, static_cast<std::size_t>(whole.length));
  std::memcpy(whole.fold, needs.class_fold + from, static_cast<std::size_t>(whole.length));
  std::memcpy(whole.high, needs.class_high + from, static_cast<std::size_t>(whole.length));
  whole.rarest = rarest_of(whole);
  choose_class_tests(whole);
  return whole;
}

pattern_literal required_class_string(const pattern_info& needs) {
  return needs.class_length > 0 ? class_literal(needs) : required_literal(needs);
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
  std::memcpy(literal.high, literal.bytes, static_cast<std::size_t>(literal.length));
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
  std::memcpy(string.high, needs.literal, static_cast<std::size_t>(string.length));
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
                       std::memcmp(literals[k].fold + at, first.fold + from, static_cast<std::size_t>(length)) == 0 &&
                       std::memcmp(literals[k].high + at, first.high + from, static_cast<std::size_t>(length)) == 0;
      }
      if (!everywhere) continue;
      best.length = length;
      std::memcpy(best.bytes, first.bytes + from, static_cast<std::size_t>(length));
      std::memcpy(best.fold, first.fold + from, static_cast<std::size_t>(length));
      std::memcpy(best.high, first.high + from, static_cast<std::size_t>(length));
      // A piece of a plain string is plain, whatever its class bytes hold.
      for (int i = 0; i < length && first.classes; ++i)
        best.classes = best.classes || best.fold[i] != 0 || best.high[i] != best.bytes[i];
      best.rarest = rarest_of(best);
      if (best.classes) choose_class_tests(best);
      return best;
    }
  }
  return best;
}

#if !RIX_WIDE_SCANS_SSE2
// Whether byte i of the string takes x: the test of the classes where no
// vector tests them.
static bool in_class(const pattern_literal& string, int i, unsigned char x) {
  const auto y = static_cast<unsigned char>(x | string.fold[i]);
  return y >= string.bytes[i] && y <= string.high[i];
}
#endif

// The rarest bytes first; a string shorter than CLASS_STRING_TESTED tests
// a byte twice.
static void tests_of(const pattern_literal& string, unsigned char (&tested)[CLASS_STRING_TESTED]) {
  bool taken[PATTERN_LITERAL_MAX] = {};
  for (int t = 0; t < CLASS_STRING_TESTED; ++t) {
    int best = -1;
    for (int i = 0; i < string.length; ++i)
      if (!taken[i] && (best < 0 || rarity_at(string, i) > rarity_at(string, best))) best = i;
    if (best < 0) best = tested[t - 1];
    taken[best] = true;
    tested[t] = static_cast<unsigned char>(best);
  }
}

void choose_class_tests(pattern_literal& string) {
  tests_of(string, string.tested);
  string.tests_chosen = true;
}

#if RIX_WIDE_SCANS_AVX2
namespace {

// The places of the 32 at `at` where byte a stands `first_at` on and byte b
// `second_at` on.
__attribute__((target("avx2"))) inline std::uint32_t both_bytes_32(const unsigned char* at, int first_at,
                                                                         int second_at, __m256i a, __m256i b) {
  const __m256i x = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + first_at)), a);
  const __m256i y = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + second_at)), b);
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(x, y)));
}

// The first place from `start` on where the literal stands, among those
// whose 64 places lie below `last` + 1, or -1 with `start` where the
// narrower search is to go on. The loads stay below from + last +
// literal.length.
__attribute__((target("avx2"))) int find_pair_wide(const unsigned char* from, int& start, int last,
                                                        const pattern_literal& literal, int first, int second) {
  const __m256i first_byte = _mm256_set1_epi8(static_cast<char>(literal.bytes[first]));
  const __m256i second_byte = _mm256_set1_epi8(static_cast<char>(literal.bytes[second]));
  for (; last - start >= 63; start += 64) {
    const unsigned char* at = from + start;
    std::uint64_t places = both_bytes_32(at, first, second, first_byte, second_byte) |
                           static_cast<std::uint64_t>(both_bytes_32(at + 32, first, second, first_byte, second_byte)) << 32;
    while (places != 0) {
      const int place = start + std::countr_zero(places);
      if (string_at(from + place, literal)) return place;
      places &= places - 1;
    }
  }
  return -1;
}

constexpr int TESTED_BYTES = CLASS_STRING_TESTED;

// The places of the 32 at `at` where the tested bytes all lie in their
// classes, as in find_class_string.
struct wide_tests {
  __m256i fold[TESTED_BYTES];
  __m256i low[TESTED_BYTES];
  __m256i high[TESTED_BYTES];
  bool range[TESTED_BYTES];
  int tested[TESTED_BYTES];
};

// The places of the 32 at `at` where tested byte k lies in its class.
__attribute__((target("avx2"))) inline __m256i wide_test(const unsigned char* at, const wide_tests& t, int k) {
  const __m256i bytes = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t.tested[k])), t.fold[k]);
  return t.range[k] ? _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(bytes, t.low[k]), bytes),
                                       _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, t.high[k]), bytes))
                    : _mm256_cmpeq_epi8(bytes, t.low[k]);
}

__attribute__((target("avx2"))) inline __m256i wide_places(const unsigned char* at, const wide_tests& t) {
  __m256i all = wide_test(at, t, 0);
  for (int k = 1; k < TESTED_BYTES; ++k) all = _mm256_and_si256(all, wide_test(at, t, k));
  return all;
}

// The first place below `last` - 31 where the whole string stands, or -1
// with `at` where the narrower search is to go on. The rarest byte alone
// rules out most stretches of 128 places where it is rare, at the cost of
// a search for one byte; the others are tested only in a stretch where it
// stands, and only on the places it left.
__attribute__((target("avx2"))) int find_class_string_wide(const unsigned char* from, int last, const pattern_literal& string,
                                                         const unsigned char* tested, int& at) {
  wide_tests t;
  for (int k = 0; k < TESTED_BYTES; ++k) {
    t.tested[k] = tested[k];
    t.fold[k] = _mm256_set1_epi8(static_cast<char>(string.fold[tested[k]]));
    t.low[k] = _mm256_set1_epi8(static_cast<char>(string.bytes[tested[k]]));
    t.high[k] = _mm256_set1_epi8(static_cast<char>(string.high[tested[k]]));
    t.range[k] = string.high[tested[k]] != string.bytes[tested[k]];
  }
  for (; last - at >= 127; at += 128) {
    const unsigned char* stretch = from + at;
    __m256i p0 = wide_test(stretch, t, 0);
    __m256i p1 = wide_test(stretch + 32, t, 0);
    __m256i p2 = wide_test(stretch + 64, t, 0);
    __m256i p3 = wide_test(stretch + 96, t, 0);
    const __m256i rarest = _mm256_or_si256(_mm256_or_si256(p0, p1), _mm256_or_si256(p2, p3));
    if (_mm256_testz_si256(rarest, rarest) != 0) continue;
    for (int k = 1; k < TESTED_BYTES; ++k) {
      p0 = _mm256_and_si256(p0, wide_test(stretch, t, k));
      p1 = _mm256_and_si256(p1, wide_test(stretch + 32, t, k));
      p2 = _mm256_and_si256(p2, wide_test(stretch + 64, t, k));
      p3 = _mm256_and_si256(p3, wide_test(stretch + 96, t, k));
    }
    const __m256i any = _mm256_or_si256(_mm256_or_si256(p0, p1), _mm256_or_si256(p2, p3));
    if (_mm256_testz_si256(any, any) != 0) continue;
    const __m256i pieces[4] = {p0, p1, p2, p3};
    for (int piece = 0; piece < 4; ++piece) {
      for (unsigned hits = static_cast<unsigned>(_mm256_movemask_epi8(pieces[piece])); hits != 0; hits &= hits - 1) {
        const int place = at + 32 * piece + std::countr_zero(hits);
        if (string_at(from + place, string)) return place;
      }
    }
  }
  for (; last - at >= 31; at += 32) {
    for (unsigned hits = static_cast<unsigned>(_mm256_movemask_epi8(wide_places(from + at, t))); hits != 0; hits &= hits - 1) {
      const int place = at + std::countr_zero(hits);
      if (string_at(from + place, string)) return place;
    }
  }
  return -1;
}

}  // namespace
#endif

// find_string for a string with bytes that stand for classes: its
// CLASS_STRING_TESTED rarest bytes (chosen where the string was made) are
// looked for together, sixteen places at a time, as x | fold against the
// class's bounds, then the whole string is compared the same way. The
// loads run up to 15 bytes past the last place the string may stand, into
// the buffer's slack, and what they find there is masked.
int find_class_string(const unsigned char* from, int length, const pattern_literal& string) {
  constexpr int TESTED = CLASS_STRING_TESTED;
  unsigned char chosen[TESTED];
  if (!string.tests_chosen) tests_of(string, chosen);
  const unsigned char* const tested = string.tests_chosen ? string.tested : chosen;
  const int last = length - string.length;  // the last place the string may start
  int at = 0;
  // Where the rarest byte stands for itself alone (the ':' of a time), the
  // library's search for it goes faster than the test of any class, while
  // it is rare, as for a plain string (dense_miss says until when); then
  // the classes are tested instead.
  const int rare = tested[0];
  if (string.fold[rare] == 0 && string.high[rare] == string.bytes[rare]) {
    for (int misses = 0;;) {
      if (at > last) return length;
      const unsigned char* hit = find_byte(from + at + rare, static_cast<std::size_t>(last - at + 1), string.bytes[rare]);
      if (hit == nullptr) return length;
      const int place = static_cast<int>(hit - from) - rare;
      if (string_at(from + place, string)) return place;
      const bool dense = dense_miss(misses, place, at);
      at = place + 1;
      if (dense) break;
    }
  }
#if RIX_WIDE_SCANS_AVX2
  if (avx2_scans()) {
    const int found = find_class_string_wide(from, last, string, tested, at);
    if (found >= 0) return found;
  }
#endif
#if RIX_WIDE_SCANS_SSE2
  __m128i fold[TESTED];
  __m128i low[TESTED];
  __m128i high[TESTED];
  bool range[TESTED];
  for (int t = 0; t < TESTED; ++t) {
    fold[t] = _mm_set1_epi8(static_cast<char>(string.fold[tested[t]]));
    low[t] = _mm_set1_epi8(static_cast<char>(string.bytes[tested[t]]));
    high[t] = _mm_set1_epi8(static_cast<char>(string.high[tested[t]]));
    range[t] = string.high[tested[t]] != string.bytes[tested[t]];
  }
  // One byte is one compare; a range, low <= byte <= high unsigned: the
  // byte is its own max with low and its own min with high.
  const auto places = [&](int p) {
    __m128i all = _mm_set1_epi8(-1);
    for (int t = 0; t < TESTED; ++t) {
      const __m128i bytes = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + p + tested[t])), fold[t]);
      all = _mm_and_si128(all, range[t] ? _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(bytes, low[t]), bytes),
                                                        _mm_cmpeq_epi8(_mm_min_epu8(bytes, high[t]), bytes))
                                        : _mm_cmpeq_epi8(bytes, low[t]));
    }
    return all;
  };
  // Long texts (the input ahead) go 64 places a step, with one test.
  for (; last - at >= 63; at += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(places(at), places(at + 16)), _mm_or_si128(places(at + 32), places(at + 48)));
    if (_mm_movemask_epi8(any) == 0) continue;
    for (int piece = 0; piece < 64; piece += 16) {
      for (unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(places(at + piece))); hits != 0; hits &= hits - 1) {
        const int place = at + piece + std::countr_zero(hits);
        if (string_at(from + place, string)) return place;
      }
    }
  }
#endif
  for (; at <= last; at += 16) {
#if RIX_WIDE_SCANS_SSE2
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(places(at)));
#else
    unsigned hits = 0;
    for (int k = 0; k < 16; ++k) {
      bool all = true;
      for (int t = 0; t < TESTED; ++t) all = all && in_class(string, tested[t], from[at + k + tested[t]]);
      hits |= static_cast<unsigned>(all) << k;
    }
#endif
    if (last - at < 15) hits &= (1u << (last - at + 1)) - 1;
    for (; hits != 0; hits &= hits - 1) {
      const int place = at + std::countr_zero(hits);
      if (string_at(from + place, string)) return place;
    }
  }
  return length;
}

// A plain string by two of its bytes: the places where both stand, BYTE_SCAN
// places at a time (64 where the processor has AVX2), and a compare at each.
// The loads may read into the slack behind the text (no place there is
// taken).
static int find_pair(const unsigned char* from, int length, const pattern_literal& literal, int start, int second) {
  const int first = literal.rarest;
  const int last = length - literal.length;
#if RIX_WIDE_SCANS_AVX2
  if (avx2_scans()) {
    const int found = find_pair_wide(from, start, last, literal, first, second);
    if (found >= 0) return found;
  }
#endif
  const unsigned char first_byte = literal.bytes[first];
  const unsigned char second_byte = literal.bytes[second];
  for (; start <= last; start += BYTE_SCAN) {
    std::uint64_t places = byte_bits(from + start + first, first_byte) & byte_bits(from + start + second, second_byte);
    if (last - start < BYTE_SCAN - 1) places &= (std::uint64_t{1} << (last - start + 1)) - 1;
    while (places != 0) {
      const int at = start + std::countr_zero(places);
      if (string_at(from + at, literal)) return at;
      places &= places - 1;
    }
  }
  return length;
}

int find_string_dense(const unsigned char* from, int length, const pattern_literal& string, int start, int second) {
  return find_pair(from, length, string, start, second >= 0 ? second : second_rarest(string));
}

int second_rarest(const pattern_literal& literal) {
  int second = literal.rarest == 0 ? 1 : 0;
  for (int i = 0; i < literal.length; ++i)
    if (i != literal.rarest && byte_rarity(literal.bytes[i]) > byte_rarity(literal.bytes[second])) second = i;
  return second;
}
