// The matcher: a recursive interpreter of the byte code with backtracking,
// over the text of the matcher's run.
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
// attempts exact (see memo.cpp).
#include <cstdint>
#include <cstring>

#include "pattern/memo.h"
#include "pattern/engine.h"

namespace {

// Handed back by the helpers of match_here when the element matched nothing
// and the walk goes on with the next element in the same call.
constexpr int GO_ON = -1;

// ---- Group entries and the trail of their old values ----------------------
//
// Each try_here opens a segment of the trail; the first write to an entry in
// a segment saves the entry's old value there. A failed attempt restores its
// segment; a successful one hands its saved values to the enclosing segment,
// dropping those the enclosing segment already holds. So a segment holds at
// most one value per entry, and the trail never holds more than one segment
// per level of nesting (TRAIL_SIZE).

int* group_slot(matcher& m, int entry) {
  return entry < GROUP_MAX ? &m.group_start[entry] : &m.group_end[entry - GROUP_MAX];
}

[[gnu::always_inline]] inline void write_group(matcher& m, int entry, int value) {
  int* slot = group_slot(m, entry);
  if (*slot == value) return;
  if (m.search.logged_at[entry] < m.search.segment_mark) {
    if (m.search.trail_top == TRAIL_SIZE) {  // cannot happen: see above
      opcode_error(m, RE_OPEN);
      return;
    }
    m.trail_entry[m.search.trail_top] = static_cast<unsigned char>(entry);
    m.trail_old[m.search.trail_top] = *slot;
    m.trail_previous[m.search.trail_top] = m.search.logged_at[entry];
    m.search.logged_at[entry] = m.search.trail_top;
    ++m.search.trail_top;
  }
  *slot = value;
  // What is remembered from here on holds for the new value only.
  if (m.search.memo_on && (m.search.tracked >> entry & 1) != 0) [[unlikely]] new_capture_stamp(m);
}

void undo_writes(matcher& m, int mark) {
  while (m.search.trail_top > mark) {
    --m.search.trail_top;
    int entry = m.trail_entry[m.search.trail_top];
    *group_slot(m, entry) = m.trail_old[m.search.trail_top];
    m.search.logged_at[entry] = m.trail_previous[m.search.trail_top];
  }
}

// Folds the segment from `mark` into the enclosing one, which begins at
// `enclosing`.
void keep_writes(matcher& m, int mark, int enclosing) {
  // An enclosing segment that saved nothing yet holds no value the new one
  // repeats: the saved values simply become its own.
  if (mark == enclosing) return;
  int kept = mark;
  for (int i = mark; i < m.search.trail_top; ++i) {
    int entry = m.trail_entry[i];
    if (m.trail_previous[i] >= enclosing) {
      m.search.logged_at[entry] = m.trail_previous[i];  // the older saved value stays
      continue;
    }
    m.trail_entry[kept] = m.trail_entry[i];
    m.trail_old[kept] = m.trail_old[i];
    m.trail_previous[kept] = m.trail_previous[i];
    m.search.logged_at[entry] = kept;
    ++kept;
  }
  m.search.trail_top = kept;
}

// ---- Iteration ends of repeated groups --------------------------------------
//
// A repeated group remembers where each of its iterations ended, to give them
// back one at a time. The lists of all groups being matched share one stack:
// a group's list is pushed above those of the groups it runs inside, and
// holds only positions beyond theirs (every iteration takes at least one
// character, and what runs inside starts where the outer list ends). So the
// whole stack holds increasing positions of one text: at most SPACE_MAX.

}  // namespace

// ---- Matching ----------------------------------------------------------------

