// The memory of failed attempts: which elements of a pattern may use it,
// and turning it on for a search. Its queries are inline in memo.h.
//
// When it is used. Some patterns backtrack for an exponential time (a run of
// repeated elements over a long text in which the rest never matches). Most
// searches end within MATCH_MEMO_BUDGET steps and never touch this memory;
// once a search has taken that many, it starts to remember each (element,
// position) at which matching the rest of the pattern failed, and skips the
// attempt when it comes up again. The same table remembers where one
// iteration of a repeated group ended when it started at a position, for
// groups whose body holds no group of its own: such an iteration writes
// nothing, and where it ends depends only on the position, so the repetition
// walks its iterations without matching the body again.
//
// Why its answers are exact. A failed attempt leaves the group entries as it
// found them (the trail takes back its writes), so repeating it in the same
// state can only fail again and leave nothing again. The outcome from an
// element at a position depends on nothing but the element, the position
// and the group entries that later back-references read: not on what came
// before it, and not on the start position, since backtrack_stop is fixed
// for the search. So each remembered attempt carries a stamp that names
// that state, and it is trusted only while the stamp holds. Writing a group
// entry that a back-reference reads hands out a new stamp; taking the write
// back restores the stamp the state had before (try_here), so attempts made
// after a failed branch still find what was remembered before it. An
// element needs no more than the search's own stamp when every
// back-reference from it on refers to a group that is always written again,
// after the element and before the reference: the group's first opening
// comes at or after the element, outside any repeated group that begins
// there or later (which may run zero times). Such elements are memo_safe,
// and what is remembered for them holds across all states of the groups.
//
// The others may still meet too many distinct states to be of help (a
// search whose states multiply), so a search whose pattern has such
// elements gives up after step_limit steps and reports no match, telling
// the caller through search_gave_up: a bounded answer instead of a search
// that may not end within the life of the run.
//
// The tests PatternMemo.* in tests/unit/pattern_match_test.cpp compare
// remembering from the first step on with plain backtracking, on every
// short pattern over a small alphabet and every short text.
#include <cstdlib>
#include <cstring>

#include "pattern/memo.h"

void memo_memory_free::operator()(memo_memory* memory) const { std::free(memory); }

// Finds which elements are safe to remember (see above), once per pattern
// when the script has compiled. Offsets here are relative to the pattern's
// anchored byte.
void analyse_memo(const unsigned char* pool, int at, pattern_info& info) {
  struct group_home {
    int at = -1;              // the group's first opening
    int repeats = 0;          // repeated groups around it, outermost first
    int repeat_open[GROUP_MAX] = {};
  };
  group_home home[GROUP_MAX];
  int close_of[PATTERN_MAX] = {};  // by the offset of a group's opening
  int reference_at[PATTERN_ELEMENTS_MAX];
  int reference_group[PATTERN_ELEMENTS_MAX];
  int references = 0;
  int open_at[GROUP_MAX];          // groups open at this point of the walk
  bool open_repeated[GROUP_MAX];
  int open_count = 0;

  info.tracked = 0;
  // ORDER OPCODE: of the elements only group openings, closes and
  // back-references bear on what an attempt depends on; every other opcode
  // matches by (element, position) alone.
  int e = 1;
  while (e < PATTERN_MAX && pool[at + e] != RE_END) {
    const unsigned char opcode = pool[at + e];
    const int k = pool[at + e + 1];
    const int length = pattern_element_length(opcode);
    if (length < 0) break;  // cannot happen: the compiler writes only known opcodes
    if ((opcode == RE_OPEN || opcode == (RE_OPEN | RE_REPEAT)) && k < GROUP_MAX) {
      if (open_count == GROUP_MAX) break;  // deeper than groups can nest
      if (home[k].at < 0) {
        home[k].at = e;
        for (int i = 0; i < open_count; ++i)
          if (open_repeated[i]) home[k].repeat_open[home[k].repeats++] = open_at[i];
      }
      open_at[open_count] = e;
      open_repeated[open_count] = opcode != RE_OPEN;
      ++open_count;
    } else if (opcode == RE_CLOSE && open_count > 0) {
      --open_count;
      close_of[open_at[open_count]] = e;
    } else if (opcode == RE_BACKREF || opcode == (RE_BACKREF | RE_REPEAT)) {
      reference_at[references] = e;
      reference_group[references] = k;
      ++references;
      if (k < GROUP_MAX) info.tracked |= 1u << k | 1u << (GROUP_MAX + k);
    }
    e += length;
  }

  // A reference at r to group k is settled from element `at` on when every
  // way from `at` to r opens group k again: its first opening lies at or
  // after `at`, and no repeated group around that opening, beginning at or
  // after `at`, can be skipped while r is still reached (that is, ends
  // before r).
  info.step_limited = false;
  if (references == 0) {
    std::memset(info.memo_safe, true, sizeof info.memo_safe);
    return;
  }
  for (int from = 0; from < PATTERN_MAX; ++from) {
    bool safe = true;
    for (int r = 0; r < references && safe; ++r) {
      if (reference_at[r] < from) continue;
      const int k = reference_group[r];
      safe = k < GROUP_MAX && home[k].at >= from;
      for (int i = 0; safe && i < home[k].repeats; ++i) {
        const int open = home[k].repeat_open[i];
        if (open >= from && close_of[open] < reference_at[r]) safe = false;
      }
    }
    info.memo_safe[from] = safe;
    if (!safe) info.step_limited = true;
  }
}

