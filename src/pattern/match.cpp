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
// per level of nesting.
constexpr int TRAIL_SIZE = GROUP_ENTRIES * (MATCH_DEPTH_MAX + 1);

unsigned char trail_entry[TRAIL_SIZE];
int trail_old[TRAIL_SIZE];
int trail_previous[TRAIL_SIZE];  // the entry's earlier trail position, or -1

int* group_slot(int entry) {
  return entry < GROUP_MAX ? &re.group_start[entry] : &re.group_end[entry - GROUP_MAX];
}

[[gnu::always_inline]] inline void write_group(int entry, int value) {
  int* slot = group_slot(entry);
  if (*slot == value) return;
  if (search.logged_at[entry] < search.segment_mark) {
    if (search.trail_top == TRAIL_SIZE) opcode_error(RE_OPEN);  // cannot happen: see above
    trail_entry[search.trail_top] = static_cast<unsigned char>(entry);
    trail_old[search.trail_top] = *slot;
    trail_previous[search.trail_top] = search.logged_at[entry];
    search.logged_at[entry] = search.trail_top;
    ++search.trail_top;
  }
  *slot = value;
  // What is remembered from here on holds for the new value only.
  if (search.memo_on && (search.tracked >> entry & 1) != 0) [[unlikely]] new_capture_stamp();
}

void undo_writes(int mark) {
  while (search.trail_top > mark) {
    --search.trail_top;
    int entry = trail_entry[search.trail_top];
    *group_slot(entry) = trail_old[search.trail_top];
    search.logged_at[entry] = trail_previous[search.trail_top];
  }
}

// Folds the segment from `mark` into the enclosing one, which begins at
// `enclosing`.
void keep_writes(int mark, int enclosing) {
  // An enclosing segment that saved nothing yet holds no value the new one
  // repeats: the saved values simply become its own.
  if (mark == enclosing) return;
  int kept = mark;
  for (int i = mark; i < search.trail_top; ++i) {
    int entry = trail_entry[i];
    if (trail_previous[i] >= enclosing) {
      search.logged_at[entry] = trail_previous[i];  // the older saved value stays
      continue;
    }
    trail_entry[kept] = trail_entry[i];
    trail_old[kept] = trail_old[i];
    trail_previous[kept] = trail_previous[i];
    search.logged_at[entry] = kept;
    ++kept;
  }
  search.trail_top = kept;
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

}  // namespace

// ---- Matching ----------------------------------------------------------------

int try_here(int position, int element, int iteration) {
  // A search that may give up counts every attempt, also those that fail at
  // once or are known to fail: a loop over a long run of such attempts is
  // work too, and only a count of all of it bounds the search's time.
  // (A search is found to be one once it remembers, when its pattern is
  // analysed; it counts toward the memory budget until then.)
  if (search.step_limited) {
    if (++search.steps > re.match_step_limit) search.gave_up = true;
    if (search.gave_up) return 0;
  }
  // A plain character that is not there fails at once and writes nothing:
  // the common end of a backtracking step, worth no bookkeeping.
  if (text_pool[element] == RE_CHAR && pattern_space[position] != text_pool[element + 1]) return 0;
  if (search.memo_on) {
    if (known_failure(element, position)) return 0;
  } else if (++search.steps > re.match_memo_budget) {
    start_memo();
  }
  if (search.depth == MATCH_DEPTH_MAX) opcode_error(text_pool[element]);
  ++search.depth;
  int enclosing = search.segment_mark;
  search.segment_mark = search.trail_top;
  const uint64_t stamp = search.capture_stamp;
  int matched = match_here(position, element, iteration);
  if (matched) {
    keep_writes(search.segment_mark, enclosing);
  } else {
    undo_writes(search.segment_mark);
    if (search.capture_stamp != stamp) restore_capture_stamp(stamp);
    remember_failure(element, position);
  }
  search.segment_mark = enclosing;
  --search.depth;
  return matched;
}

