// The matcher: a recursive interpreter of the byte code with backtracking,
// over the text in pattern_space.
//
// What a search leaves in the group entries. Every search starts with all
// of them at REF_NONE, so nothing from an earlier line or command leaks into
// it. An attempt that fails takes back every group entry it wrote: the
// writes are logged on a trail and undone when the match_here call that made
// them fails. After a match the entries therefore hold what the successful
// attempt wrote; the iterations a repeated group matched belong to it, even
// those it gave back, and so does the empty attempt at one more iteration
// that ends a repetition. A group the match did not pass through (one nested
// in a repeated group that matched no iteration, or in an iteration that
// failed midway) keeps what an earlier successful iteration wrote, or
// REF_NONE when nothing did. A REF_NONE entry, or one whose end lies before
// its start, is empty text to a back-reference; every other entry is a
// position of the current text, so a back-reference never compares anything
// outside it.
//
// Because a failed attempt leaves nothing behind, repeating it can only fail
// again and leave nothing again; that is what makes remembering failed
// attempts exact (see start_memo).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "executor/cycle.h"
#include "pattern/pattern.h"

int match_start = REF_NONE;
int match_end = REF_NONE;
int group_start[GROUP_MAX] = {REF_NONE, REF_NONE, REF_NONE, REF_NONE, REF_NONE,
                              REF_NONE, REF_NONE, REF_NONE, REF_NONE};
int group_end[GROUP_MAX] = {REF_NONE, REF_NONE, REF_NONE, REF_NONE, REF_NONE,
                            REF_NONE, REF_NONE, REF_NONE, REF_NONE};
int backtrack_stop = REF_NONE;
int64_t match_memo_budget = MATCH_MEMO_BUDGET;
int64_t match_step_limit = MATCH_STEP_LIMIT;

