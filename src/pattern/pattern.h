// The pattern engine: a compiler from the basic regular-expression syntax to a
// compact byte code in a text pool, what each compiled pattern needs of a
// text (found once, when the script is compiled), and a backtracking matcher
// over it (matcher.h).
//
// Layout of a compiled pattern, at offset P of the pool:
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
#include <string>

#include "base/bytes.h"
#include "base/messages.h"
#include "rix_limits.h"

// ORDER OPCODE: every switch and table that must follow this list carries
// this tag (match_here, element_length, accepts, required_first and
// repeat_character in the matcher, the analyses of analyse.cpp). A new
// opcode gets a case in each; for the memory of failed attempts it must
// declare whether an attempt at it depends on anything besides (element,
// position) and the text of the groups that back-references read, since
// only then may a failure be reused.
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

// ---- Compiling -----------------------------------------------------------

// What one pattern is compiled from and into.
struct pattern_source {
  unsigned char* pool = nullptr;         // TEXT_POOL_STORAGE bytes
  const unsigned char* cursor = nullptr;  // in the script line; moved past what is read
  const unsigned char* line = nullptr;    // the whole script line, for messages
  script_error* error = nullptr;
  int group_count = 0;                    // groups the pattern opened
};

// compile_pattern: compiles the pattern text at the cursor, ended by
// `delimiter`, into the pool at `destination`. Returns the offset after the
// written RE_END (cursor after the closing delimiter); `destination` itself
// for an empty pattern (cursor on the closing delimiter, group_count
// unchanged); or POSITION_FAIL, either with the error reported ("RE not
// terminated: %s", "RE too long: %s", "unknown character class: %s",
// "garbled command %s", "too much text: %s") or without it, for the caller
// to report in its own words. The size is tested before each element, so a
// pattern that fails it may have written up to PATTERN_MAX +
// PATTERN_ELEMENTS_MAX - 1 bytes (a "\+" copy past the limit); the pool's
// margin holds them.
int compile_pattern(pattern_source& source, int destination, unsigned char delimiter);

// Fails with "too much text: %s" unless `count` bytes from `at` lie inside
// the pool's storage: the last guard behind the margin (rix_limits.h).
bool pool_room(pattern_source& source, int at, int count);

// ---- What a pattern needs of a text ---------------------------------------

// A string that every match holds, by the score of its bytes' rarity: at
// most every plain character of a pattern.
inline constexpr int NEEDS_LITERAL_MAX = PATTERN_MAX / 2;

// Everything found about one compiled pattern, once, when the script has
// compiled; read-only afterwards. analyse.cpp says how each fact is found
// and why it holds.
struct pattern_info {
  int at = 0;  // pool offset of the pattern's anchored byte