namespace {

// Whether the one-character element at `element` accepts c.  ORDER OPCODE
bool accepts(int element, unsigned char c) {
  switch (text_pool[element] & ~RE_REPEAT) {
    case RE_CHAR: return c == text_pool[element + 1];
    case RE_ANY: return c != 0;
    case RE_SET: return in_set(element, c);
    default: opcode_error(text_pool[element]);
  }
}

int group_operand(int element) {
  int k = text_pool[element + 1];
  if (k >= GROUP_MAX) opcode_error(text_pool[element]);
  return k;
}

// Length of the text of group k, as a back-reference sees it.
int reference_length(int k) {
  int from = re.group_start[k];
  int to = re.group_end[k];
  if (from < 0 || to <= from || to > search.text_end) return 0;
  return to - from;
}

// Whether the text at p repeats the `length` characters of group k.
// Empty text repeats anywhere; the entries of a group that holds none may
// point nowhere, so they are not read then.
bool text_repeats(int p, int k, int length) {
  if (length == 0) return true;
  return p + length <= search.text_end &&
         std::memcmp(pattern_space + p, pattern_space + re.group_start[k], static_cast<std::size_t>(length)) == 0;
}

// The plain character that the rest from `next` must begin with, past the
// group marks before it (which take no character), or -1 when nothing is
// certain. An attempt of that rest anywhere else fails at once and leaves
// nothing behind, so a loop that gives back characters may pass over it.
// ORDER OPCODE: only group marks take no character.
int required_first(int next, int iteration) {
  for (int e = next;; e += 2) {
    const unsigned char opcode = text_pool[e];
    if (opcode == RE_CHAR) return text_pool[e + 1];
    if (opcode != RE_OPEN && opcode != RE_CLOSE) return -1;
    if (opcode == RE_CLOSE && text_pool[e + 1] == iteration) return -1;  // the iteration succeeds there
  }
}


// A repeated character element at p, followed by `next`.
int repeat_character(int p, int element, int next, int iteration) {
  const int s = p;
  if (known_failure(element, s)) return 0;
  if (search.memo_on) {
    // Failed attempts at a neighbouring position of the same run of accepted
    // characters settle most of this one, since their run ended where this
    // one's does: the one at s - 1 tried the rest at every end this one
    // would try, the one at s + 1 at all of them but s itself. (Both lie at
    // or after re.backtrack_stop, so it cut neither short.)
    if (s > 0 && accepts(element, pattern_space[s - 1]) && known_failure(element, s - 1)) return 0;
    if (accepts(element, pattern_space[s]) && known_failure(element, s + 1)) {
      if (s != re.backtrack_stop && try_here(s, next, iteration)) return 1;
      remember_failure(element, s);
      return 0;
    }
  }
  switch (text_pool[element]) {  // ORDER OPCODE: the repeated one-character elements
    case RE_CHAR | RE_REPEAT:
    case RE_SET | RE_REPEAT:
      p = run_end(element, s);
      break;
    case RE_ANY | RE_REPEAT:
      p = search.text_end;
      break;
    default:
      opcode_error(text_pool[element]);
  }
  if (p == s) return GO_ON;
  // The first end tried often succeeds; only a loop that goes on looks for
  // the character the rest must begin with.
  int wanted = REF_NONE;
  for (int q = p;; --q) {
    if (wanted >= 0) {
      while (q > s && pattern_space[q] != wanted) --q;
      if (pattern_space[q] != wanted) break;
    }
    // All ends lie at or after re.backtrack_stop, so only s can meet it: a run
    // that begins where a continued search resumed may not shrink to nothing.
    if (q == re.backtrack_stop) break;
    if (try_here(q, next, iteration)) return 1;
    if (q == s || search.gave_up) break;
    if (wanted == REF_NONE) wanted = re.match_fast_paths ? required_first(next, iteration) : -1;
  }
  remember_failure(element, s);
  return 0;
}

// The element after the RE_CLOSE of the repeated group at `element`;
// `inner` receives the groups that the group's body opens, bit k for group k.
int after_group(int element, int k, unsigned& inner) {
  inner = 0;
  int e = element + 2;
  while (e - search.pattern_at < PATTERN_MAX) {
    unsigned char opcode = text_pool[e];
    if (opcode == RE_END) break;
    int length = element_length(opcode);
    if (opcode == RE_CLOSE && text_pool[e + 1] == k) return e + length;
    if ((opcode & ~RE_REPEAT) == RE_OPEN && text_pool[e + 1] < GROUP_MAX) inner |= 1u << text_pool[e + 1];
    e += length;
  }
  opcode_error(text_pool[element]);  // a group without its close
}

// One iteration of the group k whose body starts at `body`, from p: where it
// ended, or REF_NONE when it failed.
int iterate_once(int p, int body, int k, bool holds_groups) {
  if (!holds_groups) {
    int end = known_iteration_end(body, p);
    if (end != REF_NONE) return end;
  }
  if (!try_here(p, body, k)) return REF_NONE;
  if (!holds_groups) remember_iteration_end(body, p, search.iteration_end);
  return search.iteration_end;
}

// A repeated group at p. `last_closed` is the group this call closed last;
// `next` receives the element after the group.
int repeat_group(int p, int element, int iteration, int last_closed, int& next) {
  const int k = group_operand(element);
  const int s = p;
  unsigned inner = 0;
  next = after_group(element, k, inner);
  const bool holds_groups = inner != 0;
  if (known_failure(element, s)) return 0;
  // The stamp of the state this attempt began in: the writes below change
  // the state, but what the attempt finds is that state's outcome.
  const uint64_t stamp = memo_stamp(element);
  const int base = search.ends_top;
  for (;;) {
    int end = iterate_once(p, element + 2, k, holds_groups);
    if (end == REF_NONE || end == p) break;  // an empty iteration ends the repetition
    if (search.ends_top == SPACE_SIZE) opcode_error(text_pool[element]);
    iteration_ends[search.ends_top++] = end;
    p = end;
  }
  if (search.gave_up) {
    search.ends_top = base;
    return 0;
  }
  // Only the copy that "\+" makes follows the close of its own group in the
  // same call; it leaves the group's record as the first occurrence set it.
  // Otherwise the record is the last iteration, or the empty text at s. No
  // iteration reads it, so it is written once the iterations are known.
  if (k > last_closed) {
    const int iterations = search.ends_top - base;
    write_group(k, iterations > 1 ? iteration_ends[search.ends_top - 2] : s);
    write_group(GROUP_MAX + k, iterations > 0 ? iteration_ends[search.ends_top - 1] : s);
  }
  if (search.ends_top == base) return GO_ON;
  // Give back whole iterations, the last first. When the attempt from the
  // end of the first iteration is known to have failed, it tried all of
  // them but s already, in the state this one tries them in: unless the
  // iterations wrote an entry that a back-reference reads (the attempt
  // there made none of them, or saw another record of this group).
  const bool same_rest = (inner & search.tracked) == 0 && ((search.tracked >> k & 1) == 0 || search.ends_top - base >= 2);
  if (same_rest && known_failure_under(stamp, element, iteration_ends[base])) search.ends_top = base;
  while (search.ends_top > base) {
    int q = iteration_ends[--search.ends_top];
    if (try_here(q, next, iteration)) {
      search.ends_top = base;
      return 1;
    }
    if (search.gave_up) {
      search.ends_top = base;
      return 0;
    }
  }
  if (s != re.backtrack_stop && try_here(s, next, iteration)) return 1;
  remember_failure_under(stamp, element, s);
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
    if (search.gave_up) return 0;
  }
  remember_failure(element, s);
  return 0;
}

}  // namespace

int match_here(int position, int element, int iteration) {
  int p = position;
  int e = element;
  int last_closed = -1;  // none, lower than every group number
  for (;;) {
    const unsigned char opcode = text_pool[e];
    switch (opcode) {  // ORDER OPCODE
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
          search.iteration_end = p;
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
        re.match_end = p;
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
        opcode_error(opcode);
    }
  }
}

