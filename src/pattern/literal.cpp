// The literal of a pattern: a string that every match must contain, found
// from the byte code. A line without it cannot match, so a caller may pass
// over such lines without running the matcher at all.
#include <cstring>

#include "pattern/pattern.h"
#include "pattern/engine.h"

// How rare a byte is in ordinary text, higher for rarer: the blank and the
// common lower-case letters are found everywhere, the other bytes are rare.
static int rarity(unsigned char c) {
  static const char common[] = " etaoinsrhldcumfpgwybvkxjqz";
  for (int i = 0; common[i] != 0; ++i)
    if (common[i] == c) return i;
  return static_cast<int>(sizeof common);
}

// ORDER OPCODE: only a plain character extends a run; group marks (not
// repeated) take no characters and leave it whole; every other element
// ends it, and nothing inside a repeated group is required.
pattern_literal required_literal(int pattern) {
  pattern_literal best;
  int run_at = -1;  // pool offset of the current run's first RE_CHAR
  int run_length = 0;
  int repeated_depth = 0;
  int open_depth = 0;
  int repeated_open[GROUP_MAX] = {};  // open_depth at each repeated group's start
  auto end_run = [&] {
    if (run_length > best.length) {
      best.length = run_length;
      best.at = run_at;
    }
    run_at = -1;
    run_length = 0;
  };
  for (int e = pattern + 1; text_pool[e] != RE_END && e - pattern < PATTERN_MAX;) {
    const unsigned char opcode = text_pool[e];
    if (opcode == RE_CHAR && repeated_depth == 0 && run_length < PATTERN_LITERAL_MAX) {
      if (run_at < 0) run_at = e;
      ++run_length;
    } else if (opcode == RE_OPEN || opcode == (RE_OPEN | RE_REPEAT)) {
      if (opcode != RE_OPEN) {
        end_run();
        repeated_open[repeated_depth++] = open_depth;
      }
      ++open_depth;
    } else if (opcode == RE_CLOSE) {
      --open_depth;
      if (repeated_depth > 0 && repeated_open[repeated_depth - 1] == open_depth) {
        --repeated_depth;
        end_run();
      }
    } else {
      end_run();
    }
    e += element_length(opcode);
  }
  end_run();
  // The run is read from RE_CHAR operands, which stand every two bytes
  // between group marks of two bytes too; copy its characters out.
  if (best.length == 0) return best;
  int e = best.at;
  int rarest = -1;
  for (int i = 0; i < best.length; e += 2) {
    if (text_pool[e] != RE_CHAR) continue;
    best.bytes[i] = text_pool[e + 1];
    if (rarest < 0 || rarity(best.bytes[i]) > rarity(best.bytes[rarest])) rarest = i;
    ++i;
  }
  best.rarest = rarest;
  return best;
}

// The position in `literal` of its rarest byte.
static int rarest_of(const pattern_literal& literal) {
  int rarest = 0;
  for (int i = 1; i < literal.length; ++i)
    if (rarity(literal.bytes[i]) > rarity(literal.bytes[rarest])) rarest = i;
  return rarest;
}

pattern_literal common_literal(const pattern_literal* literals, int count) {
  pattern_literal best;
  if (count == 0) return best;
  const pattern_literal& first = literals[0];
  // Every substring of the first, longest first: the first one that all the
  // others hold is the answer.
  for (int length = first.length; length > 0 && best.length == 0; --length) {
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
      break;
    }
  }
  return best;
}
