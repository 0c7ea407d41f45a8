// Substitution: find the matches an `s` command asks for and replace each by
// the expansion of its template, building the new text in run.work_buffer.
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/processor.h"
#if RIX_WIDE_SCANS_SSE2
#include <emmintrin.h>
#endif

// Where the processor has AVX2 (asked at run time), a global `s` of runs
// that each become at most one byte is made thirty-two bytes a step.
#if RIX_WIDE_SCANS_AVX2
#include <immintrin.h>
#endif
#include "executor/run.h"

// run.cycle.build_at is the write position in run.work_buffer during one
// build; run.cycle.said_too_long whether this build has already said that
// the new text is too long.

namespace {

// "line too long" is gathered (run.cycle.too_long_pending) and written when
// the command ends, or before a message that must come after it: a global
// `s` over a full pattern space says it at every replacement, and a write
// each cost far more than the replacements.
void say_too_long(run_record& run) {
  ++run.cycle.too_long_pending;
  run.cycle.said_too_long = true;
}

void tell_too_long(run_record& run) {
  static constexpr char message[] = "rix: line too long\n";
  constexpr int size = static_cast<int>(sizeof message) - 1;
  char batch[TOO_LONG_MESSAGES_BATCH * size];
  while (run.cycle.too_long_pending > 0) {
    const int count = run.cycle.too_long_pending < TOO_LONG_MESSAGES_BATCH ? run.cycle.too_long_pending
                                                                           : TOO_LONG_MESSAGES_BATCH;
    for (int i = 0; i < count; ++i) std::memcpy(batch + i * size, message, size);
    channel_write(run.standard_error, batch, static_cast<std::size_t>(count * size));
    run.cycle.too_long_pending -= count;
  }
}

// match_line for the command's pattern: a search that may give up says so,
// and that message comes after the ones gathered before it.
int search(run_record& run, const script_command& command, int mode) {
  if (run.cycle.too_long_pending > 0 && info_of(run.script, command.argument).step_limited) tell_too_long(run);
  return match_line(run, command.argument, mode);
}

// Appends one byte of new text. Writing the 4,000th character gives the
// message "line too long" and the character is kept. Characters beyond do
// not fit the pattern space: they are dropped, and the message is given for
// them once per replacement unless the 4,000th character already gave it.
// Text that was dropped fails the run: the output is not what the script
// asked for, and a caller that trusts the status must see that.
void put_byte(run_record& run, unsigned char c) {
  if (run.cycle.build_at >= SPACE_MAX) {
    if (!run.cycle.said_too_long) say_too_long(run);
    mark_run_failed(run);
    return;
  }
  run.work_buffer[run.cycle.build_at++] = c;
  if (run.cycle.build_at == SPACE_MAX) say_too_long(run);
}

// Appends bytes of new text as put_byte would one at a time: what fits
// below the limit in one block, then the messages of the limit rules above.
void put_bytes(run_record& run, const unsigned char* from, int count) {
  if (count <= 0) return;
  const int room = SPACE_MAX - run.cycle.build_at;
  const int kept = count < room ? count : room;
  if (kept > 0) {
    std::memcpy(run.work_buffer + run.cycle.build_at, from, static_cast<std::size_t>(kept));
    run.cycle.build_at += kept;
    if (run.cycle.build_at == SPACE_MAX) say_too_long(run);
  }
  if (kept < count) {
    if (!run.cycle.said_too_long) say_too_long(run);
    mark_run_failed(run);
  }
}

// The span of the current text that a template's reference inserts: the
// match (0) or a group (1 to 9).
inline void reference_span(const run_record& run, int reference, int& from, int& to) {
  if (reference == 0) {
    from = run.re.match_start;
    to = run.re.match_end;
  } else {
    from = run.re.group_start[reference - 1];
    to = run.re.group_end[reference - 1];
  }
}

int copy_span(run_record& run, int destination, int from, int to) {
  run.cycle.build_at = destination;
  // A group the match did not pass through may hold no position or one past
  // the current text; it inserts nothing.
  if (from < 0 || to > run.pattern_end || from >= to) return run.cycle.build_at;
  put_bytes(run, run.pattern_space + from, to - from);
  return run.cycle.build_at;
}

// Replaces the current match by the expansion of the template, building
// the whole new text in work_buffer and copying it back: the general way,
// which applies the limit rules exactly.
void build_substitution(run_record& run, int template_offset) {
  std::memcpy(run.work_buffer, run.pattern_space, static_cast<std::size_t>(run.re.match_start));
  run.cycle.build_at = run.re.match_start;
  run.cycle.said_too_long = false;
  for (template_walk w(run.script.text_pool + template_offset); w.next();) {
    if (w.reference < 0) {
      put_byte(run, w.byte);
    } else {
      int from = 0;
      int to = 0;
      reference_span(run, w.reference, from, to);
      run.cycle.build_at = copy_span(run, run.cycle.build_at, from, to);
    }
  }
  // The next search in continue mode starts right after the inserted text.
  int old_end = run.re.match_end;
  int length = run.re.match_end - run.re.match_start;
  run.re.match_end = run.cycle.build_at;
  run.re.match_start = run.re.match_end - length;
  if (old_end < run.pattern_end) put_bytes(run, run.pattern_space + old_end, run.pattern_end - old_end);
  if (work_bound_passed(run, run.cycle.build_at)) return;
  run.work_buffer[run.cycle.build_at] = 0;
  std::memcpy(run.pattern_space, run.work_buffer, static_cast<std::size_t>(run.cycle.build_at) + 1);
  run.pattern_end = run.cycle.build_at;
}

// ---- Global substitution in one pass --------------------------------------
//
// Replacing every match by rebuilding the whole text each time costs the
// length of the text per match. As long as the new text stays below
// SPACE_MAX characters, the same result comes from one pass: the searches
// run over the unchanged text in run.pattern_space (a continued search looks
// only forward from the previous match, so the text before it does not
// matter), the new text grows in run.work_buffer, and it is copied back once.
// When a replacement would bring the new text to the limit, the text is put
// together as the rebuilding would have left it, and the rest goes on by
// rebuilding, which applies the limit rules exactly.

// The text that the span from..to of the current text inserts, as
// copy_span reads it: a group the match did not pass through inserts nothing.
int span_length(const run_record& run, int from, int to) {
  if (from < 0 || to > run.pattern_end || from >= to) return 0;
  return to - from;
}

int expansion_length(const run_record& run, const unsigned char* t) {
  int length = 0;
  for (template_walk w(t); w.next();) {
    if (w.reference < 0) {
      ++length;
      continue;
    }
    int from = 0;
    int to = 0;
    reference_span(run, w.reference, from, to);
    length += span_length(run, from, to);
  }
  return length;
}

// Writes the expansion of the template at `t` to run.work_buffer at `at`, where
// it is known to fit; returns the end.
int write_expansion(run_record& run, const unsigned char* t, int at) {
  for (template_walk w(t); w.next();) {
    if (w.reference < 0) {
      run.work_buffer[at++] = w.byte;
      continue;
    }
    int from = 0;
    int to = 0;
    reference_span(run, w.reference, from, to);
    // A group the match did not pass through holds no position at all.
    int length = span_length(run, from, to);
    if (length == 0) continue;
    std::memcpy(run.work_buffer + at, run.pattern_space + from, static_cast<std::size_t>(length));
    at += length;
  }
  return at;
}

// The new text so far: `built` bytes in run.work_buffer, standing for the text
// of run.pattern_space before `consumed`.
struct one_pass {
  int built = 0;
  int consumed = 0;
};

// Adds the replacement of the current match; false, with nothing added,
// when the new text would reach the limit.
bool add_replacement(run_record& run, one_pass& pass, const unsigned char* t) {
  const int gap = run.re.match_start - pass.consumed;
  const int length = expansion_length(run, t);
  if (pass.built + gap + length + (run.pattern_end - run.re.match_end) >= SPACE_MAX) return false;
  std::memcpy(run.work_buffer + pass.built, run.pattern_space + pass.consumed, static_cast<std::size_t>(gap));
  pass.built = write_expansion(run, t, pass.built + gap);
  pass.consumed = run.re.match_end;
  work_bound_passed(run, gap + length);
  return true;
}

// Puts the new text so far and the rest of the old one into run.pattern_space,
// as rebuilding after each match would have left it; returns how far the
// rest moved.
int finish_pass(run_record& run, const one_pass& pass) {
  // Nothing was copied: the text stands as it is.
  if (pass.consumed == 0 && pass.built == 0) return 0;
  const int rest = run.pattern_end - pass.consumed;
  std::memmove(run.pattern_space + pass.built, run.pattern_space + pass.consumed, static_cast<std::size_t>(rest) + 1);
  std::memcpy(run.pattern_space, run.work_buffer, static_cast<std::size_t>(pass.built));
  run.pattern_end = pass.built + rest;
  return pass.built - pass.consumed;
}

// The later matches of a pattern that is a plain string are the places
// where the string stands, left to right and without overlap: they are found
// directly and each gets the same expansion, computed once. Returns
// STRINGS_DONE with the pass complete, STRINGS_AT_LIMIT with the match record
// on the match that would reach the limit, or STRINGS_NOT_PLAIN.
constexpr int STRINGS_DONE = 0;
constexpr int STRINGS_AT_LIMIT = 1;
constexpr int STRINGS_NOT_PLAIN = 2;

// The expansion of a plain `s`, as the plan worked it out.
const unsigned char* expansion_of(const run_record& run, const string_plan& plan) {
  return reinterpret_cast<const unsigned char*>(run.plan.expansions.data()) + plan.expansion;
}

int replace_later_strings(run_record& run, const string_plan& plan, one_pass& pass) {
  if (!plan.plain) return STRINGS_NOT_PLAIN;
  ++run.counters.plain_string_substitutions;
  const pattern_literal& string = plan.string;
  const unsigned char* expansion = expansion_of(run, plan);
  const int length = plan.expansion_length;
  for (;;) {
    if (run.pattern_space[pass.consumed] == 0) return STRINGS_DONE;
    const int rest = run.pattern_end - pass.consumed;
    const int at = pass.consumed + find_string(run.pattern_space + pass.consumed, rest, string);
    if (at == run.pattern_end) return STRINGS_DONE;
    const int gap = at - pass.consumed;
    if (pass.built + gap + length + (run.pattern_end - at - string.length) >= SPACE_MAX) {
      set_plain_match(run.re, at, at + string.length);
      return STRINGS_AT_LIMIT;
    }
    std::memcpy(run.work_buffer + pass.built, run.pattern_space + pass.consumed, static_cast<std::size_t>(gap));
    std::memcpy(run.work_buffer + pass.built + gap, expansion, static_cast<std::size_t>(length));
    pass.built += gap + length;
    pass.consumed = at + string.length;
    if (work_bound_passed(run, gap + length)) return STRINGS_DONE;
  }
}

// ---- Runs of one character or of a set's members ---------------------------
//
// A pattern such as `  *` matches at the first run of at least `least`
// members, the whole run (plan.h). The runs are found by a scan of the
// text, and in a global `s` a run that its replacement would leave as it
// is (one blank for one blank) is not copied at all.

#if RIX_WIDE_SCANS_SSE2
// The bytes of the 16 at `from` that are members of a set of ranges, one
// bit each.
inline unsigned member_bits_16(const unsigned char* from, const run_plan& plan) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  __m128i in = _mm_setzero_si128();
  for (int r = 0; r < plan.ranges; ++r) {
    const __m128i low = _mm_set1_epi8(static_cast<char>(plan.low[r]));
    const __m128i high = _mm_set1_epi8(static_cast<char>(plan.high[r]));
    in = _mm_or_si128(in, _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(bytes, low), bytes),
                                        _mm_cmpeq_epi8(_mm_min_epu8(bytes, high), bytes)));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(in));
}