  int literal_length = 0;  // 0: no string is certain
  int rare = 0;            // index in `literal` of its rarest byte
  bool literal_leads = false;  // there is a string, and it stands at the start of every match
  // There is a string, rare enough that looking for it before a search
  // pays: a lone common letter or a blank is in nearly every line.
  bool literal_worth = false;
  // The pattern is the string alone: `^` optional, `$` optional, no other
  // element. Such a pattern needs no interpreter.
  bool whole_literal = false;
  bool ends_at_eol = false;    // the last element is `$`
  // Where a search may start (for a pattern that is not anchored): with
  // first_start, only at its first start position (a leading ".*"); with
  // run_lead, a failed start also settles every start inside the run of
  // characters its first, repeated element took.
  bool first_start = false;
  bool run_lead = false;
  int lead = 0;  // pool offset of the first element that takes a character
  // With lead_filter, the bytes a match can begin with are known (those of
  // the first element that takes exactly one character and of the repeated
  // one-character elements before it): 1 for them and for the terminator,
  // where a scan for the next possible start stops.
  bool lead_filter = false;
  uint8_t lead_stop[256] = {};
  // With anchor_filter, every match begins with one-character elements, some
  // repeated, none of which takes anchor_char, and then anchor_char: a
  // match from p takes the first anchor_char at or after p, and every byte
  // before it from p on lies in anchor_before. So the starts lie in the
  // run of such bytes that ends at an anchor_char.
  // The pattern is `^\(.*\)`, m plain characters, a reference to that
  // group and `$` (a line that repeats itself around a separator): a match
  // is the whole text, whose first and last (length - m) / 2 characters
  // are equal, the m characters between them (search.cpp).
  // Without the `$` (prefix_shape, none of the m characters a NUL), a
  // match is the first (longest) k characters, the m characters and the
  // same k characters again, for the largest k that stands; k = 0 when
  // only the m characters stand at the start.
  bool mirror_shape = false;
  bool prefix_shape = false;
  // The greedy shape: one-character elements, some repeated, and marks of
  // groups that are not repeated, perhaps a `$` last; each repeated
  // element followed by nothing, by the `$`, or by a one-character element
  // that takes none of its bytes (`\([a-z]*\) \([a-z]*\)`, `[0-9]*:x*`).
  // A shorter run than the whole could never be followed, so a match from
  // p is the one walk that takes every run whole (search.cpp).
  bool greedy_shape = false;
  int mirror_group = 0;
  int mirror_middle = 0;  // pool offset of the first of the m characters
  int mirror_gap = 0;     // m

  bool anchor_filter = false;
  unsigned char anchor_char = 0;
  uint8_t anchor_before[256] = {};
  unsigned char literal[NEEDS_LITERAL_MAX] = {};
  int literal_score = 0;  // the string's rarity: the sum of its bytes'

  // The same for a string some of whose bytes may each stand for a class
  // (pattern_literal says how): a run of plain characters, sets of a letter
  // in both cases and sets of one range. Kept only when it holds such a set
  // and is rarer than the plain string; callers outside the engine may
  // search for it instead (required_class_string).
  int class_length = 0;
  int class_score = 0;
  unsigned char class_low[NEEDS_LITERAL_MAX] = {};
  unsigned char class_fold[NEEDS_LITERAL_MAX] = {};
  unsigned char class_high[NEEDS_LITERAL_MAX] = {};
  // The pattern is that string alone, each of its elements one byte of it,
  // without `^`, `$` or groups (`[0-9]:[0-9][0-9]`): where the string
  // stands is a match.
  bool whole_class_string = false;

  // Elements that every match holds at a fixed offset from its start, each
  // as a class of bytes in ranges: a start p can succeed only where
  // text[p + offset] lies in every probe's class. At offset 0 the class may
  // also be the union of the classes a match can begin with, past repeated
  // one-character elements that may take nothing.
  // Each bound is written sixteen times over, as the vector compares load
  // it. A class of two bytes that differ in one bit only (a letter in both
  // cases) is one range whose bytes, with that bit set in `fold`, equal low.
  struct start_probe {
    int offset = 0;
    int ranges = 0;
    unsigned single = 0;  // bit r: range r is one byte, a compare for equality
    alignas(16) unsigned char fold[16] = {};
    alignas(16) unsigned char low[PROBE_RANGES_MAX][16] = {};
    alignas(16) unsigned char high[PROBE_RANGES_MAX][16] = {};
  };
  int probes = 0;
  int probe_reach = 0;  // 1 + the largest offset: a start lies below text_end - probe_reach
  start_probe probe[START_PROBES_MAX];

  // The pattern is k one-character elements, then at most one repeated
  // one-character element X, without `^` and without groups. Followed by
  // `$` (tail_shape), a match ends at the end, and its start lies at most k
  // before the run of X that ends the text; followed by nothing, with k at
  // least 1 (head_shape), the first start whose k elements hold is the
  // match, and X takes its whole run (search.cpp).
  bool tail_shape = false;
  bool head_shape = false;
  int shape_fixed = 0;   // k
  int shape_repeat = 0;  // pool offset of X, 0 for none
  // The infix shape: without `^`, `$` and groups, k >= 1 one-character
  // elements, one repeated one-character element X, then j >= 1
  // one-character elements and the end (`st[a-z]*ed`, `[0-9],[a-z]*,`).
  // A match from p ends where the last place q in the run of X from p + k
  // (its end included) at which the j elements hold puts them; and a start
  // that fails settles every later start whose run lies in its run
  // (search.cpp). shape_fixed is k and shape_repeat X, as above.
  bool infix_shape = false;
  int infix_after = 0;        // pool offset of the first of the j elements
  int infix_after_count = 0;  // j