int try_here(matcher& m, int position, int element, int iteration) {
  const unsigned char* const pool = m.pool;
  // A search that may give up counts every attempt, also those that fail at
  // once or are known to fail: a loop over a long run of such attempts is
  // work too, and only a count of all of it bounds the search's time.
  // (A search is found to be one once it remembers, when its pattern is
  // analysed; it counts toward the memory budget until then.)
  if (m.search.step_limited) {
    if (++m.search.steps > m.step_limit) m.search.gave_up = true;
    if (m.search.gave_up) return 0;
  }
  // A plain character that is not there fails at once and writes nothing:
  // the common end of a backtracking step, worth no bookkeeping.
  if (pool[element] == RE_CHAR && m.text[position] != pool[element + 1]) return 0;
  if (m.search.memo_on) {
    if (known_failure(m, element, position)) return 0;
  } else if (++m.search.steps > m.memo_budget) {
    start_memo(m);
  }
  if (m.search.depth == MATCH_DEPTH_MAX) {
    opcode_error(m, pool[element]);
    return 0;
  }
  ++m.search.depth;
  int enclosing = m.search.segment_mark;
  m.search.segment_mark = m.search.trail_top;
  const uint64_t stamp = m.search.capture_stamp;
  int matched = match_here(m, position, element, iteration);
  if (matched) {
    keep_writes(m, m.search.segment_mark, enclosing);
  } else {
    undo_writes(m, m.search.segment_mark);
    if (m.search.capture_stamp != stamp) restore_capture_stamp(m, stamp);
    remember_failure(m, element, position);
  }
  m.search.segment_mark = enclosing;
  --m.search.depth;
  return matched;
}

