// What the analyses of a pattern (analyse.cpp, starts.cpp) share. Internal
// to the pattern engine.
#pragma once

#include "pattern/engine.h"

// Where a match can start (pattern_info's probes), and the tail shape
// (starts.cpp).
void analyse_starts(const unsigned char* pool, int pattern, pattern_info& info);

// The bytes the one-character element at e (repeated or not) accepts.
// ORDER OPCODE: the one-character elements.
inline void class_of(const unsigned char* pool, int e, bool (&members)[256]) {
  const unsigned char opcode = pool[e] & static_cast<unsigned char>(~RE_REPEAT);
  for (int c = 1; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    members[c] = opcode == RE_ANY || (opcode == RE_CHAR && byte == pool[e + 1]) || (opcode == RE_SET && in_set(pool, e, byte));
  }
  members[0] = false;
}

inline bool one_character(unsigned char opcode) {
  const auto plain = opcode & static_cast<unsigned char>(~RE_REPEAT);
  return plain == RE_CHAR || plain == RE_ANY || plain == RE_SET;
}
