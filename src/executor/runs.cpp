// The runs of an `s` that each become one byte or none, packed 32 bytes a
// step (runs.h).
#include <cstdint>
#include <cstring>

#include "executor/runs.h"
#if RIX_WIDE_SCANS_AVX2
#include <immintrin.h>
#endif

// ---- Runs that become one byte or none ------------------------------------
//
// When every run of one member or more becomes at most one byte, the new
// text is the old one with bytes left out: each non-member, and of each run
// its first byte, as the expansion, or nothing. Which bytes stay is known
// for thirty-two at once from the set's members, and they are packed
// together eight at a time by a shuffle, so that a line of many short runs
// costs no work per run. The new text never grows: below the limit no
// replacement reaches it.

#if RIX_WIDE_SCANS_AVX2
namespace {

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

}  // namespace
#endif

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
