// The walk of infix_search over a text that has no terminator (pattern.h:
// infix_holds), for callers outside the matcher.
#include <bit>
#include <cstring>

#include "pattern/engine.h"
#include "pattern/scan.h"
#include "pattern/shapes.h"

namespace {

// 1 when the `count` one-character elements from `e` hold at p (all inside
// the text), 0 when not, -1 for a byte that is no such element.
inline int bounded_elements_hold(const unsigned char* pool, int e, int count, const unsigned char* text, int length,
                                 int p) {
  if (p + count > length) return 0;
  for (int q = p; q < p + count; ++q) {
    const unsigned char opcode = pool[e];
    if (opcode == RE_CHAR) {
      if (text[q] != pool[e + 1]) return 0;
      e += 2;
    } else if (opcode == RE_SET) {
      if (!in_set(pool, e, text[q])) return 0;
      e += 1 + SET_BYTES;
    } else if (opcode == RE_ANY) {
      if (text[q] == 0) return 0;
      e += 1;
    } else {
      return -1;
    }
  }
  return 1;
}

// Where the run of the repeated one-character element at x from p ends,
// not past the text's end; -1 for a byte that is no such element.
inline int bounded_run_from(const unsigned char* pool, int x, const unsigned char* text, int length, int p) {
  const unsigned char opcode = pool[x];
  if (opcode == (RE_ANY | RE_REPEAT)) {
    while (p < length && text[p] != 0) ++p;
  } else if (opcode == (RE_CHAR | RE_REPEAT)) {
    while (p < length && text[p] == pool[x + 1]) ++p;
  } else if (opcode == (RE_SET | RE_REPEAT)) {
    while (p < length && in_set(pool, x, text[p])) ++p;
  } else {
    return -1;
  }
  return p;
}

}  // namespace

int infix_holds(const unsigned char* pool, const pattern_info& info, const unsigned char* text, int length) {
  const int k = info.shape_fixed;
  const int j = info.infix_after_count;
  const int after = info.infix_after;
  const bool literal_starts = info.literal_leads;
  for (int p = 0; p <= length - k - j;) {
    if (literal_starts) {
      p = literal_place(text, info, p, length);
      if (p < 0) return 0;
    }
    const int fixed = bounded_elements_hold(pool, info.at + 1, k, text, length, p);
    if (fixed < 0) return -1;
    if (fixed == 0) {
      ++p;
      continue;
    }
    const int run_start = p + k;
    const int r = bounded_run_from(pool, info.shape_repeat, text, length, run_start);
    if (r < 0) return -1;
    for (int q = r; q >= run_start; --q) {
      const int rest = bounded_elements_hold(pool, after, j, text, length, q);
      if (rest != 0) return rest;
    }
    p = r - k + 1 > p + 1 ? r - k + 1 : p + 1;
  }
  return 0;
}
