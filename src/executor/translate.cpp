// Applying a `y` table. Most translations move one run of characters by one
// distance (a-z to A-Z); such a table is found when the script compiles and
// applied sixteen bytes at a time by a comparison and an addition; any other
// table, and every table with the fast paths off, is looked up byte by byte.
#include <cstring>

#include "executor/run.h"
#include "executor/translate.h"

typedef unsigned char byte_vector __attribute__((vector_size(16)));

static byte_vector translate_vector(byte_vector c, const translation_plan& plan) {
  const byte_vector moves = (c - plan.low) <= plan.span;  // each byte 0xFF or 0
  return c + (moves & plan.delta);
}

// The last piece is translated in place as a whole block where the buffer
// has room for it: the bytes past the text are not text (nothing reads
// beyond its end), and a terminating 0 stays 0, which no run of a table
// holds. Near the end of the buffer it goes through a scratch block.
static void translate_run(unsigned char* text, int end, int capacity, const translation_plan& plan) {
  int i = 0;
  for (; i + 16 <= end; i += 16) {
    byte_vector c;
    std::memcpy(&c, text + i, sizeof c);
    c = translate_vector(c, plan);
    std::memcpy(text + i, &c, sizeof c);
  }
  if (i == end) return;
  if (i + 16 <= capacity) {
    byte_vector c;
    std::memcpy(&c, text + i, sizeof c);
    c = translate_vector(c, plan);
    std::memcpy(text + i, &c, sizeof c);
    return;
  }
  byte_vector c = {};
  std::memcpy(&c, text + i, static_cast<std::size_t>(end - i));
  c = translate_vector(c, plan);
  std::memcpy(text + i, &c, static_cast<std::size_t>(end - i));
}

void apply_translation(run_record& run, unsigned char* text, int end, int capacity, const translation_plan& plan,
                       const unsigned char* table, int64_t lines) {
  if (plan.identity) return;
  if (plan.one_run) {
    run.counters.translations_by_arithmetic += lines;
    translate_run(text, end, capacity, plan);
    return;
  }
  for (int i = 0; i < end; ++i) text[i] = table[text[i]];
}
