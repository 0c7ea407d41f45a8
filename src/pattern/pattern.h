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
// RE_LINE (18) and RE_LAST (20) are address forms (script.h); they stand in
// place of the anchored byte and never reach the matcher.
#pragma once

#include <cstdint>

#include "compiler/script.h"
#include "rix_limits.h"

// ORDER OPCODE (match_here's switch and element_length follow this list)
inline constexpr uint8_t RE_REPEAT = 0x01;
inline constexpr uint8_t RE_CHAR = 2;
inline constexpr uint8_t RE_ANY = 4;
inline constexpr uint8_t RE_SET = 6;
inline constexpr uint8_t RE_EOL = 10;
inline constexpr uint8_t RE_OPEN = 12;
inline constexpr uint8_t RE_CLOSE = 14;
inline constexpr uint8_t RE_BACKREF = 16;
// RE_END (22) is defined with the address forms in script.h.
static_assert((RE_CHAR | RE_REPEAT) == 3);
static_assert((RE_OPEN | RE_REPEAT) == 13);
static_assert((RE_BACKREF | RE_REPEAT) == 17);
static_assert(RE_LINE == 18 && RE_LAST == 20 && RE_END == 22);

// Groups opened by the most recently compiled non-empty pattern.
extern int16_t group_count;

// compile_pattern: compiles the pattern text at compile_cursor, ended by
// `delimiter`, into text_pool at `destination`. Returns the offset after the
// written RE_END (cursor after the closing delimiter); `destination` itself
// for an empty pattern (cursor on the closing delimiter); or POSITION_FAIL.
// Reports "RE not terminated: %s", "RE too long: %s", "unknown character
// class: %s" and "garbled command %s" itself.
int compile_pattern(int destination, unsigned char delimiter);

// The match record: positions are offsets into pattern_space; REF_NONE until
// set. A failed search may leave group entries changed.
extern int match_start;
extern int match_end;
extern int group_start[GROUP_MAX];
extern int group_end[GROUP_MAX];
extern int backtrack_stop;

// match_pattern: 1 when the pattern at pool offset `pattern` matches the text
// in pattern_space, else 0. Mode 0 searches from the start; any other mode
// searches on after the previous match (continue mode).
int match_pattern(int pattern, int mode);

// search_match: one search, without the refusal of an empty match at the
// previous end.
int search_match(int pattern, int mode);

void reset_pattern_state();