  // The memory of failed attempts (memo.cpp): by element offset from `at`,
  // whether no group entry bears on an attempt there; bit i of `tracked`:
  // group entry i is read by a back-reference; `step_limited`: some
  // element is not memo_safe, so a search may give up.
  bool memo_safe[PATTERN_MAX] = {};
  uint32_t tracked = 0;
  bool step_limited = false;
};

// Finds everything about the pattern at `at` in `pool`.
void analyse_pattern(const unsigned char* pool, int at, pattern_info& info);

// How rare the byte is in ordinary text: higher is rarer.
int byte_rarity(unsigned char c);
// The same for the bytes low to high together.
int class_rarity(unsigned char low, unsigned char high);

// ---- Literals, for callers outside the engine ------------------------------

// A string of plain characters that every match of a pattern contains, the
// rarest such in ordinary text, at most PATTERN_LITERAL_MAX of them (length
// 0 when there is none), and which of its bytes is rarest, to be searched
// for first. A line without it cannot match, so a caller may pass over such
// lines without a search at all.
//
// A byte of the string may stand for a class (with `classes`): a letter
// in either case, from a set like [Ee], or a range, from a set like [0-9].
// A text byte x matches byte i when bytes[i] <= (x | fold[i]) <= high[i]:
// `fold` holds the bit in which the two cases differ, and bytes and high
// bound the class with that bit set. A plain byte has fold 0 and high
// equal to it.
struct pattern_literal {
  int length = 0;
  int rarest = 0;
  bool classes = false;  // some byte stands for more than one
  unsigned char bytes[PATTERN_LITERAL_MAX] = {};
  unsigned char fold[PATTERN_LITERAL_MAX] = {};
  unsigned char high[PATTERN_LITERAL_MAX] = {};
  // Of a string with classes, the bytes its search tests first, rarest
  // first, chosen once where the string is made (choose_class_tests);
  // `tests_chosen` false: chosen at each search.
  bool tests_chosen = false;
  unsigned char tested[CLASS_STRING_TESTED] = {};
};
pattern_literal required_literal(const pattern_info& info);

// Chooses the bytes that the search of a string with classes tests first.
void choose_class_tests(pattern_literal& string);

// required_class_string: the same, or a rarer string some of whose bytes
// stand for classes, when the pattern has one (pattern_info's class
// string). A caller must look for it with find_string, which tests the
// classes; a plain compare of its bytes would miss the other members.
pattern_literal required_class_string(const pattern_info& info);

// plain_string: whether the pattern is a plain string and nothing else (no
// anchor, no group, no other element), of at most PATTERN_LITERAL_MAX
// characters; then its matches are the places where the string stands,
// and `string` receives it.
bool plain_string(const unsigned char* pool, const pattern_info& info, pattern_literal& string);

// infix_holds: whether the pattern, of the infix shape (pattern_info),
// matches somewhere in the `length` bytes at `text`, a line as it stands in
// a buffer, with no terminator behind it (no element is tested at or past
// `length`, though the search for the literal may read into the buffer's
// slack). 1 or 0 as a search of the same line would find. A NUL is taken
// by no element: a match the walk finds holds none, and where the text
// before a NUL matches, the walk finds that match. -1 for a byte code that
// is no element of the shape (a search would fault on it).
int infix_holds(const unsigned char* pool, const pattern_info& info, const unsigned char* text, int length);