// find_run for a set of a few ranges, sixteen bytes a step: the first
// member at or after `from`, then the first byte after it that is none
// (the NUL that ends the text is none, so that scan stops by the end; the
// other reads past the end are masked). The loads read into the slack.
bool find_run_of_ranges(const run_record& run, const run_plan& plan, int from, int& start, int& end) {
  const unsigned char* text = run.pattern_space;
  const int text_end = run.pattern_end;
  int at = from;
  for (;;) {
    for (;; at += 16) {
      if (at >= text_end) return false;
      unsigned bits = member_bits_16(text + at, plan);
      if (text_end - at < 16) bits &= (1u << (text_end - at)) - 1;
      if (bits != 0) {
        at += std::countr_zero(bits);
        break;
      }
    }
    int after = at + 1;
    for (;; after += 16) {
      const unsigned others = ~member_bits_16(text + after, plan) & 0xFFFFu;
      if (others != 0) {
        after += std::countr_zero(others);
        break;
      }
    }
    if (after - at >= plan.least) {
      start = at;
      end = after;
      return true;
    }
    at = after;
  }
}
#endif

// The first run of `plan.least` members or more at or after `from`: its
// start and end, or false. Aligned to 64 bytes: its loops are most of a
// global `s` of a class (`s/[[:digit:]][[:digit:]]*/N/g`), which ran a
// fortieth slower where the code before it grew and moved them 16 bytes.
[[gnu::aligned(64)]] bool find_run(const run_record& run, const run_plan& plan, int from, int& start, int& end) {
#if RIX_WIDE_SCANS_SSE2
  if (!plan.single && plan.ranges > 0) return find_run_of_ranges(run, plan, from, start, end);
#endif
  const unsigned char* text = run.pattern_space;
  const unsigned char* members = reinterpret_cast<const unsigned char*>(run.plan.run_tables.data()) + plan.members;
  const int text_end = run.pattern_end;
  int at = from;
  for (;;) {
    if (plan.single) {
      const unsigned char* hit = find_byte(text + at, static_cast<std::size_t>(text_end - at), plan.byte);
      if (hit == nullptr) return false;
      at = static_cast<int>(hit - text);
    } else {
      // The terminator is no member: the scan stops at the end.
      while (members[text[at]] == 0 && at < text_end) ++at;
      if (at >= text_end) return false;
    }
    int after = at + 1;
    while (members[text[after]] != 0) ++after;
    if (after - at >= plan.least) {
      start = at;
      end = after;
      return true;
    }
    at = after;
  }
}

