// Where a match can start: the start probes of a pattern, the classes that
// every match has at fixed offsets from its start, tested many places at
// once by the searches (scan.h); and the shape that ends at `$`.
#include <bit>
#include <cstring>
#include <vector>

#include "pattern/analyse.h"

namespace {

// A class as ranges, when it takes at most PROBE_RANGES_MAX; with its
// share of ordinary text, from the bytes' rarity (a score r is a share of
// about 2^-r).
bool probe_of(const bool (&members)[256], int offset, pattern_info::start_probe& probe, double& share) {
  unsigned char low[PROBE_RANGES_MAX] = {};
  unsigned char high[PROBE_RANGES_MAX] = {};
  int ranges = 0;
  share = 0;
  for (int c = 1; c < 256; ++c) {
    if (!members[c]) continue;
    share += 1.0 / static_cast<double>(1u << byte_rarity(static_cast<unsigned char>(c)));
    if (members[c - 1] && c > 1) {
      high[ranges - 1] = static_cast<unsigned char>(c);
      continue;
    }
    if (ranges == PROBE_RANGES_MAX) return false;
    low[ranges] = high[ranges] = static_cast<unsigned char>(c);
    ++ranges;
  }
  if (ranges == 0) return false;
  probe = pattern_info::start_probe{};
  probe.offset = offset;
  probe.ranges = ranges;
  const unsigned bit = static_cast<unsigned>(low[0] ^ low[1]);
  if (ranges == 2 && low[0] == high[0] && low[1] == high[1] && std::has_single_bit(bit)) {
    probe.ranges = 1;
    std::memset(probe.fold, static_cast<int>(bit), sizeof probe.fold);
    high[0] = low[0] = low[1];  // the one with the bit set
  }
  for (int r = 0; r < probe.ranges; ++r) {
    std::memset(probe.low[r], low[r], sizeof probe.low[r]);
    std::memset(probe.high[r], high[r], sizeof probe.high[r]);
    if (low[r] == high[r]) probe.single |= 1u << r;
  }
  return true;
}

// Probes worth their scan reject most positions: together they take at
// most PROBE_SHARE_MAX of ordinary text, and each takes at most
// PROBE_EACH_SHARE_MAX (three vowels in a row: each vowel is a third of
// the text, the three at their offsets a few hundredths).
constexpr double PROBE_SHARE_MAX = 0.3;
constexpr double PROBE_EACH_SHARE_MAX = 0.5;

// Where a match can start (pattern_info's probes), and the shape that ends
// at `$` (tail_shape). Only what every match does at a fixed offset from its
// start counts: the one-character elements before the first that may take
// other than one character, past group marks, which take none. Before that
// the first element that takes a character may follow repeated
// one-character elements, each of which may take none: a match then begins
// with a byte of one of their classes or of that element's.
}  // namespace

void analyse_starts(const unsigned char* pool, int pattern, pattern_info& info) {
  const int first = pattern + 1;
  // At most one probe for each offset up to PROBE_OFFSET_MAX; they are
  // kept on the heap, being too many for the stack of a caller's thread.
  std::vector<pattern_info::start_probe> found(PROBE_OFFSET_MAX + 1);
  double shares[PROBE_OFFSET_MAX + 1];
  int count = 0;
  bool members[256] = {};
  bool union_of[256] = {};
  int e = first;
  bool leading = true;  // no element that takes exactly one character yet
  int offset = 0;
  bool groups = false;
  int tail_repeat = 0;
  bool tail = true;  // one-character elements, at most one repeated one last
  while (e - pattern < PATTERN_MAX) {
    const unsigned char opcode = pool[e];
    if (opcode == RE_OPEN || opcode == RE_CLOSE) {
      groups = true;
      e += 2;
      continue;
    }
    if (!one_character(opcode)) break;
    class_of(pool, e, members);
    if ((opcode & RE_REPEAT) != 0) {
      if (tail_repeat != 0) tail = false;
      tail_repeat = e;
      if (!leading) {
        e += pattern_element_length(opcode);
        break;
      }
      for (int c = 0; c < 256; ++c) union_of[c] = union_of[c] || members[c];
    } else {
      if (tail_repeat != 0) tail = false;
      if (leading) {
        bool all = true;
        for (int c = 1; c < 256; ++c) {
          members[c] = union_of[c] || members[c];
          info.lead_stop[c] = members[c];
          all = all && members[c];
        }
        info.lead_stop[0] = 1;
        info.lead_filter = !all;
        leading = false;
      }
      if (offset <= PROBE_OFFSET_MAX && probe_of(members, offset, found[count], shares[count])) ++count;
      ++offset;
      // After a repeated element, what follows stands at no fixed offset.
      if (tail_repeat != 0) {
        tail = false;
        break;
      }
    }
    e += pattern_element_length(opcode);
  }
  const bool plain = tail && !groups && pool[pattern] == 0;
  info.tail_shape = plain && pool[e] == RE_EOL && pool[e + 1] == RE_END;
  info.head_shape = plain && pool[e] == RE_END && offset >= 1;
  info.shape_fixed = offset;
  info.shape_repeat = tail_repeat;
  // The infix shape: no repeated element leads, so the loop stopped just
  // past X, the first repeated one, after k fixed elements.
  const bool fixed_lead = one_character(pool[first]) && (pool[first] & RE_REPEAT) == 0;
  if (!groups && pool[pattern] == 0 && fixed_lead && tail_repeat != 0 &&
      tail_repeat == e - pattern_element_length(pool[tail_repeat]) && offset >= 1) {
    int after = e;
    int after_count = 0;
    while (after - pattern < PATTERN_MAX && one_character(pool[after]) && (pool[after] & RE_REPEAT) == 0) {
      after += pattern_element_length(pool[after]);
      ++after_count;
    }
    if (after_count >= 1 && after - pattern < PATTERN_MAX && pool[after] == RE_END) {
      info.infix_shape = true;
      info.infix_after = e;
      info.infix_after_count = after_count;
    }
  }
  // An anchored pattern is tried at its one start only. The rarest first,
  // while they are rare enough to pay for their scan.
  if (pool[pattern] != 0) return;
  double together = 1;
  for (int taken = 0; taken < START_PROBES_MAX && count > 0; ++taken) {
    int best = 0;
    for (int i = 1; i < count; ++i)
      if (shares[i] < shares[best]) best = i;
    if (shares[best] > PROBE_EACH_SHARE_MAX) break;
    together *= shares[best];
    info.probe[info.probes++] = found[best];
    if (found[best].offset + 1 > info.probe_reach) info.probe_reach = found[best].offset + 1;
    found[best] = found[--count];
    shares[best] = shares[count];
  }
  if (together > PROBE_SHARE_MAX) {
    info.probes = 0;
    info.probe_reach = 0;
  }
}