// Ends the table's era: clears every chunk that holds an entry, so that
// the heads of the new era's stamps meet nothing written before. The search
// in progress goes on under new stamps; a stamp saved from before is of the
// old era, and what is restored to it gets a new one (restore_capture_stamp).
static void start_era(matcher& m) {
  for (int row = 0; row < PATTERN_MAX; ++row) {
    for (int chunk = 0; m.memo_chunks[row] != 0; ++chunk) {
      if ((m.memo_chunks[row] >> chunk & 1) == 0) continue;
      const int from = chunk << MEMO_CHUNK_SHIFT;
      const int to = from + (1 << MEMO_CHUNK_SHIFT) < SPACE_SIZE ? from + (1 << MEMO_CHUNK_SHIFT) : SPACE_SIZE;
      std::memset(&m.memo->table[row][from], 0, sizeof(uint32_t) * static_cast<std::size_t>(to - from));
      m.memo_chunks[row] = static_cast<uint8_t>(m.memo_chunks[row] & ~(1 << chunk));
    }
  }
  m.memo_era = m.memo_clock;
}

static uint64_t new_stamp(matcher& m) {
  if (m.memo_clock - m.memo_era == MEMO_ERA_STAMPS) {
    start_era(m);
    if (m.search.memo_on) {
      m.search.base_stamp = ++m.memo_clock;
      m.search.base_head = stamp_head(m, m.search.base_stamp);
    }
  }
  return ++m.memo_clock;
}

void new_capture_stamp(matcher& m) {
  m.search.capture_stamp = new_stamp(m);
  m.search.capture_head = stamp_head(m, m.search.capture_stamp);
}

void start_memo(matcher& m) {
  // A search is found to be one that may give up once it remembers: the
  // steps it took before count toward its limit from here on.
  m.search.tracked = m.search.info->tracked;
  m.search.step_limited = m.search.info->step_limited;
  if (m.memo == nullptr) {
    auto* memory = static_cast<memo_memory*>(std::calloc(1, sizeof(memo_memory)));
    // Without the memory a search goes on as plain backtracking: slower on
    // a pathological pattern, never wrong, and bounded by its step limit
    // when back-references may make it run away.
    if (memory == nullptr) return;
    m.memo.reset(memory);
  }
  m.search.memo_on = true;
  m.search.base_stamp = new_stamp(m);
  m.search.base_head = stamp_head(m, m.search.base_stamp);
  new_capture_stamp(m);
}