// find_probed_start: the first place in the `length` bytes at `text` where
// every start probe of the pattern holds (info.probes > 0), or `length`: no
// match of the pattern in a line of those bytes begins anywhere else. The
// loads read up to 16 bytes past the end, into the buffer's slack.
int find_probed_start(const pattern_info& info, const unsigned char* text, int length);

// second_rarest: the rarest byte of a plain literal but the one at its
// `rarest` index, which the search of a dense literal compares too.
int second_rarest(const pattern_literal& literal);

// Whether `string` stands at `at`, its classes tested as classes. Most
// literals are short, shorter than a call of the library's compare costs.
inline bool string_at(const unsigned char* at, const pattern_literal& string) {
  int i = 0;
  if (!string.classes) {
    while (i < string.length && at[i] == string.bytes[i]) ++i;
  } else {
    while (i < string.length && static_cast<unsigned char>(at[i] | string.fold[i]) >= string.bytes[i] &&
           static_cast<unsigned char>(at[i] | string.fold[i]) <= string.high[i])
      ++i;
  }
  return i == string.length;
}

// The rule by which a search for a literal changes method (find_string):
// one more place of its rarest byte that was not the literal, at `at`,
// after the search began at `start`; true once PASS_FALSE_HITS such places
// came in a row, each within PASS_DENSE_GAP bytes of the one before.
inline bool dense_miss(int& misses, int at, int start) {
  misses = at - start < PASS_DENSE_GAP ? misses + 1 : 0;
  return misses >= PASS_FALSE_HITS;
}

// find_string_dense: find_string of a plain string from `start` on, where
// its rarest byte is common (literal.cpp): by two of its bytes, its rarest
// and `second` (-1: second_rarest), compared many places a step.
int find_string_dense(const unsigned char* from, int length, const pattern_literal& string, int start, int second);

// find_string of a string with bytes that stand for classes (literal.cpp).
int find_class_string(const unsigned char* from, int length, const pattern_literal& string);

// find_string: where `string` first stands in the `length` bytes at `from`,
// or `length`; the one search for a literal, in the pattern space and in
// the input block alike (both have slack behind the text, as find_byte
// needs). Its rarest byte is looked for by the library's search, the
// fastest way while the byte is rare, and the string compared at each
// place. Where it is common (the `o` of "error", a ':' among times), the
// places cost more than the scan: after the run of places that dense_miss
// counts, the search goes on by find_string_dense, or, for a string with
// classes, by their tests. `misses` carries the count of a plain string
// from one search to the next over the same text: a search that goes on
// after a line is dense where the one before it was. `second`, the second
// byte of the dense search of a plain string, or -1.
inline int find_string(const unsigned char* from, int length, const pattern_literal& string, int& misses,
                       int second = -1) {
  if (string.classes) return find_class_string(from, length, string);
  const int r = string.rarest;
  const unsigned char rare = string.bytes[r];
  // The rare byte of a string that fits lies in [r, length - (string.length - r)].
  const int last = length - (string.length - r);
  // A string of one byte is found at the first place of it: it never
  // misses, and is never searched the dense way.
  if (misses >= PASS_FALSE_HITS && string.length > 1)
    return r <= last ? find_string_dense(from, length, string, 0, second) : length;
  for (int at = r; at <= last;) {
    const unsigned char* hit = find_byte(from + at, static_cast<std::size_t>(last - at + 1), rare);
    if (hit == nullptr) break;
    const int place = static_cast<int>(hit - from) - r;
    if (string_at(from + place, string)) return place;
    if (dense_miss(misses, place, at - r)) return find_string_dense(from, length, string, place + 1, second);
    at = place + r + 1;
  }
  return length;
}
inline int find_string(const unsigned char* from, int length, const pattern_literal& string) {
  int misses = 0;
  return find_string(from, length, string, misses);
}

// common_literal: the longest string that all `count` literals contain
// (length 0 when there is none): a text without it holds none of them.
pattern_literal common_literal(const pattern_literal* literals, int count);