// For a plan that squeezes: the first run at or after `from` longer than
// `least`, the only runs the replacement changes. The places where
// `least` + 1 copies of the byte stand in a row are found BYTE_SCAN at a
// time, one load of the text for each copy; the first such place begins
// its run, since `from` is never inside a run that began before it. The
// loads may read into the slack behind the text.
bool find_changed_run(const run_record& run, const run_plan& plan, int from, int& start, int& end) {
  const unsigned char* text = run.pattern_space;
  const int last = run.pattern_end - plan.least - 1;  // the last place of least + 1 in a row
  for (int window = from; window <= last; window += BYTE_SCAN) {
    std::uint64_t places = byte_bits(text + window, plan.byte);
    for (int k = 1; k <= plan.least; ++k) places &= byte_bits(text + window + k, plan.byte);
    if (last - window < BYTE_SCAN - 1) places &= (std::uint64_t{1} << (last - window + 1)) - 1;
    if (places == 0) continue;
    start = window + std::countr_zero(places);
    end = start + plan.least + 1;
    while (text[end] == plan.byte) ++end;
    return true;
  }
  return false;
}

// The runs after the current match, replaced in one pass as
// replace_later_strings replaces strings; same results.
int replace_later_runs(run_record& run, const run_plan& plan, one_pass& pass, const unsigned char* t, int from) {
  if (!plan.searchable) return STRINGS_NOT_PLAIN;
  const unsigned char* constant = reinterpret_cast<const unsigned char*>(run.plan.expansions.data()) + plan.expansion;
  int start = 0;
  int end = 0;
  while (run.pattern_space[from] != 0 &&
         (plan.squeezes ? find_changed_run(run, plan, from, start, end) : find_run(run, plan, from, start, end))) {
    if (!plan.constant) set_plain_match(run.re, start, end);
    const int length = plan.constant ? plan.expansion_length : expansion_length(run, t);
    const int gap = start - pass.consumed;
    if (pass.built + gap + length + (run.pattern_end - end) >= SPACE_MAX) {
      set_plain_match(run.re, start, end);
      return STRINGS_AT_LIMIT;
    }
    from = end;
    if (plan.constant && length == end - start &&
        std::memcmp(run.pattern_space + start, constant, static_cast<std::size_t>(length)) == 0)
      continue;
    std::memcpy(run.work_buffer + pass.built, run.pattern_space + pass.consumed, static_cast<std::size_t>(gap));
    if (plan.constant) {
      std::memcpy(run.work_buffer + pass.built + gap, constant, static_cast<std::size_t>(length));
      pass.built += gap + length;
    } else {
      pass.built = write_expansion(run, t, pass.built + gap);
    }
    pass.consumed = end;
    if (work_bound_passed(run, gap + length)) return STRINGS_DONE;
  }
  return STRINGS_DONE;
}

