// What a pattern needs of a text: one walk over its byte code, once the
// script has compiled, for every pattern it holds.
//
// The string every match holds. Plain characters that follow each other in
// the pattern, with nothing between them but group marks, match characters
// that follow each other in the text, once for every match, unless they
// stand inside a repeated group (which may match no iteration). Of those
// runs the one whose bytes are rarest in ordinary text is kept: a text that
// lacks it cannot match, and finding it costs one memchr on its rarest byte
// and a compare. The run at the very start (past group openings) also tells
// where a match can start.
//
// Where a match can start. When the first element that takes a character
// is a repeated one-character element X*, and what follows it does not
// depend on where the match started (no group opened before it is read by
// a back-reference), a start p that failed settles every start inside the
// run X took from p: a start there takes the same run to the same end and
// tries the rest at a subset of the ends p tried. For X = '.', the run is
// the whole rest of the text, so only the first start position can succeed.
// (In a continued search the first start may not give back its whole run,
// but every later start lies beyond it, so the ends it tried still cover
// theirs.)
#include <bit>
#include <cstring>

#include "pattern/analyse.h"
#include "pattern/engine.h"

// memo.cpp: which elements the memory of failed attempts may trust.
void analyse_memo(const unsigned char* pool, int at, pattern_info& info);

namespace {

// How rare each byte is in ordinary text, roughly -log2 of its frequency:
// the score of a string and the choice of the byte to look for.
struct rarity_table {
  uint8_t of[256];
  constexpr rarity_table() : of() {
    for (int c = 0; c < 256; ++c) of[c] = 12;  // control and 8-bit bytes
    for (int c = 0x21; c < 0x7F; ++c) of[c] = 8;  // punctuation
    // t, a, o, i and n come about half as often again as s, h and r: the
    // byte looked for in "the" is its h.
    const char* const lower[] = {"e", "taoin", "shr", "dlcumwfgypb", "vk", "jxqz"};
    const uint8_t score[] = {3, 4, 5, 6, 7, 10};
    for (int band = 0; band < 6; ++band) {
      for (const char* c = lower[band]; *c != 0; ++c) {
        of[static_cast<unsigned char>(*c)] = score[band];
        of[static_cast<unsigned char>(*c - 'a' + 'A')] = static_cast<uint8_t>(score[band] + 4);
      }
    }
    for (int c = '0'; c <= '9'; ++c) of[c] = 7;
    of[static_cast<unsigned char>(' ')] = 2;
    of[static_cast<unsigned char>('.')] = of[static_cast<unsigned char>(',')] = 6;
  }
};
constexpr rarity_table rarity;

// The score from which a string is worth looking for before a search: a
// letter that is not among the most common, or two common ones.
constexpr int LITERAL_SCORE_MIN = 6;

// A string of classes replaces the plain string only when its score is
// this much higher (it occurs some 16 times less often): measured, ":[0-9]"
// over ":" (3 more) loses, "[0-9].[0-9]" over "." (6 more) wins.
constexpr int CLASS_SCORE_MARGIN = 4;

int score_of(const unsigned char* text, int length) {
  int score = 0;
  for (int i = 0; i < length; ++i) score += rarity.of[text[i]];
  return score;
}

// How deep the walk of a pattern stands in repeated groups: what such a
// group holds is not in every match, so no string certain of every match
// runs through it.
struct group_depth {
  bool repeated_open[GROUP_MAX] = {};  // by nesting level
  int open_count = 0;
  int repeated = 0;  // repeated groups open

