// What a pattern needs of a text before any backtracking can succeed: found
// once per pattern, at its first search, and kept for the run. Internal to
// the pattern engine; needs.cpp says how each fact is found and why it holds.
#pragma once

#include <cstdint>
#include <cstring>

#include "pattern/engine.h"

// A string that every match holds, by the score of its bytes' rarity: at
// most every plain character of a pattern.
inline constexpr int NEEDS_LITERAL_MAX = PATTERN_MAX / 2;

struct pattern_needs {
  int literal_length = 0;  // 0: no string is certain
  int rare = 0;            // index in `literal` of its rarest byte
  bool literal_leads = false;  // there is a string, and it stands at the start of every match
  // There is a string, rare enough that looking for it before a search
  // pays: a lone common letter or a blank is in nearly every line.
  bool literal_worth = false;
  // The pattern is the string alone: `^` optional, `$` optional, no other
  // element. Such a pattern needs no interpreter.
  bool whole_literal = false;
  bool ends_at_eol = false;    // the last element is `$`
  // Where a search may start (for a pattern that is not anchored): with
  // first_start, only at its first start position (a leading ".*"); with
  // run_lead, a failed start also settles every start inside the run of
  // characters its first, repeated element took.
  bool first_start = false;
  bool run_lead = false;
  int lead = 0;  // pool offset of the first element that takes a character
  // When that element is a plain set: 1 for its members and for the
  // terminator, where a scan for the next possible start stops.
  uint8_t lead_stop[256] = {};
  unsigned char literal[NEEDS_LITERAL_MAX] = {};
};

// The needs of the pattern at pool offset `pattern`; analyse_needs finds
// them the first time.
extern const pattern_needs* needs_at[TEXT_POOL_SIZE];  // by pool offset, null until analysed
const pattern_needs& analyse_needs(int pattern);
inline const pattern_needs& needs_of(int pattern) {
  if (static_cast<unsigned>(pattern) < TEXT_POOL_SIZE && needs_at[pattern] != nullptr) return *needs_at[pattern];
  return analyse_needs(pattern);
}

// Where the string of `needs` first stands at or after `from` in
// pattern_space, before search.text_end; REF_NONE when it does not. A
// memchr for its rarest byte, then a compare around each place found.
inline int find_literal(const pattern_needs& needs, int from) {
  const int length = needs.literal_length;
  const int rare = needs.rare;
  const unsigned char wanted = needs.literal[rare];
  // The rare byte of a string that fits before the end lies in
  // [from + rare, last].
  const int last = search.text_end - (length - rare);
  for (int p = from + rare; p <= last;) {
    const void* hit = std::memchr(pattern_space + p, wanted, static_cast<std::size_t>(last - p + 1));
    if (hit == nullptr) return REF_NONE;
    const int found = static_cast<int>(static_cast<const unsigned char*>(hit) - pattern_space);
    const int at = found - rare;
    int i = 0;
    while (i < length && pattern_space[at + i] == needs.literal[i]) ++i;
    if (i == length) return at;
    p = found + 1;
  }
  return REF_NONE;
}

// How rare the byte is in ordinary text: higher is rarer.
int byte_rarity(unsigned char c);

// Forgets what was found for the pattern at `pattern`: a new pattern is
// being compiled there.
void forget_needs(int pattern);

// Forgets every pattern's needs (the pool is being filled anew).
void reset_needs();
