// An `s` of runs of one character or of a set's members (run_plan): the
// runs found by a scan of the text, inline since every match of such an `s`
// asks for the next, and the runs that each become one byte or none packed
// 32 bytes a step (runs.cpp).
#pragma once

#include <bit>
#include <cstdint>

#include "base/processor.h"
#include "executor/run.h"
#if RIX_WIDE_SCANS_SSE2
#include <emmintrin.h>
#endif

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
inline bool find_run_of_ranges(const run_record& run, const run_plan& plan, int from, int& start, int& end) {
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
[[gnu::aligned(64)]] inline bool find_run(const run_record& run, const run_plan& plan, int from, int& start, int& end) {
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
inline bool find_changed_run(const run_record& run, const run_plan& plan, int from, int& start, int& end) {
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

// What a packing of runs carries from one stretch of text to the next.
struct run_packing {
  bool in_run = false;  // the byte before the next stretch is a member
  bool found = false;   // some run was replaced
};

// pack_runs_into: the `length` bytes at `from` with each run of the plan's
// members (a plan that packs, which it does only where the 32-byte scans
// run) replaced by its expansion, written at `to`, which may be `from`;
// returns how many. The loads read, and the stores write, up to PACK_STEP
// bytes past the stretch.
int pack_runs_into(const run_record& run, const run_plan& plan, const unsigned char* from, int length, unsigned char* to,
                   run_packing& packing);