#if RIX_WIDE_SCANS_AVX2
// ---- Runs that become one byte or none ------------------------------------
//
// When every run of one member or more becomes at most one byte, the new
// text is the old one with bytes left out: each non-member, and of each run
// its first byte, as the expansion, or nothing. Which bytes stay is known
// for thirty-two at once from the set's members, and they are packed
// together eight at a time by a shuffle, so that a line of many short runs
// costs no work per run. The new text never grows: below the limit no
// replacement reaches it.

// For each byte of eight bits, the places of its set bits, lowest first:
// the shuffle that packs the bytes it keeps.
struct pack_orders {
  std::uint64_t of[256] = {};
  constexpr pack_orders() {
    for (int bits = 0; bits < 256; ++bits) {
      int kept = 0;
      for (int place = 0; place < 8; ++place)
        if ((bits >> place & 1) != 0) of[bits] |= static_cast<std::uint64_t>(place) << (8 * kept++);
    }
  }
};
constexpr pack_orders PACK_ORDERS;

// Writes the kept bytes of the sixteen in `bytes` at `to`, eight at a time;
// returns how many. Each store writes eight bytes, of which the ones past
// the kept are overwritten by the next or stand past the text's end.
__attribute__((target("avx2"))) inline int pack_16(unsigned char* to, __m128i bytes, unsigned keep) {
  const unsigned first = keep & 0xFFu;
  const unsigned second = keep >> 8 & 0xFFu;
  const __m128i order = _mm_set_epi64x(static_cast<long long>(PACK_ORDERS.of[second] + 0x0808080808080808u),
                                       static_cast<long long>(PACK_ORDERS.of[first]));
  const __m128i packed = _mm_shuffle_epi8(bytes, order);
  const int kept = std::popcount(first);
  // `to` has no alignment: the high half goes out as bytes, not as a
  // double, whose store the language requires to be aligned.
  const std::uint64_t high = static_cast<std::uint64_t>(_mm_extract_epi64(packed, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), packed);
  std::memcpy(to + kept, &high, sizeof high);
  return kept + std::popcount(second);
}

