// The pattern engine: a compiler from the basic regular-expression syntax to a
// compact byte code in text_pool, and a backtracking matcher over it.
//
// Layout of a compiled pattern, at offset P of text_pool:
//
//   P+0       anchored   1 when the pattern began with '^', else 0
//   P+1 ...   elements   opcode byte, then its operand (if any)
//   last      RE_END
//
// At most PATTERN_MAX bytes in all. Bit 0 of an opcode is RE_REPEAT: the
// element matches any number of times, zero included; it is set only on the
// opcodes that have a repeated form.
//
//   RE_CHAR    c        one byte equal to c             (repeated: RE_CHAR|RE_REPEAT)
//   RE_ANY              any byte but the terminator     (repeated)
//   RE_SET     map[32]  a byte whose bit is set in map  (repeated)
//   RE_EOL              the end of the text
//   RE_OPEN    k        start of group k (0 to 8)       (repeated: the whole group)
//   RE_CLOSE   k        end of group k
//   RE_BACKREF k        the text group k matched        (repeated)
//   RE_END              end of the pattern
//
// A set map holds value v when bit (v & 7) of map[v >> 3] is set; value 0 is
// never a member, so the end of the text is never matched by a set.
//
// The address forms of the script share the pool with patterns and are told
// apart by their first byte, which stands where a pattern has its anchored
// byte (0 or 1); they never reach the matcher:
//
//   RE_LINE    i        a line number, line_number_table[i]; then RE_END
//   RE_LAST             the last line ($); then RE_END
#pragma once

#include <cstdint>
#include <cstring>

#include "base/bytes.h"
#include "rix_limits.h"

// ORDER OPCODE: every switch and table that must follow this list carries
// this tag (match_here, element_length, accepts, required_first and
// repeat_character in the matcher, the pattern analyses of memo.cpp and
// needs.cpp). A new opcode gets a case in each; for the memory of failed
// attempts it must declare whether an attempt at it depends on anything
// besides (element, position) and the text of the groups that
// back-references read, since only then may a failure be reused.
inline constexpr uint8_t RE_REPEAT = 0x01;
inline constexpr uint8_t RE_CHAR = 2;
inline constexpr uint8_t RE_ANY = 4;
inline constexpr uint8_t RE_SET = 6;
inline constexpr uint8_t RE_EOL = 10;
inline constexpr uint8_t RE_OPEN = 12;
inline constexpr uint8_t RE_CLOSE = 14;
inline constexpr uint8_t RE_BACKREF = 16;
inline constexpr uint8_t RE_LINE = 18;
inline constexpr uint8_t RE_LAST = 20;
inline constexpr uint8_t RE_END = 22;
static_assert((RE_CHAR | RE_REPEAT) == 3);
static_assert((RE_OPEN | RE_REPEAT) == 13);
static_assert((RE_BACKREF | RE_REPEAT) == 17);
static_assert(RE_LINE == 18 && RE_LAST == 20 && RE_END == 22);

// Search modes of match_pattern.
inline constexpr int SEARCH_FROM_START = 0;
inline constexpr int SEARCH_CONTINUE = 1;

// The state of the pattern engine that outlives one call.
struct pattern_state {
  // Groups opened by the most recently compiled non-empty pattern.
  int16_t group_count = 0;

  // The match record: positions are offsets into pattern_space; REF_NONE
  // until set. After a match, match_start and match_end bound it, and the
  // entries of every group the match passed through hold that group's text:
  // its last iteration for a repeated group (the empty text where the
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

  // The last match_pattern ran out of steps (match_step_limit) and reported
  // no match without knowing: the caller tells the user.
  bool search_gave_up = false;