  // Takes a group mark (RE_OPEN, repeated or not, or RE_CLOSE); true when
  // it opens a repeated group.
  bool take(unsigned char opcode) {
    if (opcode == RE_CLOSE) {
      if (open_count > 0 && --open_count < GROUP_MAX && repeated_open[open_count]) --repeated;
      return false;
    }
    const bool opens_repeated = opcode != RE_OPEN;
    if (open_count < GROUP_MAX) repeated_open[open_count] = opens_repeated;
    ++open_count;
    if (opens_repeated) ++repeated;
    return opens_repeated;
  }
};

// ORDER OPCODE: the walk knows which elements take exactly one plain
// character (RE_CHAR), which take none and change nothing of adjacency
// (plain group marks), and treats every other element as a break.
void analyse_needs(const unsigned char* pool, int pattern, pattern_info& needs) {
  const int first = pattern + 1;
  needs.lead = first;
  while (pool[needs.lead] == RE_OPEN) needs.lead += 2;
  bool references = false;
  bool groups = false;
  group_depth depth;
  unsigned char run[NEEDS_LITERAL_MAX];
  int run_length = 0;
  int run_at = 0;  // where the current run began
  int best_score = 0;
  bool only_chars = true;  // nothing but plain characters so far
  auto end_run = [&]() {
    int score = score_of(run, run_length);
    if (run_length > 0 && score > best_score) {
      best_score = score;
      needs.literal_length = run_length;
      std::memcpy(needs.literal, run, static_cast<std::size_t>(run_length));
      needs.literal_leads = run_at == needs.lead;
    }
    run_length = 0;
  };
  int e = first;
  while (e - pattern < PATTERN_MAX && pool[e] != RE_END) {
    const unsigned char opcode = pool[e];
    if (opcode == RE_CHAR && depth.repeated == 0 && run_length < NEEDS_LITERAL_MAX) {
      if (run_length == 0) run_at = e;
      run[run_length++] = pool[e + 1];
    } else if (opcode == RE_OPEN || opcode == (RE_OPEN | RE_REPEAT) || opcode == RE_CLOSE) {
      groups = groups || opcode != RE_CLOSE;
      only_chars = false;
      if (depth.take(opcode)) end_run();
    } else {
      end_run();
      if (opcode == RE_BACKREF || opcode == (RE_BACKREF | RE_REPEAT)) references = true;
      if (opcode == RE_EOL && pool[e + 1] == RE_END) {
        needs.ends_at_eol = true;
      } else if (opcode != RE_CHAR) {
        only_chars = false;
      }
    }
    const int length = pattern_element_length(opcode);
    if (length < 0) break;  // cannot happen: the compiler writes only known opcodes
    e += length;
  }
  end_run();
  needs.whole_literal = only_chars && !groups && needs.literal_length > 0 && needs.literal_leads &&
                        2 * needs.literal_length + (needs.ends_at_eol ? 1 : 0) == e - first;
  for (int i = 0; i < needs.literal_length; ++i)
    if (rarity.of[needs.literal[i]] > rarity.of[needs.literal[needs.rare]]) needs.rare = i;
  needs.literal_worth = best_score >= LITERAL_SCORE_MIN;
  needs.literal_score = best_score;
  // What follows the lead depends on where the match started only through
  // groups opened before it that a back-reference reads.
  if (!references || needs.lead == first) {
    needs.first_start = pool[needs.lead] == (RE_ANY | RE_REPEAT);
    needs.run_lead = pool[needs.lead] == (RE_CHAR | RE_REPEAT) || pool[needs.lead] == (RE_SET | RE_REPEAT);
  }
}

// The plain character that bounds where a match can start (anchor_filter
// in pattern_info): the first that is not in the classes of the
// one-character elements before it, when one of those is repeated (else
// every element before it stands at a fixed offset, which the probes use).
void analyse_anchor(const unsigned char* pool, int pattern, pattern_info& info) {
  if (pool[pattern] != 0) return;
  bool before[256] = {};
  bool members[256] = {};
  bool repeated = false;
  int e = pattern + 1;
  while (e - pattern < PATTERN_MAX) {
    const unsigned char opcode = pool[e];
    if (opcode == RE_OPEN || opcode == RE_CLOSE) {
      e += 2;
      continue;
    }
    if (!one_character(opcode)) return;
    if (opcode == RE_CHAR && repeated && !before[pool[e + 1]]) break;
    class_of(pool, e, members);
    for (int c = 0; c < 256; ++c) before[c] = before[c] || members[c];
    repeated = repeated || (opcode & RE_REPEAT) != 0;
    e += pattern_element_length(opcode);
  }
  if (e - pattern >= PATTERN_MAX) return;
  info.anchor_filter = true;
  info.anchor_char = pool[e + 1];
  for (int c = 0; c < 256; ++c) info.anchor_before[c] = before[c];
}

// The string of bytes that may each stand for a class (pattern_info's
// class string): found as analyse_needs finds the plain one, with a set of
// a letter in both cases or of one range taken as one more byte of a run,
// scored by the share of text its class takes. A class too common to
// reject much (a score below 2: a quarter of the text or more) ends a run.
// ORDER OPCODE: as analyse_needs.
void analyse_classes(const unsigned char* pool, int pattern, pattern_info& info) {
  unsigned char lows[NEEDS_LITERAL_MAX];
  unsigned char folds[NEEDS_LITERAL_MAX];
  unsigned char highs[NEEDS_LITERAL_MAX];
  int length = 0;
  int score = 0;
  bool classes = false;
  auto end_run = [&]() {
    if (length > 0 && classes && score > info.class_score) {
      info.class_score = score;
      info.class_length = length;
      std::memcpy(info.class_low, lows, static_cast<std::size_t>(length));
      std::memcpy(info.class_fold, folds, static_cast<std::size_t>(length));
      std::memcpy(info.class_high, highs, static_cast<std::size_t>(length));
    }
    length = score = 0;
    classes = false;
  };
  group_depth depth;
  int elements = 0;
  bool all_taken = pool[pattern] == 0;  // every element so far is a byte of the run
  int e = pattern + 1;
  while (e - pattern < PATTERN_MAX && pool[e] != RE_END) {
    const unsigned char opcode = pool[e];
    ++elements;
    // A set as its members' bounds, and whether it is one range or a
    // letter in both cases (two members, a fold bit).
    int members = 0;
    int runs = 0;
    unsigned char low = 0;
    unsigned char high = 0;
    if (opcode == RE_SET) {
      for (int c = 1; c < 256; ++c) {
        if (!in_set(pool, e, static_cast<unsigned char>(c))) continue;
        if (members == 0) low = static_cast<unsigned char>(c);
        if (members == 0 || high != c - 1) ++runs;
        high = static_cast<unsigned char>(c);
        ++members;
      }
    }
    const bool pair = members == 2 && runs == 2 && (low ^ high) == 0x20 && high >= 'a' && high <= 'z';
    const bool range = opcode == RE_SET && runs == 1;
    unsigned char fold = 0;
    int rarity_of = 0;
    if (opcode == RE_CHAR) {
      low = high = pool[e + 1];
      rarity_of = byte_rarity(low);
    } else if (pair) {
      fold = 0x20;
      low = high;  // the lower-case letter, which has the bit
      const int upper = byte_rarity(static_cast<unsigned char>(high & ~0x20));
      rarity_of = upper < byte_rarity(high) ? upper : byte_rarity(high);  // the commoner
    } else if (range) {
      rarity_of = class_rarity(low, high);
    }
    const bool takes = opcode == RE_CHAR || ((pair || range) && rarity_of >= 2);
    if (takes && depth.repeated == 0 && length < NEEDS_LITERAL_MAX) {
      lows[length] = low;
      folds[length] = fold;
      highs[length] = high;
      score += rarity_of;
      classes = classes || opcode != RE_CHAR;
      ++length;
    } else {
      all_taken = false;
      if (opcode == RE_OPEN || opcode == (RE_OPEN | RE_REPEAT) || opcode == RE_CLOSE) {
        if (depth.take(opcode)) end_run();
      } else {
        end_run();
      }
    }
    const int step = pattern_element_length(opcode);
    if (step < 0) break;  // cannot happen: the compiler writes only known opcodes
    e += step;
  }
  end_run();
  // Worth looking for only as the plain string is worth it to the matcher,
  // and only when it rejects far more than the plain string: a search for
  // one byte is faster than the test of a class.
  if (info.class_score < info.literal_score + CLASS_SCORE_MARGIN || info.class_score < LITERAL_SCORE_MIN)
    info.class_length = info.class_score = 0;
  info.whole_class_string = all_taken && info.class_length > 0 && info.class_length == elements;
}

// Whether the pattern is of the mirror or the prefix shape (pattern_info).
void analyse_mirror(const unsigned char* pool, int pattern, pattern_info& info) {
  const unsigned char* const code = pool + pattern;
  if (code[0] != 1 || code[1] != RE_OPEN || code[3] != (RE_ANY | RE_REPEAT) || code[4] != RE_CLOSE || code[5] != code[2])
    return;
  int e = 6;
  bool nul = false;  // a character that the terminator would match
  while (e < PATTERN_MAX - 4 && code[e] == RE_CHAR) {
    nul = nul || code[e + 1] == 0;
    e += 2;
  }
  if (code[e] != RE_BACKREF || code[e + 1] != code[2]) return;
  if (code[e + 2] == RE_EOL && code[e + 3] == RE_END) {
    info.mirror_shape = true;
  } else if (code[e + 2] == RE_END && !nul) {
    info.prefix_shape = true;
  } else {
    return;
  }
  info.mirror_group = code[2];
  info.mirror_middle = pattern + 6;
  info.mirror_gap = (e - 6) / 2;
}

// Whether the one-character element at e can take the terminator: a NUL
// character or a set that holds one. No script writes such an element, but
// the shapes' reasoning that runs and elements stop at the end rests on it.
bool takes_nul(const unsigned char* pool, int e) {
  const auto plain = pool[e] & static_cast<unsigned char>(~RE_REPEAT);
  return (plain == RE_CHAR && pool[e + 1] == 0) || (plain == RE_SET && in_set(pool, e, 0));
}

// Whether the pattern is of the greedy shape (pattern_info). The shapes
// that have searches of their own keep them. ORDER OPCODE: the elements
// the shape may hold.
void analyse_greedy(const unsigned char* pool, int pattern, pattern_info& info) {
  if (info.head_shape || info.tail_shape || info.infix_shape || info.mirror_shape || info.prefix_shape) return;
  bool members[256];
  bool repeated[256];
  int open_repeat = 0;  // a repeated element whose follower is still to come
  int e = pattern + 1;
  while (e - pattern < PATTERN_MAX) {
    const unsigned char opcode = pool[e];
    if (opcode == RE_OPEN || opcode == RE_CLOSE) {
      if (pool[e + 1] >= GROUP_MAX) return;
      e += 2;
      continue;
    }
    if (opcode == RE_END || (opcode == RE_EOL && pool[e + 1] == RE_END)) {
      info.greedy_shape = true;
      return;
    }
    if (!one_character(opcode) || takes_nul(pool, e)) return;
    const bool repeats = (opcode & RE_REPEAT) != 0;
    if (open_repeat != 0) {
      if (repeats) return;
      class_of(pool, e, members);
      for (int c = 1; c < 256; ++c)
        if (members[c] && repeated[c]) return;
      open_repeat = 0;
    }
    if (repeats) {
      open_repeat = e;
      class_of(pool, e, repeated);
    }
    e += pattern_element_length(opcode);
  }
}

}  // namespace