namespace {

// The search in progress.
int pattern_at = 0;     // pool offset of the pattern's anchored byte
int text_end = 0;       // offset of the terminator of the text
int iteration_end = 0;  // where the iteration call that succeeded last ended
int depth = 0;          // nesting of try_here
int64_t steps = 0;      // attempts made by this search
bool gave_up = false;   // the search ran out of steps (back-references only)

// Handed back by the helpers of match_here when the element matched nothing
// and the walk goes on with the next element in the same call.
constexpr int GO_ON = -1;

[[noreturn]] void internal_error(unsigned char opcode) {
  std::fprintf(stderr, "rix: internal RE error, %o\n", static_cast<unsigned>(opcode));
  end_run(EXIT_FAILURE_STATUS);
}

// ---- Group entries and the trail of their old values ----------------------
//
// Entry i is group_start[i] for i below GROUP_MAX, else group_end[i - GROUP_MAX].
// Each try_here opens a segment of the trail; the first write to an entry in
// a segment saves the entry's old value there. A failed attempt restores its
// segment; a successful one hands its saved values to the enclosing segment,
// dropping those the enclosing segment already holds. So a segment holds at
// most one value per entry, and the trail never holds more than one segment
// per level of nesting.
constexpr int GROUP_ENTRIES = 2 * GROUP_MAX;
constexpr int TRAIL_SIZE = GROUP_ENTRIES * (MATCH_DEPTH_MAX + 1);

unsigned char trail_entry[TRAIL_SIZE];
int trail_old[TRAIL_SIZE];
int trail_previous[TRAIL_SIZE];  // the entry's earlier trail position, or -1
int trail_top = 0;
int segment_mark = 0;            // where the innermost open segment begins
int logged_at[GROUP_ENTRIES];    // the entry's latest trail position, or -1

int* group_slot(int entry) {
  return entry < GROUP_MAX ? &group_start[entry] : &group_end[entry - GROUP_MAX];
}

void write_group(int entry, int value) {
  int* slot = group_slot(entry);
  if (logged_at[entry] < segment_mark) {
    if (trail_top == TRAIL_SIZE) internal_error(RE_OPEN);  // cannot happen: see above
    trail_entry[trail_top] = static_cast<unsigned char>(entry);
    trail_old[trail_top] = *slot;
    trail_previous[trail_top] = logged_at[entry];
    logged_at[entry] = trail_top;
    ++trail_top;
  }
  *slot = value;
}

void undo_writes(int mark) {
  while (trail_top > mark) {
    --trail_top;
    int entry = trail_entry[trail_top];
    *group_slot(entry) = trail_old[trail_top];
    logged_at[entry] = trail_previous[trail_top];
  }
}

// Folds the segment from `mark` into the enclosing one, which begins at
// `enclosing`.
void keep_writes(int mark, int enclosing) {
  int kept = mark;
  for (int i = mark; i < trail_top; ++i) {
    int entry = trail_entry[i];
    if (trail_previous[i] >= enclosing) {
      logged_at[entry] = trail_previous[i];  // the older saved value stays
      continue;
    }
    trail_entry[kept] = trail_entry[i];
    trail_old[kept] = trail_old[i];
    trail_previous[kept] = trail_previous[i];
    logged_at[entry] = kept;
    ++kept;
  }
  trail_top = kept;
}

// ---- Iteration ends of repeated groups --------------------------------------
//
// A repeated group remembers where each of its iterations ended, to give them
// back one at a time. The lists of all groups being matched share one stack:
// a group's list is pushed above those of the groups it runs inside, and
// holds only positions beyond theirs (every iteration takes at least one
// character, and what runs inside starts where the outer list ends). So the
// whole stack holds increasing positions of one text: at most SPACE_MAX.
int iteration_ends[SPACE_SIZE];
int ends_top = 0;

// ---- Remembered failures ----------------------------------------------------
//
// Some patterns backtrack for an exponential time (a run of repeated elements
// over a long text in which the rest never matches). Once a search has taken
// MATCH_MEMO_BUDGET steps it starts to remember each (element, position) at
// which matching the rest of the pattern failed, and skips it when it comes
// up again. Without back-references the outcome from an element at a
// position depends on nothing else (not on what came before it, and not on
// the start position, since backtrack_stop is fixed for the search), and a
// failed attempt leaves the group entries as it found them; so skipping it
// changes no result, neither the match nor any group entry.
//
// A back-reference makes the outcome depend on the group entries it reads.
// An element stays safe to remember when every back-reference from it on
// refers to a group that is always written again, after the element and
// before the reference: the group's first opening comes at or after the
// element, outside any repeated group that begins there or later (which may
// run zero times). Attempts at the other elements are not remembered, and a
// search whose pattern has such elements gives up after MATCH_STEP_LIMIT
// steps and reports no match: a bounded answer instead of a search that may
// not end within the life of the run.
//
// The same table remembers where one iteration of a repeated group ended
// when it started at a position, for groups whose body holds no group of its
// own: such an iteration writes nothing, and where it ends depends only on
// the position, so the repetition walks its iterations without matching the
// body again.
bool memo_on = false;
bool step_limited = false;
uint16_t memo_generation = 0;  // marks this search's entries
// [element - pattern_at][position]: this search's generation in the high 16
// bits, then 0 for a failed attempt or 1 + the end of an iteration.
uint32_t memo_table[PATTERN_MAX][SPACE_SIZE];
bool memo_safe[PATTERN_MAX];

int element_length(unsigned char opcode) {
  switch (opcode) {
    case RE_CHAR:
    case RE_CHAR | RE_REPEAT:
    case RE_OPEN:
    case RE_OPEN | RE_REPEAT:
    case RE_CLOSE:
    case RE_BACKREF:
    case RE_BACKREF | RE_REPEAT:
      return 2;
    case RE_ANY:
    case RE_ANY | RE_REPEAT:
    case RE_EOL:
    case RE_END:
      return 1;
    case RE_SET:
    case RE_SET | RE_REPEAT:
      return 1 + SET_BYTES;
    default:
      internal_error(opcode);
  }
}

// Finds which elements are safe to remember (see above). Offsets here are
// relative to the pattern's anchored byte.
void analyse_pattern() {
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

  int e = 1;
  while (e < PATTERN_MAX && text_pool[pattern_at + e] != RE_END) {
    const unsigned char opcode = text_pool[pattern_at + e];
    const int k = text_pool[pattern_at + e + 1];
    if ((opcode == RE_OPEN || opcode == (RE_OPEN | RE_REPEAT)) && k < GROUP_MAX) {
      if (open_count == GROUP_MAX) internal_error(opcode);  // deeper than groups can nest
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
    }
    e += element_length(opcode);
  }

  // A reference at r to group k is settled from element `at` on when every
  // way from `at` to r opens group k again: its first opening lies at or
  // after `at`, and no repeated group around that opening, beginning at or
  // after `at`, can be skipped while r is still reached (that is, ends
  // before r).
  step_limited = false;
  if (references == 0) {
    std::memset(memo_safe, true, sizeof memo_safe);
    return;
  }
  for (int at = 0; at < PATTERN_MAX; ++at) {
    bool safe = true;
    for (int r = 0; r < references && safe; ++r) {
      if (reference_at[r] < at) continue;
      const int k = reference_group[r];
      safe = k < GROUP_MAX && home[k].at >= at;
      for (int i = 0; safe && i < home[k].repeats; ++i) {
        const int open = home[k].repeat_open[i];
        if (open >= at && close_of[open] < reference_at[r]) safe = false;
      }
    }
    memo_safe[at] = safe;
    if (!safe) step_limited = true;
  }
}

void start_memo() {
  memo_on = true;
  if (++memo_generation == 0) {
    std::memset(memo_table, 0, sizeof memo_table);
    memo_generation = 1;
  }
  analyse_pattern();
}

uint32_t memo_entry(int value) { return static_cast<uint32_t>(memo_generation) << 16 | static_cast<uint32_t>(value); }

bool known_failure(int element, int position) {
  int at = element - pattern_at;
  return memo_on && memo_safe[at] && memo_table[at][position] == memo_entry(0);
}

void note_failure(int element, int position) {
  int at = element - pattern_at;
  if (memo_on && !gave_up && memo_safe[at]) memo_table[at][position] = memo_entry(0);
}

// Where the iteration from `position` of the body at `body` ended, or
// REF_NONE when that is not known.
int known_iteration_end(int body, int position) {
  int at = body - pattern_at;
  if (!memo_on || !memo_safe[at]) return REF_NONE;
  uint32_t entry = memo_table[at][position];
  if (entry >> 16 != memo_generation || (entry & 0xFFFF) == 0) return REF_NONE;
  return static_cast<int>(entry & 0xFFFF) - 1;
}

void note_iteration_end(int body, int position, int end) {
  int at = body - pattern_at;
  if (memo_on && !gave_up && memo_safe[at]) memo_table[at][position] = memo_entry(end + 1);
}
static_assert(SPACE_MAX + 1 <= 0xFFFF, "an iteration end fits the low half of an entry");

// ---- Matching ----------------------------------------------------------------

// match_here as a new attempt: counts the step, skips an attempt known to
// fail, and takes back the group writes of one that fails.
int try_here(int position, int element, int iteration) {
  // A search that may give up counts every attempt, also those that fail at
  // once or are known to fail: a loop over a long run of such attempts is
  // work too, and only a count of all of it bounds the search's time.
  if (step_limited && ++steps > match_step_limit) gave_up = true;
  if (gave_up) return 0;
  // A plain character that is not there fails at once and writes nothing:
  // the common end of a backtracking step, worth no bookkeeping.
  if (text_pool[element] == RE_CHAR && pattern_space[position] != text_pool[element + 1]) return 0;
  if (known_failure(element, position)) return 0;
  if (!step_limited) ++steps;
  if (!memo_on && steps > match_memo_budget) start_memo();
  if (depth == MATCH_DEPTH_MAX) internal_error(text_pool[element]);
  ++depth;
  int enclosing = segment_mark;
  segment_mark = trail_top;
  int matched = match_here(position, element, iteration);
  if (matched) {
    keep_writes(segment_mark, enclosing);
  } else {
    undo_writes(segment_mark);
    note_failure(element, position);
  }
  segment_mark = enclosing;
  --depth;
  return matched;
}

bool in_set(int element, unsigned char c) {
  return (text_pool[element + 1 + (c >> 3)] >> (c & 7) & 1) != 0;
}

// Whether the one-character element at `element` accepts c.
bool accepts(int element, unsigned char c) {
  switch (text_pool[element] & ~RE_REPEAT) {
    case RE_CHAR: return c == text_pool[element + 1];
    case RE_ANY: return c != 0;
    default: return in_set(element, c);
  }
}

int group_operand(int element) {
  int k = text_pool[element + 1];
  if (k >= GROUP_MAX) internal_error(text_pool[element]);
  return k;
}

// Length of the text of group k, as a back-reference sees it.
int reference_length(int k) {
  int from = group_start[k];
  int to = group_end[k];
  if (from < 0 || to <= from || to > text_end) return 0;
  return to - from;
}

// Whether the text at p repeats the `length` characters of group k.
bool text_repeats(int p, int k, int length) {
  return p + length <= text_end &&
         std::memcmp(pattern_space + p, pattern_space + group_start[k], static_cast<std::size_t>(length)) == 0;
}

// A repeated character element at p, followed by `next`.
int repeat_character(int p, int element, int next, int iteration) {
  const int s = p;
  if (known_failure(element, s)) return 0;
  if (memo_on && memo_safe[element - pattern_at]) {
    // Failed attempts at a neighbouring position of the same run of accepted
    // characters settle most of this one, since their run ended where this
    // one's does: the one at s - 1 tried the rest at every end this one
    // would try, the one at s + 1 at all of them but s itself. (Both lie at
    // or after backtrack_stop, so it cut neither short.)
    if (s > 0 && accepts(element, pattern_space[s - 1]) && known_failure(element, s - 1)) return 0;
    if (accepts(element, pattern_space[s]) && known_failure(element, s + 1)) {
      if (s != backtrack_stop && try_here(s, next, iteration)) return 1;
      note_failure(element, s);
      return 0;
    }
  }
  switch (text_pool[element]) {
    case RE_CHAR | RE_REPEAT:
      while (pattern_space[p] == text_pool[element + 1]) ++p;
      break;
    case RE_ANY | RE_REPEAT:
      p = text_end;
      break;
    default:
      while (in_set(element, pattern_space[p])) ++p;
      break;
  }
  if (p == s) return GO_ON;
  for (int q = p;; --q) {
    // All ends lie at or after backtrack_stop, so only s can meet it: a run
    // that begins where a continued search resumed may not shrink to nothing.
    if (q == backtrack_stop) break;
    if (try_here(q, next, iteration)) return 1;
    if (q == s || gave_up) break;
  }
  note_failure(element, s);
  return 0;
}

// The element after the RE_CLOSE of the repeated group at `element`;
// `holds_groups` tells whether the group's body opens a group of its own.
int after_group(int element, int k, bool& holds_groups) {
  holds_groups = false;
  int e = element + 2;
  while (e - pattern_at < PATTERN_MAX) {
    unsigned char opcode = text_pool[e];
    if (opcode == RE_END) break;
    int length = element_length(opcode);
    if (opcode == RE_CLOSE && text_pool[e + 1] == k) return e + length;
    if ((opcode & ~RE_REPEAT) == RE_OPEN) holds_groups = true;
    e += length;
  }
  internal_error(text_pool[element]);  // a group without its close
}

// One iteration of the group k whose body starts at `body`, from p: where it
// ended, or REF_NONE when it failed.
int iterate_once(int p, int body, int k, bool holds_groups) {
  if (!holds_groups) {
    int end = known_iteration_end(body, p);
    if (end != REF_NONE) return end;
  }
  if (!try_here(p, body, k)) return REF_NONE;
  if (!holds_groups) note_iteration_end(body, p, iteration_end);
  return iteration_end;
}

// A repeated group at p. `last_closed` is the group this call closed last;
// `next` receives the element after the group.
int repeat_group(int p, int element, int iteration, int last_closed, int& next) {
  const int k = group_operand(element);
  const int s = p;
  bool holds_groups = false;
  next = after_group(element, k, holds_groups);
  if (known_failure(element, s)) return 0;
  const int base = ends_top;
  for (;;) {
    int end = iterate_once(p, element + 2, k, holds_groups);
    if (end == REF_NONE || end == p) break;  // an empty iteration ends the repetition
    if (ends_top == SPACE_SIZE) internal_error(text_pool[element]);
    iteration_ends[ends_top++] = end;
    p = end;
  }
  if (gave_up) {
    ends_top = base;
    return 0;
  }
  // Only the copy that "\+" makes follows the close of its own group in the
  // same call; it leaves the group's record as the first occurrence set it.
  // Otherwise the record is the last iteration, or the empty text at s. No
  // iteration reads it, so it is written once the iterations are known.
  if (k > last_closed) {
    const int iterations = ends_top - base;
    write_group(k, iterations > 1 ? iteration_ends[ends_top - 2] : s);
    write_group(GROUP_MAX + k, iterations > 0 ? iteration_ends[ends_top - 1] : s);
  }
  if (ends_top == base) return GO_ON;
  // Give back whole iterations, the last first. When the attempt from the
  // end of the first iteration is known to have failed, it tried all of
  // them but s already.
  if (known_failure(element, iteration_ends[base])) ends_top = base;
  while (ends_top > base) {
    int q = iteration_ends[--ends_top];
    if (try_here(q, next, iteration)) {
      ends_top = base;
      return 1;
    }
    if (gave_up) {
      ends_top = base;
      return 0;
    }
  }
  if (s != backtrack_stop && try_here(s, next, iteration)) return 1;
  note_failure(element, s);
  return 0;
}

// A repeated back-reference to group k at p, followed by `next`.
int repeat_reference(int p, int element, int next, int iteration) {
  const int k = group_operand(element);
  const int length = reference_length(k);
  if (length == 0) return GO_ON;  // empty text repeats zero times
  const int s = p;
  if (known_failure(element, s)) return 0;
  while (text_repeats(p, k, length)) p += length;
  for (int q = p; q >= s; q -= length) {
    if (try_here(q, next, iteration)) return 1;
    if (gave_up) return 0;
  }
  note_failure(element, s);
  return 0;
}

// Where the text ends. The executor keeps pattern_end on the terminator of
// the current text, and no text holds a NUL before its end (an input line is
// cut at its first NUL and no command stores one), so no scan is needed; a
// pattern_end that does not hold the terminator is not trusted.
int find_text_end() {
  if (pattern_end >= 0 && pattern_end <= SPACE_MAX && pattern_space[pattern_end] == 0) return pattern_end;
  const void* nul = std::memchr(pattern_space, 0, SPACE_SIZE);
  if (nul == nullptr) return REF_NONE;
  return static_cast<int>(static_cast<const unsigned char*>(nul) - pattern_space);
}

void begin_search(int pattern) {
  pattern_at = pattern;
  text_end = find_text_end();
  for (int k = 0; k < GROUP_MAX; ++k) group_start[k] = group_end[k] = REF_NONE;
  for (int& at : logged_at) at = -1;
  trail_top = segment_mark = 0;
  ends_top = 0;
  depth = 0;
  steps = 0;
  memo_on = step_limited = gave_up = false;
}

}  // namespace