  // Steps a search takes before it remembers failed attempts, and the steps
  // after which a search whose pattern has back-references gives up with no
  // match (rix_limits.h gives the reasons). Fields only so that the tests
  // can move them; reset_pattern_state puts them back, with the switch below.
  int64_t match_memo_budget = MATCH_MEMO_BUDGET;
  int64_t match_step_limit = MATCH_STEP_LIMIT;
  // The shortcuts that skip attempts bound to fail (for example, ends of a
  // run where the rest's first character is not). Off, the matcher is plain
  // backtracking, the reference the tests compare the shortcuts with.
  bool match_fast_paths = true;
};
static_assert(GROUP_MAX == 9, "the group entries above list one value per group");
extern pattern_state re;

// compile_pattern: compiles the pattern text at compile_cursor, ended by
// `delimiter`, into text_pool at `destination`. Returns the offset after the
// written RE_END (cursor after the closing delimiter); `destination` itself
// for an empty pattern (cursor on the closing delimiter); or POSITION_FAIL.
// Reports "RE not terminated: %s", "RE too long: %s", "unknown character
// class: %s" and "garbled command %s" itself. The size is tested before each
// element, so a pattern that fails it may have written up to PATTERN_MAX +
// PATTERN_ELEMENTS_MAX - 1 bytes (a "\+" copy past the limit); the pool's
// margin holds them.
int compile_pattern(int destination, unsigned char delimiter);

// match_pattern: 1 when the pattern at pool offset `pattern` matches the text
// in pattern_space, else 0. SEARCH_FROM_START searches from the start;
// SEARCH_CONTINUE searches on after the previous match: from match_end, one
// character further when the previous match was empty, and an empty match
// where the previous one ended is refused. The text ends at its terminator,
// which shared.pattern_end must locate.
int match_pattern(int pattern, int mode);

// search_match: one search, without the refusal of an empty match at the
// previous end.
int search_match(int pattern, int mode);

// match_here: whether the pattern from the element at pool offset `element`
// on matches the text from `position`; on a match at RE_END it sets
// match_end. `iteration` is REF_NONE, or the number of a repeated group whose
// one iteration is being matched: the call then succeeds at that group's
// RE_CLOSE. It belongs to the search that search_match runs (it uses that
// search's text end and bookkeeping) and is not a separate entry point.
int match_here(int position, int element, int iteration);

// required_literal: a string of plain characters that every match of the
// pattern at pool offset `pattern` contains, the rarest such in ordinary
// text, at most PATTERN_LITERAL_MAX of them (length 0 when there is none),
// and which of its bytes is rarest, to be searched for first.
struct pattern_literal {
  int length = 0;
  int rarest = 0;
  unsigned char bytes[PATTERN_LITERAL_MAX] = {};
};
pattern_literal required_literal(int pattern);

// plain_string: whether the pattern at `pattern` is a plain string and
// nothing else (no anchor, no group, no other element), of at most
// PATTERN_LITERAL_MAX characters; then its matches are the places where the
// string stands, and `string` receives it.
bool plain_string(int pattern, pattern_literal& string);

// find_string: where `string` first stands in the `length` bytes at `from`
// (a search for its rarest byte, then a compare), or `length`. The text lies
// in a buffer with slack behind it (the pattern space or the input block),
// as find_byte needs.
inline int find_string(const unsigned char* from, int length, const pattern_literal& string) {
  const int r = string.rarest;
  const unsigned char rare = string.bytes[r];
  // The rare byte of a string that fits lies in [r, length - (string.length - r)].
  const int last = length - (string.length - r);
  for (int at = r; at <= last;) {
    const unsigned char* hit = find_byte(from + at, static_cast<std::size_t>(last - at + 1), rare);
    if (hit == nullptr) break;
    at = static_cast<int>(hit - from);
    int i = 0;
    while (i < string.length && from[at - r + i] == string.bytes[i]) ++i;
    if (i == string.length) return at - r;
    ++at;
  }
  return length;
}

// common_literal: the longest string that all `count` literals contain
// (length 0 when there is none): a text without it holds none of them.
pattern_literal common_literal(const pattern_literal* literals, int count);

void reset_pattern_state();