namespace {

// Whether the one-character element at `element` accepts c.  ORDER OPCODE
bool accepts(matcher& m, int element, unsigned char c) {
  const unsigned char* const pool = m.pool;
  switch (pool[element] & ~RE_REPEAT) {
    case RE_CHAR: return c == pool[element + 1];
    case RE_ANY: return c != 0;
    case RE_SET: return in_set(pool, element, c);
    default:
      opcode_error(m, pool[element]);
      return false;
  }
}

// A group number of the byte code; group 0 (after a fault) for one that
// cannot occur.
int group_operand(matcher& m, int element) {
  int k = m.pool[element + 1];
  if (k >= GROUP_MAX) {
    opcode_error(m, m.pool[element]);
    return 0;
  }
  return k;
}

// Length of the text of group k, as a back-reference sees it.
int reference_length(const matcher& m, int k) {
  int from = m.group_start[k];
  int to = m.group_end[k];
  if (from < 0 || to <= from || to > m.search.text_end) return 0;
  return to - from;
}

// Whether the text at p repeats the `length` characters of group k.
// Empty text repeats anywhere; the entries of a group that holds none may
// point nowhere, so they are not read then.
bool text_repeats(const matcher& m, int p, int k, int length) {
  if (length == 0) return true;
  return p + length <= m.search.text_end &&
         std::memcmp(m.text + p, m.text + m.group_start[k], static_cast<std::size_t>(length)) == 0;
}

// The plain character that the rest from `next` must begin with, past the
// group marks before it (which take no character), or -1 when nothing is
// certain. An attempt of that rest anywhere else fails at once and leaves
// nothing behind, so a loop that gives back characters may pass over it.
// ORDER OPCODE: only group marks take no character.
int required_first(const unsigned char* pool, int next, int iteration) {
  for (int e = next;; e += 2) {
    const unsigned char opcode = pool[e];
    if (opcode == RE_CHAR) return pool[e + 1];
    if (opcode != RE_OPEN && opcode != RE_CLOSE) return -1;
    if (opcode == RE_CLOSE && pool[e + 1] == iteration) return -1;  // the iteration succeeds there
  }
}


// A repeated character element at p, followed by `next`.
int repeat_character(matcher& m, int p, int element, int next, int iteration) {
  const unsigned char* const text = m.text;
  const int s = p;
  if (known_failure(m, element, s)) return 0;
  if (m.search.memo_on) {
    // Failed attempts at a neighbouring position of the same run of accepted
    // characters settle most of this one, since their run ended where this
    // one's does: the one at s - 1 tried the rest at every end this one
    // would try, the one at s + 1 at all of them but s itself. (Both lie at
    // or after m.backtrack_stop, so it cut neither short.)
    if (s > 0 && accepts(m, element, text[s - 1]) && known_failure(m, element, s - 1)) return 0;
    if (accepts(m, element, text[s]) && known_failure(m, element, s + 1)) {
      if (s != m.backtrack_stop && try_here(m, s, next, iteration)) return 1;
      remember_failure(m, element, s);
      return 0;
    }
  }
  switch (m.pool[element]) {  // ORDER OPCODE: the repeated one-character elements
    case RE_CHAR | RE_REPEAT:
    case RE_SET | RE_REPEAT:
      p = run_end(m, element, s);
      break;
    case RE_ANY | RE_REPEAT:
      p = m.search.text_end;
      break;
    default:
      opcode_error(m, m.pool[element]);
      return 0;
  }
  if (p == s) return GO_ON;
  // The first end tried often succeeds; only a loop that goes on looks for
  // the character the rest must begin with.
  int wanted = REF_NONE;
  for (int q = p;; --q) {
    if (wanted >= 0) {
      q = last_byte_at(text, s, q, static_cast<unsigned char>(wanted));
      if (q < s) break;
    }
    // All ends lie at or after m.backtrack_stop, so only s can meet it: a run
    // that begins where a continued search resumed may not shrink to nothing.
    if (q == m.backtrack_stop) break;
    if (try_here(m, q, next, iteration)) return 1;
    if (q == s || m.search.gave_up) break;
    if (wanted == REF_NONE) wanted = m.fast_paths ? required_first(m.pool, next, iteration) : -1;
  }
  remember_failure(m, element, s);
  return 0;
}

// The element after the RE_CLOSE of the repeated group at `element`;
// `inner` receives the groups that the group's body opens, bit k for group k.
int after_group(matcher& m, int element, int k, unsigned& inner) {
  const unsigned char* const pool = m.pool;
  inner = 0;
  int e = element + 2;
  while (e - m.search.pattern_at < PATTERN_MAX) {
    unsigned char opcode = pool[e];
    if (opcode == RE_END) break;
    int length = element_length(m, opcode);
    if (opcode == RE_CLOSE && pool[e + 1] == k) return e + length;
    if ((opcode & ~RE_REPEAT) == RE_OPEN && pool[e + 1] < GROUP_MAX) inner |= 1u << pool[e + 1];
    e += length;
  }
  opcode_error(m, pool[element]);  // a group without its close
  return element + 2;
}

// One iteration of the group k whose body starts at `body`, from p: where it
// ended, or REF_NONE when it failed.
int iterate_once(matcher& m, int p, int body, int k, bool holds_groups) {
  if (!holds_groups) {
    int end = known_iteration_end(m, body, p);
    if (end != REF_NONE) return end;
  }
  if (!try_here(m, p, body, k)) return REF_NONE;
  if (!holds_groups) remember_iteration_end(m, body, p, m.search.iteration_end);
  return m.search.iteration_end;
}

// A repeated group at p. `last_closed` is the group this call closed last;
// `next` receives the element after the group.
int repeat_group(matcher& m, int p, int element, int iteration, int last_closed, int& next) {
  const int k = group_operand(m, element);
  const int s = p;
  unsigned inner = 0;
  next = after_group(m, element, k, inner);
  if (m.faulted) return 0;
  const bool holds_groups = inner != 0;
  if (known_failure(m, element, s)) return 0;
  // The stamp of the state this attempt began in: the writes below change
  // the state, but what the attempt finds is that state's outcome.
  const uint64_t stamp = memo_stamp(m, element);
  const int base = m.search.ends_top;
  for (;;) {
    int end = iterate_once(m, p, element + 2, k, holds_groups);
    if (end == REF_NONE || end == p) break;  // an empty iteration ends the repetition
    if (m.search.ends_top == SPACE_SIZE) {
      opcode_error(m, m.pool[element]);
      break;
    }
    m.iteration_ends[m.search.ends_top++] = end;
    p = end;
  }
  if (m.search.gave_up) {
    m.search.ends_top = base;
    return 0;
  }
  // Only the copy that "\+" makes follows the close of its own group in the
  // same call; it leaves the group's record as the first occurrence set it.
  // Otherwise the record is the last iteration, or the empty text at s. No
  // iteration reads it, so it is written once the iterations are known.
  if (k > last_closed) {
    const int iterations = m.search.ends_top - base;
    write_group(m, k, iterations > 1 ? m.iteration_ends[m.search.ends_top - 2] : s);
    write_group(m, GROUP_MAX + k, iterations > 0 ? m.iteration_ends[m.search.ends_top - 1] : s);
  }
  if (m.search.ends_top == base) return GO_ON;
  // Give back whole iterations, the last first. When the attempt from the
  // end of the first iteration is known to have failed, it tried all of
  // them but s already, in the state this one tries them in: unless the
  // iterations wrote an entry that a back-reference reads (the attempt
  // there made none of them, or saw another record of this group).
  const bool same_rest = (inner & m.search.tracked) == 0 && ((m.search.tracked >> k & 1) == 0 || m.search.ends_top - base >= 2);
  if (same_rest && known_failure_under(m, stamp, element, m.iteration_ends[base])) m.search.ends_top = base;
  while (m.search.ends_top > base) {
    int q = m.iteration_ends[--m.search.ends_top];
    if (try_here(m, q, next, iteration)) {
      m.search.ends_top = base;
      return 1;
    }
    if (m.search.gave_up) {
      m.search.ends_top = base;
      return 0;
    }
  }
  if (s != m.backtrack_stop && try_here(m, s, next, iteration)) return 1;
  remember_failure_under(m, stamp, element, s);
  return 0;
}

// A repeated back-reference to group k at p, followed by `next`.
int repeat_reference(matcher& m, int p, int element, int next, int iteration) {
  const int k = group_operand(m, element);
  const int length = reference_length(m, k);
  if (length == 0) return GO_ON;  // empty text repeats zero times
  const int s = p;
  if (known_failure(m, element, s)) return 0;
  while (text_repeats(m, p, k, length)) p += length;
  for (int q = p; q >= s; q -= length) {
    if (try_here(m, q, next, iteration)) return 1;
    if (m.search.gave_up) return 0;
  }
  remember_failure(m, element, s);
  return 0;
}

}  // namespace