int match_here(int position, int element, int iteration) {
  int p = position;
  int e = element;
  int last_closed = -1;  // none, lower than every group number
  for (;;) {
    const unsigned char opcode = text_pool[e];
    switch (opcode) {
      case RE_CHAR:
        if (pattern_space[p] != text_pool[e + 1]) return 0;
        ++p;
        e += 2;
        break;
      case RE_ANY:
        if (pattern_space[p] == 0) return 0;
        ++p;
        e += 1;
        break;
      case RE_SET:
        if (!in_set(e, pattern_space[p])) return 0;
        ++p;
        e += 1 + SET_BYTES;
        break;
      case RE_EOL:
        if (pattern_space[p] != 0) return 0;
        e += 1;
        break;
      case RE_OPEN:
        write_group(group_operand(e), p);
        e += 2;
        break;
      case RE_CLOSE: {
        int k = group_operand(e);
        last_closed = k;
        if (k == iteration) {
          iteration_end = p;
          return 1;
        }
        write_group(GROUP_MAX + k, p);
        e += 2;
        break;
      }
      case RE_BACKREF: {
        int k = group_operand(e);
        int length = reference_length(k);
        if (!text_repeats(p, k, length)) return 0;
        p += length;
        e += 2;
        break;
      }
      case RE_END:
        match_end = p;
        return 1;
      case RE_CHAR | RE_REPEAT:
      case RE_ANY | RE_REPEAT:
      case RE_SET | RE_REPEAT: {
        int next = e + element_length(opcode);
        int result = repeat_character(p, e, next, iteration);
        if (result != GO_ON) return result;
        e = next;
        break;
      }
      case RE_OPEN | RE_REPEAT: {
        int next = 0;
        int result = repeat_group(p, e, iteration, last_closed, next);
        if (result != GO_ON) return result;
        e = next;
        break;
      }
      case RE_BACKREF | RE_REPEAT: {
        int next = e + 2;
        int result = repeat_reference(p, e, next, iteration);
        if (result != GO_ON) return result;
        e = next;
        break;
      }
      default:
        internal_error(opcode);
    }
  }
}

