// The matcher: everything one search changes lives in a matcher record, so
// that any number of searches, one per record, may run at once over the
// same compiled patterns. A record belongs to one run; it searches the text
// of that run's pattern space.
#pragma once

#include <cstdint>
#include <memory>

#include "pattern/pattern.h"
#include "rix_limits.h"

// Search modes of match_pattern.
inline constexpr int SEARCH_FROM_START = 0;
inline constexpr int SEARCH_CONTINUE = 1;

// Group entry i is group_start[i] for i below GROUP_MAX, else
// group_end[i - GROUP_MAX].
inline constexpr int GROUP_ENTRIES = 2 * GROUP_MAX;

// The serial number of a search that has remembered no run yet; no entry
// carries it.
inline constexpr uint32_t SEARCH_UNNUMBERED = UINT32_MAX;

// The trail of old group values holds at most one segment per level of
// nesting, each at most one value per entry (match.cpp).
inline constexpr int TRAIL_SIZE = GROUP_ENTRIES * (MATCH_DEPTH_MAX + 1);

// Everything a search starts afresh: begin_search assigns a new record.
struct search_state {
  const pattern_info* info = nullptr;  // of the pattern being searched
  int pattern_at = 0;     // pool offset of the pattern's anchored byte
  int text_end = 0;       // offset of the terminator of the text
  int iteration_end = 0;  // where the iteration call that succeeded last ended
  int depth = 0;          // nesting of try_here
  int64_t steps = 0;      // attempts made by this search
  bool gave_up = false;   // the search ran out of steps (back-references only), or met a fault
  bool memo_on = false;   // failed attempts are being remembered
  bool step_limited = false;  // some attempts depend on group entries: the search may give up

  // Stamps of the memory of failed attempts (memo.h), and their heads.
  uint64_t base_stamp = 0;     // this search, for attempts no group entry bears on
  uint64_t capture_stamp = 0;  // this search and the entries in `tracked` as they are now
  uint32_t base_head = 0;
  uint32_t capture_head = 0;
  uint32_t tracked = 0;        // bit i: group entry i is read by a back-reference

  // The trail of old group values (match.cpp).
  int trail_top = 0;
  int segment_mark = 0;   // where the innermost open segment begins
  int logged_at[GROUP_ENTRIES] = {-1, -1, -1, -1, -1, -1, -1, -1, -1,
                                  -1, -1, -1, -1, -1, -1, -1, -1, -1};  // latest trail position, or -1

  int ends_top = 0;       // top of the stack of iteration ends (match.cpp)
  uint32_t serial = SEARCH_UNNUMBERED;  // tells this search's remembered runs (match.cpp) from older ones
};
static_assert(GROUP_ENTRIES == 18, "logged_at lists one value per entry");

// Where the run of characters that a repeated one-character element takes
// from a position ends, as the search remembers it (engine.h).
struct remembered_run {
  uint32_t serial;
  int from;
  int to;
};

// The memory of failed attempts, made when a search first needs it: most
// runs never do, and it is the largest part of a matcher by far.
// [element - pattern_at][position]: the head of the stamp the entry was
// written under, then 0 for a failed attempt or 1 + the end of an
// iteration in the low MEMO_VALUE_BITS (memo.h).
struct memo_memory {
  uint32_t table[PATTERN_MAX][SPACE_SIZE];
};
// Made zeroed by the system (calloc), so that the pages a run never uses
// are never touched and cost no memory.
struct memo_memory_free {
  void operator()(memo_memory* memory) const;
};

struct matcher {
  // What the searches look at, set once for the run: the pool of compiled
  // patterns and the text, whose end each search is given.
  const unsigned char* pool = nullptr;
  const unsigned char* text = nullptr;

  // The match record: positions are offsets into the text; REF_NONE until
  // set. After a match, match_start and match_end bound it, and the entries
  // of every group the match passed through hold that group's text: its
  // last iteration for a repeated group (the empty text where the
  // repetition stands when it matched none), the first occurrence for a
  // group repeated by "\+". Every search starts by setting all group entries
  // to REF_NONE and takes back what its failed attempts wrote, so a group the
  // match did not pass through holds what an earlier successful iteration
  // around it wrote, or REF_NONE; after no match all entries are REF_NONE. A
  // REF_NONE entry, or one whose end lies before its start, is empty text.
  int match_start = REF_NONE;
  int match_end = REF_NONE;
  int group_start[GROUP_MAX] = {REF_NONE, REF_NONE, REF_NONE, REF_NONE, REF_NONE,
                                REF_NONE, REF_NONE, REF_NONE, REF_NONE};
  int group_end[GROUP_MAX] = {REF_NONE, REF_NONE, REF_NONE, REF_NONE, REF_NONE,
                              REF_NONE, REF_NONE, REF_NONE, REF_NONE};
  int backtrack_stop = REF_NONE;  // where a continued search resumed, else REF_NONE

  // The last match_pattern ran out of steps (step_limit) and reported no
  // match without knowing: the caller tells the user.
  bool search_gave_up = false;
  // An opcode that cannot occur was met (a corrupt byte code): the search
  // failed, and the caller ends the run with "internal RE error". 0: none.
  unsigned fault = 0;
  bool faulted = false;

  // Steps a search takes before it remembers failed attempts, and the steps
  // after which a search whose pattern has back-references gives up with no
  // match (rix_limits.h gives the reasons). Fields so that the tests can
  // move them.
  int64_t memo_budget = MATCH_MEMO_BUDGET;
  int64_t step_limit = MATCH_STEP_LIMIT;
  // The shortcuts that skip attempts bound to fail (what a pattern needs of
  // a text, the ends of a run where the rest's first character is not).
  // Off, the matcher is plain backtracking, the reference the tests compare
  // the shortcuts with.
  bool fast_paths = true;

  // The search in progress, and its working tables.
  search_state search;
  // (The larger tables are written before they are read, and left
  // uninitialised so that a run touches only what its searches use.)
  unsigned char trail_entry[TRAIL_SIZE];
  int trail_old[TRAIL_SIZE];
  int trail_previous[TRAIL_SIZE];  // the entry's earlier trail position, or -1
  // The iteration ends of the repeated groups being matched: increasing
  // positions of one text (match.cpp says why), so at most SPACE_SIZE.
  int iteration_ends[SPACE_SIZE];
  remembered_run remembered_runs[PATTERN_MAX] = {};  // by element
  uint32_t last_serial = 0;

  // The memory of failed attempts (memo.h): null until a search needs it.
  std::unique_ptr<memo_memory, memo_memory_free> memo;
  uint64_t memo_clock = 0;  // the latest stamp handed out
  uint64_t memo_era = 0;    // stamps up to this one are from earlier eras
  uint8_t memo_chunks[PATTERN_MAX] = {};
};

// match_pattern: 1 when the pattern described by `info` matches the text,
// which ends at `text_end` (its terminator), else 0. SEARCH_FROM_START
// searches from the start; SEARCH_CONTINUE searches on after the previous
// match: from match_end, one character further when the previous match was
// empty, and an empty match where the previous one ended is refused.
int match_pattern(matcher& m, const pattern_info& info, int mode, int text_end);

// search_match: one search, without the refusal of an empty match at the
// previous end.
int search_match(matcher& m, const pattern_info& info, int mode, int text_end);

// A match found by other means than a search (a plain string found
// directly): the record holds it, with every group entry at REF_NONE.
void set_plain_match(matcher& m, int start, int end);

// The match record moved by `shift`, with the text it points into.
void shift_match(matcher& m, int shift);