int match_here(matcher& m, int position, int element, int iteration) {
  const unsigned char* const pool = m.pool;
  const unsigned char* const text = m.text;
  int p = position;
  int e = element;
  int last_closed = -1;  // none, lower than every group number
  for (;;) {
    const unsigned char opcode = pool[e];
    switch (opcode) {  // ORDER OPCODE
      case RE_CHAR:
        if (text[p] != pool[e + 1]) return 0;
        ++p;
        e += 2;
        break;
      case RE_ANY:
        if (text[p] == 0) return 0;
        ++p;
        e += 1;
        break;
      case RE_SET:
        if (!in_set(pool, e, text[p])) return 0;
        ++p;
        e += 1 + SET_BYTES;
        break;
      case RE_EOL:
        if (text[p] != 0) return 0;
        e += 1;
        break;
      case RE_OPEN:
        write_group(m, group_operand(m, e), p);
        e += 2;
        break;
      case RE_CLOSE: {
        int k = group_operand(m, e);
        last_closed = k;
        if (k == iteration) {
          m.search.iteration_end = p;
          return 1;
        }
        write_group(m, GROUP_MAX + k, p);
        e += 2;
        break;
      }
      case RE_BACKREF: {
        int k = group_operand(m, e);
        int length = reference_length(m, k);
        if (!text_repeats(m, p, k, length)) return 0;
        p += length;
        e += 2;
        break;
      }
      case RE_END:
        m.match_end = p;
        return 1;
      case RE_CHAR | RE_REPEAT:
      case RE_ANY | RE_REPEAT:
      case RE_SET | RE_REPEAT: {
        int next = e + element_length(m, opcode);
        int result = repeat_character(m, p, e, next, iteration);
        if (result != GO_ON) return result;
        e = next;
        break;
      }
      case RE_OPEN | RE_REPEAT: {
        int next = 0;
        int result = repeat_group(m, p, e, iteration, last_closed, next);
        if (result != GO_ON) return result;
        e = next;
        break;
      }
      case RE_BACKREF | RE_REPEAT: {
        int next = e + 2;
        int result = repeat_reference(m, p, e, next, iteration);
        if (result != GO_ON) return result;
        e = next;
        break;
      }
      default:
        opcode_error(m, opcode);
        return 0;
    }
  }
}


void opcode_error(matcher& m, unsigned char opcode) {
  if (!m.faulted) m.fault = opcode;
  m.faulted = true;
  m.search.gave_up = true;
  m.search.step_limited = true;
}

void remember_run(matcher& m, int element, int from, int to) {
  // Serial numbers tell the searches' entries apart, so the table is
  // cleared only when the numbers run out.
  if (m.search.serial == SEARCH_UNNUMBERED) {
    if (++m.last_serial == SEARCH_UNNUMBERED) {
      std::memset(m.remembered_runs, 0, sizeof m.remembered_runs);
      m.last_serial = 1;
    }
    m.search.serial = m.last_serial;
  }
  m.remembered_runs[element - m.search.pattern_at] = remembered_run{m.search.serial, from, to};
}