int search_match(int pattern, int mode) {
  begin_search(pattern);
  if (text_end < 0) return 0;
  const bool anchored = text_pool[pattern] == 1;
  int start = 0;
  if (mode == 0) {
    backtrack_stop = REF_NONE;
  } else {
    // An anchored pattern matches at most once per text.
    if (anchored) return 0;
    if (match_end < 0 || match_end > text_end) return 0;
    if (match_end == match_start) {
      if (pattern_space[match_end] == 0) return 0;
      ++match_end;
    }
    start = match_end;
    backtrack_stop = start;
  }

  const int first = pattern + 1;
  const bool plain_first = text_pool[first] == RE_CHAR;
  const unsigned char first_char = text_pool[first + 1];
  if (anchored) {
    match_start = 0;
    if (plain_first && pattern_space[0] != first_char) return 0;
    return try_here(0, first, REF_NONE);
  }
  // The first element that takes a character, past the group openings
  // before it (which take none), decides where a match can start: an attempt
  // anywhere else fails at once and leaves nothing behind, so the search
  // skips those positions.
  int lead = first;
  while (text_pool[lead] == RE_OPEN) lead += 2;
  const bool char_lead = text_pool[lead] == RE_CHAR;
  const bool set_lead = text_pool[lead] == RE_SET;
  const unsigned char lead_char = text_pool[lead + 1];
  for (int p = start; p <= text_end; ++p) {
    if (char_lead) {
      const void* hit = std::memchr(pattern_space + p, lead_char, static_cast<std::size_t>(text_end - p));
      if (hit == nullptr) return 0;
      p = static_cast<int>(static_cast<const unsigned char*>(hit) - pattern_space);
    } else if (set_lead) {
      // The set never holds the terminator, so this stops at the end.
      while (p < text_end && !in_set(lead, pattern_space[p])) ++p;
      if (p == text_end) return 0;
    }
    if (try_here(p, first, REF_NONE)) {
      match_start = p;
      return 1;
    }
    if (gave_up) return 0;
  }
  return 0;
}

int match_pattern(int pattern, int mode) {
  const int previous_end = match_end;
  int result = search_match(pattern, mode);
  // In continue mode an empty match right where the previous one ended
  // would find the same place again: look one character further on.
  if (mode != 0 && result != 0 && match_end == match_start && match_start == previous_end) {
    if (pattern_space[match_start] == 0) return 0;
    ++match_end;
    return search_match(pattern, mode);
  }
  return result;
}

void reset_pattern_state() {
  group_count = 0;
  match_start = match_end = backtrack_stop = REF_NONE;
  for (int k = 0; k < GROUP_MAX; ++k) group_start[k] = group_end[k] = REF_NONE;
  pattern_at = text_end = iteration_end = 0;
  trail_top = segment_mark = ends_top = depth = 0;
  steps = 0;
  memo_on = step_limited = gave_up = false;
  match_memo_budget = MATCH_MEMO_BUDGET;
  match_step_limit = MATCH_STEP_LIMIT;
}