// pack_runs_into, thirty-two bytes a step. Where `to` is `from` the new
// text is never ahead of the old, and each step stores only where it has
// loaded from.
__attribute__((target("avx2"))) int pack_runs_wide(const run_record& run, const run_plan& plan, const unsigned char* from,
                                                   int length, unsigned char* to, run_packing& packing) {
  const bool fills = plan.expansion_length == 1;
  const __m256i fill = _mm256_set1_epi8(
      static_cast<char>(fills ? run.plan.expansions[static_cast<std::size_t>(plan.expansion)] : 0));
  const __m256i low_rows = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.nibble_low)));
  const __m256i high_rows = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.nibble_high)));
  const __m256i bit_of_row = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,
                                              1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i low_four = _mm256_set1_epi8(0x0F);
  const __m256i top_bit = _mm256_set1_epi8(-128);
  int out = 0;
  unsigned in_run = packing.in_run ? 1 : 0;  // 1 when the byte before the step's is a member
  unsigned found = 0;
  for (int at = 0; at < length; at += PACK_STEP) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at));
    // A byte's row in the tables is its low four bits (a shuffle gives 0 for
    // an index with the top bit set: the high table answers for those), its
    // bit there the high four.
    const __m256i rows = _mm256_or_si256(_mm256_shuffle_epi8(low_rows, bytes),
                                         _mm256_shuffle_epi8(high_rows, _mm256_xor_si256(bytes, top_bit)));
    const __m256i bits = _mm256_shuffle_epi8(bit_of_row, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low_four));
    const __m256i others = _mm256_cmpeq_epi8(_mm256_and_si256(rows, bits), _mm256_setzero_si256());
    const unsigned outside = static_cast<unsigned>(_mm256_movemask_epi8(others));
    if (outside == ~0u) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + out), bytes);
      out += length - at < PACK_STEP ? length - at : PACK_STEP;
      in_run = 0;
      continue;
    }
    unsigned members = ~outside;
    if (length - at < PACK_STEP) members &= (1u << (length - at)) - 1;
    found |= members;
    const unsigned firsts = fills ? members & ~(members << 1 | in_run) : 0;
    in_run = members >> 31;
    unsigned keep = outside | firsts;
    if (length - at < PACK_STEP) keep &= (1u << (length - at)) - 1;
    // The first byte of each run is the expansion; the other members are
    // left out.
    const __m256i kept = _mm256_blendv_epi8(fill, bytes, others);
    out += pack_16(to + out, _mm256_castsi256_si128(kept), keep & 0xFFFFu);
    out += pack_16(to + out, _mm256_extracti128_si256(kept, 1), keep >> 16);
  }
  packing.in_run = in_run != 0;
  packing.found = packing.found || found != 0;
  return out;
}
#endif

}  // namespace