void analyse_pattern(const unsigned char* pool, int at, pattern_info& info) {
  info = pattern_info{};
  info.at = at;
  analyse_needs(pool, at, info);
  analyse_starts(pool, at, info);
  analyse_anchor(pool, at, info);
  analyse_mirror(pool, at, info);
  analyse_greedy(pool, at, info);
  analyse_classes(pool, at, info);
  analyse_memo(pool, at, info);
}

int byte_rarity(unsigned char c) { return rarity.of[c]; }

// The share of ordinary text that the bytes low to high take, as a score
// like a byte's rarity (a share of about 2^-score, at most 12); 0 for a
// share of a half or more. A byte of score r takes 2^(16 - r) parts of
// 2^16 (no score is higher than 16), so the share of a range is a
// difference of running sums, exact in integers: the search for a string of
// classes asks this of its bytes each time it starts.
namespace {
constexpr int SHARE_BITS = 16;
constexpr int CLASS_SCORE_MAX = 12;
struct share_sums {
  uint32_t below[257];  // parts of the bytes below c
  constexpr share_sums() : below() {
    for (int c = 0; c < 256; ++c) below[c + 1] = below[c] + (uint32_t{1} << (SHARE_BITS - rarity.of[c]));
  }
};
constexpr share_sums shares;
}  // namespace

int class_rarity(unsigned char low, unsigned char high) {
  const uint32_t parts = high < low ? 0 : shares.below[high + 1] - shares.below[low];
  int score = 0;
  while (score < CLASS_SCORE_MAX && parts << (score + 1) <= (uint32_t{1} << SHARE_BITS)) ++score;
  return score;
}