// Called only where the plan packs, which it does only where the 32-byte
// scans run.
int pack_runs_into([[maybe_unused]] const run_record& run, [[maybe_unused]] const run_plan& plan,
                   [[maybe_unused]] const unsigned char* from, [[maybe_unused]] int length,
                   [[maybe_unused]] unsigned char* to, [[maybe_unused]] run_packing& packing) {
#if RIX_WIDE_SCANS_AVX2
  return pack_runs_wide(run, plan, from, length, to, packing);
#else
  return 0;
#endif
}

namespace {

// The runs from `from` on, which no run crosses, replaced in place when the
// plan packs them and the processor can: 1 when there was one, 0 when not;
// -1, with nothing done, when they are to be replaced the other ways.
constexpr int NOT_PACKED = -1;

int pack_runs(run_record& run, const run_plan& plan, int from) {
  if (!plan.packs || run.pattern_end >= SPACE_MAX) return NOT_PACKED;
  run_packing packing;
  unsigned char* text = run.pattern_space + from;
  run.pattern_end = from + pack_runs_into(run, plan, text, run.pattern_end - from, text, packing);
  run.pattern_space[run.pattern_end] = 0;
  ++run.counters.runs_packed;
  work_bound_passed(run, run.pattern_end - from);
  return packing.found ? 1 : 0;
}

// A plain string replaced by an expansion of its own length: every match is
// overwritten where it stands, and the text around it does not move. In a
// full pattern space each replacement writes the last character, which
// says "line too long", as rebuilding does.
void overwrite_strings(run_record& run, const string_plan& plan) {
  ++run.counters.plain_string_substitutions;
  const unsigned char* expansion = expansion_of(run, plan);
  const int length = plan.string.length;
  const int says = run.pattern_end >= SPACE_MAX ? 1 : 0;
  for (;;) {
    run.cycle.too_long_pending += says;
    std::memcpy(run.pattern_space + run.re.match_start, expansion, static_cast<std::size_t>(length));
    const int from = run.re.match_end;
    const int found = from + find_string(run.pattern_space + from, run.pattern_end - from, plan.string);
    if (found == run.pattern_end) return;
    set_plain_match(run.re, found, found + length);
  }
}

// One replacement that may reach the limit, leaving the text, the match
// record and the messages as build_substitution does, without building
// the whole line anew: the rest of the line moves once, and what passes
// the limit is cut off. False, with nothing done, when the expansion alone
// would not fit work_buffer.
bool replace_at_limit(run_record& run, int template_offset) {
  const unsigned char* t = run.script.text_pool + template_offset;
  const int start = run.re.match_start;
  const int end = run.re.match_end;
  const int length = expansion_length(run, t);
  if (length > SPACE_MAX - start) return false;
  const int rest = run.pattern_end - end;
  const int new_end = start + length + rest;
  // The build writes a character at the limit, or past it, only when it
  // writes any beyond the match's start.
  if (new_end >= SPACE_MAX && new_end > start) ++run.cycle.too_long_pending;
  // Beyond the limit the rest of the line is cut, which fails the run.
  if (new_end > SPACE_MAX) mark_run_failed(run);
  const int kept = new_end < SPACE_MAX ? rest : SPACE_MAX - start - length;
  if (work_bound_passed(run, start + length + kept)) return true;
  write_expansion(run, t, 0);
  std::memmove(run.pattern_space + start + length, run.pattern_space + end, static_cast<std::size_t>(kept));
  std::memcpy(run.pattern_space + start, run.work_buffer, static_cast<std::size_t>(length));
  run.pattern_end = start + length + kept;
  run.pattern_space[run.pattern_end] = 0;
  run.re.match_end = start + length;
  run.re.match_start = run.re.match_end - (end - start);
  return true;
}

// The rest of a global `s` by rebuilding after each match, from the
// current match on: false, with the text as it was before the command,
// when a later search gave up. With the fast paths a replacement moves only
// the rest of the line.
bool rebuild_all(run_record& run, const script_command& command, int old_end) {
  const bool fast = run.plan.edits_in_place;
  for (bool first = true; first || search(run, command, SEARCH_CONTINUE); first = false) {
    if (!fast || !replace_at_limit(run, command.replacement)) build_substitution(run, command.replacement);
    if (run.stop != RUN_GOING || run.pattern_space[run.re.match_end] == 0) return true;
  }
  if (!run.re.search_gave_up) return true;
  std::memcpy(run.pattern_space, run.text_before, static_cast<std::size_t>(old_end) + 1);
  run.pattern_end = old_end;
  return false;
}

// Replaces the current match and every later one; false, with the text as
// it was, when a later search gave up. Without the fast paths every match
// is replaced by rebuilding.
bool substitute_all(run_record& run, const script_command& command, const string_plan& plan, const run_plan& runs) {
  if (!run.plan.edits_in_place) {
    std::memcpy(run.text_before, run.pattern_space, static_cast<std::size_t>(run.pattern_end) + 1);
    return rebuild_all(run, command, run.pattern_end);
  }
  if (plan.plain && plan.expansion_length == plan.string.length) {
    overwrite_strings(run, plan);
    return true;
  }
  if (pack_runs(run, runs, run.re.match_start) != NOT_PACKED) return true;
  const unsigned char* t = run.script.text_pool + command.replacement;
  one_pass pass;
  // A squeeze leaves most runs as they are: the current match too is left
  // to the scan, which copies nothing until a run changes. It never makes
  // the text longer, so below the limit no replacement reaches it; a full
  // pattern space says "line too long" even at a run left as it is, and
  // takes the way below.
  bool rebuilding = false;
  if (runs.squeezes && run.pattern_end < SPACE_MAX) {
    const int strings = replace_later_runs(run, runs, pass, t, run.re.match_start);
    if (strings == STRINGS_DONE) {
      finish_pass(run, pass);
      return true;
    }
    rebuilding = true;
  } else {
    rebuilding = !add_replacement(run, pass, t);
  }
  if (!rebuilding) {
    int strings = replace_later_strings(run, plan, pass);
    if (strings == STRINGS_NOT_PLAIN) strings = replace_later_runs(run, runs, pass, t, pass.consumed);
    if (strings == STRINGS_DONE) {
      finish_pass(run, pass);
      return true;
    }
    rebuilding = strings == STRINGS_AT_LIMIT;
  }
  // Until finish_pass the text in run.pattern_space is the old one.
  while (!rebuilding) {
    if (run.stop != RUN_GOING) return true;
    if (run.pattern_space[run.re.match_end] == 0) {
      finish_pass(run, pass);
      return true;
    }
    if (!search(run, command, SEARCH_CONTINUE)) {
      if (run.re.search_gave_up) return false;
      finish_pass(run, pass);
      return true;
    }
    rebuilding = !add_replacement(run, pass, t);
  }
  const int old_end = run.pattern_end;
  std::memcpy(run.text_before, run.pattern_space, static_cast<std::size_t>(old_end) + 1);
  shift_match(run.re, finish_pass(run, pass));
  return rebuild_all(run, command, old_end);
}

// One replacement: the expansion is built apart in run.work_buffer, the rest of
// the line moves once (not at all when the lengths agree) and the expansion
// is copied into the gap, instead of the whole line being built anew and
// copied back. False, with nothing done, when the new text would reach the
// limit, whose rules build_substitution applies.
bool replace_in_place(run_record& run, int template_offset) {
  const unsigned char* t = run.script.text_pool + template_offset;
  const int length = expansion_length(run, t);
  const int matched = run.re.match_end - run.re.match_start;
  const int new_end = run.pattern_end - matched + length;
  if (new_end >= SPACE_MAX) return false;
  write_expansion(run, t, 0);
  if (length != matched)
    std::memmove(run.pattern_space + run.re.match_start + length, run.pattern_space + run.re.match_end,
                 static_cast<std::size_t>(run.pattern_end - run.re.match_end) + 1);
  std::memcpy(run.pattern_space + run.re.match_start, run.work_buffer, static_cast<std::size_t>(length));
  run.pattern_end = new_end;
  // As build_substitution leaves the record for a continued search.
  run.re.match_end = run.re.match_start + length;
  run.re.match_start = run.re.match_end - matched;
  work_bound_passed(run, new_end);
  return true;
}

// One replacement of a plain string by its expansion worked out before,
// when the new text stays below the limit: no template is read.
bool replace_string_once(run_record& run, const string_plan& plan) {
  if (!plan.plain) return false;
  const unsigned char* expansion = expansion_of(run, plan);
  const int length = plan.expansion_length;
  const int matched = run.re.match_end - run.re.match_start;
  const int new_end = run.pattern_end - matched + length;
  if (new_end >= SPACE_MAX) return false;
  if (length != matched)
    std::memmove(run.pattern_space + run.re.match_start + length, run.pattern_space + run.re.match_end,
                 static_cast<std::size_t>(run.pattern_end - run.re.match_end) + 1);
  for (int i = 0; i < length; ++i) run.pattern_space[run.re.match_start + i] = expansion[i];
  run.pattern_end = new_end;
  run.re.match_end = run.re.match_start + length;
  run.re.match_start = run.re.match_end - matched;
  ++run.counters.plain_string_substitutions;
  work_bound_passed(run, new_end);
  return true;
}

// The next match of the command's pattern: the first one, or the one after
// the current match. A plain string is looked for directly and fills the
// match record as the matcher would (no groups); else the matcher searches.
bool next_match(run_record& run, const script_command& command, const string_plan& plan, const run_plan& runs,
                int count) {
  const int mode = count == 0 ? SEARCH_FROM_START : SEARCH_CONTINUE;
  if (runs.searchable) {
    ++run.counters.run_substitutions;
    int start = 0;
    int end = 0;
    if (!find_run(run, runs, count == 0 ? 0 : run.re.match_end, start, end)) return false;
    set_plain_match(run.re, start, end);
    return true;
  }
  if (!plan.searchable) return search(run, command, mode) != 0;
  const int from = count == 0 ? 0 : run.re.match_end;
  const int found = from + find_string(run.pattern_space + from, run.pattern_end - from, plan.string);
  if (found == run.pattern_end) return false;
  set_plain_match(run.re, found, found + plan.string.length);
  return true;
}

int substitute_matches(run_record& run, int index) {
  const script_command& command = run.script.command_table[index];
  // Without the fast paths the plan is an empty one: every match through
  // the matcher, every replacement built anew.
  const string_plan& plan = run.plan.strings[index];
  const run_plan& runs = run.plan.runs[index];
  // Runs that are all replaced, each by a byte or none, need not be found
  // first: one pass over the line replaces them, or finds none.
  if (command.occurrence <= 1 && runs.packs) {
    const int packed = pack_runs(run, runs, 0);
    if (packed != NOT_PACKED) {
      ++run.counters.run_substitutions;
      return packed;
    }
  }
  int count = 0;
  while (next_match(run, command, plan, runs, count)) {
    if (run.stop != RUN_GOING) return 0;
    ++count;
    if (command.occurrence != 0 && command.occurrence != count) continue;
    if ((command.flags & FLAG_GLOBAL) != 0) return substitute_all(run, command, plan, runs) ? 1 : 0;
    if (!run.plan.edits_in_place) {
      build_substitution(run, command.replacement);
    } else if (!replace_string_once(run, plan) && !replace_in_place(run, command.replacement)) {
      build_substitution(run, command.replacement);
    }
    return 1;
  }
  return 0;
}

}  // namespace

int substitute(run_record& run, int index) {
  const int replaced = substitute_matches(run, index);
  if (run.cycle.too_long_pending > 0) tell_too_long(run);
  return replaced;
}
