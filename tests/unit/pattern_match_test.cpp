// The matcher: what a search finds and what it records for the groups, the
// continued searches of the g flag and of numbered occurrences, the internal
// error, and the deep and runaway cases that must neither crash nor hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "pattern/memo.h"
#include "pattern_support.h"

namespace {

using pattern_support::pattern_bench;
using pattern_support::script_bench;

using Span = std::pair<int, int>;
constexpr Span NONE{REF_NONE, REF_NONE};
constexpr int NO_MATCH = -1;

std::vector<Span> groups_now(const matcher& m, std::size_t count) {
  std::vector<Span> groups;
  for (std::size_t k = 0; k < count; ++k) groups.push_back({m.group_start[k], m.group_end[k]});
  return groups;
}

Span match_now(const matcher& m) { return {m.match_start, m.match_end}; }

struct MatchCase {
  const char* pattern;
  std::string text;
  int start;  // NO_MATCH, or where the match begins
  int end;
  std::vector<Span> groups;  // the first groups' entries after the match
};

// Each row on a matcher of its own, with `step_limit`. No row's search
// may give up: a no-match must be certain.
void check_matches(const std::vector<MatchCase>& cases, int64_t step_limit = MATCH_STEP_LIMIT) {
  for (const MatchCase& row : cases) {
    SCOPED_TRACE(std::string("pattern ") + row.pattern + " text \"" + row.text + "\"");
    pattern_bench b;
    if (!b.load(row.pattern)) {
      ADD_FAILURE() << "pattern does not compile";
      continue;
    }
    b.m->step_limit = step_limit;
    b.set_text(row.text);
    int matched = b.match(SEARCH_FROM_START);
    EXPECT_FALSE(b.m->search_gave_up);
    if (row.start == NO_MATCH) {
      EXPECT_EQ(matched, 0);
      continue;
    }
    ASSERT_EQ(matched, 1);
    EXPECT_EQ(match_now(*b.m), Span(row.start, row.end));
    EXPECT_EQ(groups_now(*b.m, row.groups.size()), row.groups);
  }
}

TEST(PatternMatch, Elements) {
  check_matches({
      {"abc", "xxabcx", 2, 5, {}},
      {"b", "aaab", 3, 4, {}},
      {"ab", "aaab", 2, 4, {}},          // the first character recurs before the match
      {"A", "a", NO_MATCH, 0, {}},        // no case folding
      {"\xe9t\xe9", "\xe9t\xe9", 0, 3, {}},
      {"a.c", "a\nc", 0, 3, {}},          // '.' matches a newline
      {".", "", NO_MATCH, 0, {}},
      {"[^a]", "a\n", 1, 2, {}},
      {"[[:digit:]][[:alpha:]]", "1 2b", 2, 4, {}},
      {"[[:alpha:]_]", "b_]a_]", 3, 6, {}},  // a set of "[:alph", then "_]"
      {"a^b", "ba^b", 1, 4, {}},
      {"a$b", "a$b", 0, 3, {}},
      {"*a", "b*a", 1, 3, {}},
      {"^**a", "**a", 0, 3, {}},       // the first '*' is plain, the second repeats it
      {"x**", "yx**", 0, 0, {}},       // here both repeat the x
      {"a\\{2\\}", "a{2}", 0, 4, {}},     // no interval repetition
      {"a\\|b", "a|b", 0, 3, {}},         // no alternation
      {"\\n", "a\nb", 1, 2, {}},
      {"\\t\\r", "\t\r", 0, 2, {}},
  });
}

TEST(PatternMatch, Anchors) {
  check_matches({
      {"^ab", "xab", NO_MATCH, 0, {}},
      {"^ab", "abab", 0, 2, {}},
      {"^b", "a\nb", NO_MATCH, 0, {}},    // only at the start of the whole text
      {"a$", "a\nb", NO_MATCH, 0, {}},    // never before an embedded newline
      {"b$", "a\nb", 2, 3, {}},
      {"$", "a\nb", 3, 3, {}},
      {"^", "abc", 0, 0, {}},
      {"^a*", "baa", 0, 0, {}},
      {"^.*$", "a\nb", 0, 3, {}},
      // the empty text
      {"x*", "", 0, 0, {}},
      {"$", "", 0, 0, {}},
      {"^$", "", 0, 0, {}},
      {"^$", "a", NO_MATCH, 0, {}},
  });
}

// Repeated elements take as much as they can and give it back one at a time;
// the first success is the match, which need not be the longest.
TEST(PatternMatch, Repetition) {
  check_matches({
      {"a*", "baaa", 0, 0, {}},
      {"ab*", "xabbbc", 1, 5, {}},
      {"ab*", "xa", 1, 2, {}},
      {"a*ab", "aaab", 0, 4, {}},
      {".*b", "abcbd", 0, 4, {}},
      {"[ab]*c", "xbabac", 1, 6, {}},
      {"[^,]*,", "ab,cd,", 0, 3, {}},
      {"a\\+", "baa", 1, 3, {}},
      {"a\\+b", "bab", 1, 3, {}},
      {"a\\+", "bbb", NO_MATCH, 0, {}},
      {"x*\\(xy\\)*", "xxy", 0, 2, {{2, 2}}},  // not the whole text
      {".*.*x", "abxcx", 0, 5, {}},
  });
}

TEST(PatternMatch, Groups) {
  check_matches({
      {"\\(b\\)", "abc", 1, 2, {{1, 2}}},
      {"\\(a\\(b\\)\\)c", "abc", 0, 3, {{0, 2}, {1, 2}}},
      {"\\(\\)", "ab", 0, 0, {{0, 0}}},
      // a repeated group records its last iteration
      {"\\(a\\)*", "aaa", 0, 3, {{2, 3}}},
      {"\\(ab\\)*c", "ababc", 0, 5, {{2, 4}}},
      {"\\(a\\(b\\)*\\)*", "abbab", 0, 5, {{3, 5}, {4, 5}}},
      // ... or the empty text where it stands when it made none
      {"\\(ab\\)*b", "ab", 1, 2, {{1, 1}}},
      {"\\(a*\\)*", "b", 0, 0, {{0, 0}}},
      {"c\\(a\\)*", "xcb", 1, 2, {{2, 2}}},
      // whole iterations are given back, the record stays
      {"\\(a\\)*a", "aa", 0, 2, {{1, 2}}},
      {"\\(ab\\)*ab", "ababab", 0, 6, {{4, 6}}},
      {"\\(a*b\\)*\\(ab\\)", "aabab", 0, 5, {{3, 5}, {3, 5}}},
      // an iteration is not shortened once it matched: whole ones go back
      {"\\(a*\\)*a", "aaa", 0, 1, {{0, 3}}},
      {"\\(a*\\)*aa", "aaa", 0, 2, {{0, 3}}},
      // an empty attempt at a further iteration still records the groups in it
      {"\\(\\(a\\)*\\)*", "aa", 0, 2, {{0, 2}, {2, 2}}},
      // "\+" leaves the first occurrence's record
      {"\\([ab]\\)\\+", "ab", 0, 2, {{0, 1}}},
      {"\\(ab\\)\\+", "xababab", 1, 7, {{1, 3}}},
      {"\\(a\\(b\\)\\)\\+", "abab", 0, 4, {{0, 2}, {3, 4}}},
  });
}

TEST(PatternMatch, BackReferences) {
  check_matches({
      {"\\(a*\\)b\\1", "aabaa", 0, 5, {{0, 2}}},
      {"\\(a*\\)b\\1$", "aaba", 1, 4, {{1, 2}}},
      {"\\(.\\)\\1", "abccd", 2, 4, {{2, 3}}},
      {"\\(a\\)\\(b\\)\\2\\1", "xabba", 1, 5, {{1, 2}, {2, 3}}},
      {"\\(ab\\)\\1", "abab", 0, 4, {{0, 2}}},
      {"\\(ab\\)\\1", "aba", NO_MATCH, 0, {}},  // never compared past the end
      {"\\(x*\\)\\1y", "y", 0, 1, {{0, 0}}},  // an empty group matches the empty text
      // repeated: whole copies, given back one copy at a time
      {"\\(ab\\)\\1*", "abababx", 0, 6, {{0, 2}}},
      {"\\(ab\\)\\1*b", "ababb", 0, 5, {{0, 2}}},
      {"\\(a\\)\\1*a", "aa", 0, 2, {{0, 1}}},
      {"\\(ab\\)\\1*a", "ababa", 0, 5, {{0, 2}}},
      {"\\(ab\\)\\1*c", "ababab", NO_MATCH, 0, {}},
      {"\\(ab\\)\\1*b", "abababab", NO_MATCH, 0, {}},  // never a part of a copy
      // an empty group repeats once, as the empty text, and the rest goes on
      {"\\(b*\\)\\1*a", "a", 0, 1, {{0, 0}}},
      {"\\(b*\\)\\1*$", "aa", 2, 2, {{2, 2}}},
      {"\\(a\\)\\1\\+", "aaaa", 0, 4, {{0, 1}}},
  });
}

// A group the match did not pass through: REF_NONE when nothing wrote it
// during the match, else what the last successful iteration wrote; what a
// failed attempt wrote is taken back.
TEST(PatternMatch, GroupsTheMatchDidNotPassThrough) {
  check_matches({
      {"\\(a\\(b\\)\\)*c", "c", 0, 1, {{0, 0}, NONE}},
      {"\\(a\\(b\\)\\)*c", "abc", 0, 3, {{0, 2}, {1, 2}}},
      // the second iteration fails after group 2 matched "bb": taken back
      {"\\(\\(b\\)*x\\)*", "bxbbz", 0, 2, {{0, 2}, {0, 1}}},
      // a failed start position leaves nothing either
      {"\\(a\\)b", "acab", 2, 4, {{2, 3}}},
      {"x\\(a\\)*\\(b\\)", "xaaxb", 3, 5, {{4, 4}, {4, 5}}},
  });
  // A back-reference to such a group sees the empty text.
  check_matches({
      {"\\(a\\(b\\)\\)*c\\2d", "cd", 0, 2, {{0, 0}, NONE}},
  });
}

TEST(PatternMatch, NoMatchLeavesNoGroupEntries) {
  pattern_bench b;
  ASSERT_TRUE(b.load("\\(a\\)\\(b\\)c"));
  b.set_text("ab");
  EXPECT_EQ(b.match(SEARCH_FROM_START), 0);
  EXPECT_EQ(groups_now(*b.m, 2), (std::vector<Span>{NONE, NONE}));
}

TEST(PatternMatch, ASearchDoesNotDependOnTheLastOne) {
  pattern_bench b;
  ASSERT_TRUE(b.load("\\(a\\)*\\(b\\)*c"));
  b.set_text("aabbc");
  ASSERT_EQ(b.match(SEARCH_FROM_START), 1);
  EXPECT_EQ(groups_now(*b.m, 2), (std::vector<Span>{{1, 2}, {3, 4}}));
  b.set_text("xc");
  ASSERT_EQ(b.match(SEARCH_FROM_START), 1);
  EXPECT_EQ(match_now(*b.m), Span(1, 2));
  EXPECT_EQ(groups_now(*b.m, 2), (std::vector<Span>{{1, 1}, {1, 1}}));
}

// Any number of matchers may search with one analysis at once: a search
// changes nothing but its own record. Two matchers take turns over one
// pattern and one text, each with its own limit, match and groups.
TEST(PatternMatch, MatchersShareOnlyTheCompiledPattern) {
  pattern_bench b;
  ASSERT_TRUE(b.load("\\(a*\\)\\(a*\\)\\(a*\\)\\(a*\\)\\1\\2\\3\\4[bc]"));
  auto other = std::make_unique<matcher>();
  other->pool = b.pool.data();
  other->text = b.text.data();
  b.m->step_limit = 1000;
  b.set_text(std::string(30, 'a') + "baab");
  EXPECT_EQ(b.match(SEARCH_FROM_START), 0);
  EXPECT_TRUE(b.m->search_gave_up);
  ASSERT_EQ(match_pattern(*other, b.info, SEARCH_FROM_START, b.text_end), 1);
  EXPECT_FALSE(other->search_gave_up);
  EXPECT_EQ(match_now(*other), Span(0, 31));
  EXPECT_EQ(groups_now(*other, 1), (std::vector<Span>{{0, 15}}));
  EXPECT_EQ(groups_now(*b.m, 4), (std::vector<Span>{NONE, NONE, NONE, NONE}));
  // the second one's continued search resumes from its own record
  ASSERT_EQ(match_pattern(*other, b.info, SEARCH_CONTINUE, b.text_end), 1);
  EXPECT_EQ(match_now(*other), Span(31, 34));
  EXPECT_EQ(groups_now(*other, 1), (std::vector<Span>{{31, 32}}));
  EXPECT_TRUE(b.m->search_gave_up);
}

// Every match of a pattern in one text, as `s` asks for them: the first in
// mode 0, then each further one in continue mode with the number found so
// far. The record is left as each match set it, as after a replacement by
// the matched text itself.
std::vector<Span> every_match(pattern_bench& b) {
  std::vector<Span> found;
  while (b.match(found.empty() ? SEARCH_FROM_START : SEARCH_CONTINUE) == 1) {
    found.push_back(match_now(*b.m));
    if (found.size() > SPACE_SIZE + 1) break;  // a search that never ends
  }
  return found;
}

TEST(PatternMatch, ContinuedSearches) {
  const struct {
    const char* pattern;
    const char* text;
    std::vector<Span> matches;
  } cases[] = {
      {"a", "banana", {{1, 2}, {3, 4}, {5, 6}}},
      {"ana", "banana", {{1, 4}}},
      // an empty match at the end of the previous one is refused
      {"a*", "baaac", {{0, 0}, {1, 4}, {5, 5}}},
      {"b*", "abc", {{0, 0}, {1, 2}, {3, 3}}},
      {"x*", "", {{0, 0}}},
      {"x*", "ab", {{0, 0}, {1, 1}, {2, 2}}},
      {"$", "ab", {{2, 2}}},
      // an anchored pattern matches at most once
      {"^a", "aaa", {{0, 1}}},
      {"^", "ab", {{0, 0}}},
      // a run that starts where the search resumed may not shrink to nothing
      {"b*ba", "xbaba", {{1, 3}}},
      {"\\(b\\)*ba", "xbaba", {{1, 3}}},
      {"b*ba", "xbabbba", {{1, 3}, {3, 7}}},
      {"a*b", "aabab", {{0, 3}, {3, 5}}},
      // but one that matched nothing there is not affected
      {"b*a", "aaa", {{0, 1}, {1, 2}, {2, 3}}},
      {"\\(ab\\)\\1*", "abababab", {{0, 8}}},
      {"\\(a\\)\\1*", "aaba", {{0, 2}, {3, 4}}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string("pattern ") + row.pattern + " text \"" + row.text + "\"");
    pattern_bench b;
    ASSERT_TRUE(b.load(row.pattern));
    b.set_text(row.text);
    EXPECT_EQ(every_match(b), row.matches);
  }
}

TEST(PatternMatch, BacktrackStopIsTheResumePosition) {
  pattern_bench b;
  ASSERT_TRUE(b.load("b*"));
  b.set_text("abc");
  ASSERT_EQ(b.match(SEARCH_FROM_START), 1);
  EXPECT_EQ(b.m->backtrack_stop, REF_NONE);
  b.m->match_start = 1;
  b.m->match_end = 2;
  ASSERT_EQ(b.search(SEARCH_CONTINUE), 1);
  EXPECT_EQ(b.m->backtrack_stop, 2);
  // search_match alone takes the empty match at the previous end
  EXPECT_EQ(match_now(*b.m), Span(2, 2));
}

TEST(PatternMatch, ContinueModeFromTheCallersRecord) {
  pattern_bench b;
  ASSERT_TRUE(b.load("b*"));
  b.set_text("abc");
  matcher& m = *b.m;
  // after a non-empty match ending at 2, an empty match at 2 is refused
  m.match_start = 1;
  m.match_end = 2;
  ASSERT_EQ(b.match(SEARCH_CONTINUE), 1);
  EXPECT_EQ(match_now(m), Span(3, 3));
  // after an empty match at the end of the text there is nothing more
  m.match_start = m.match_end = 3;
  EXPECT_EQ(b.search(SEARCH_CONTINUE), 0);
  EXPECT_EQ(b.match(SEARCH_CONTINUE), 0);
  // after an empty match at 1 the search resumes at 2
  m.match_start = m.match_end = 1;
  ASSERT_EQ(b.search(SEARCH_CONTINUE), 1);
  EXPECT_EQ(match_now(m), Span(2, 2));
  // an anchored pattern never matches in continue mode
  ASSERT_TRUE(b.load("^a"));
  b.set_text("aaa");
  m.match_start = m.match_end = 0;
  EXPECT_EQ(b.search(SEARCH_CONTINUE), 0);
}

const struct {
  unsigned char opcode;
  const char* octal;
} unknown_opcodes[] = {
    {0, "0"}, {1, "1"}, {8, "10"}, {11, "13"}, {15, "17"}, {RE_LINE, "22"}, {RE_LAST, "24"}, {23, "27"}, {0xff, "377"},
};

// A byte that is no opcode, after an "a" that matches: the search fails and
// hands the byte to the caller.
TEST(PatternMatch, UnknownOpcodeIsAFault) {
  for (const auto& row : unknown_opcodes) {
    SCOPED_TRACE(row.octal);
    pattern_bench b;
    const unsigned char code[] = {0, RE_CHAR, 'a', row.opcode, RE_END};
    std::memcpy(b.pool.data(), code, sizeof code);
    b.analyse(0);
    b.set_text("a");
    EXPECT_EQ(b.match(SEARCH_FROM_START), 0);
    EXPECT_TRUE(b.m->faulted);
    EXPECT_EQ(b.m->fault, row.opcode);
    EXPECT_FALSE(b.m->search_gave_up) << "a fault is no give-up";
  }
}

// ... which ends the run at once: "rix: internal RE error, " and the byte
// in octal, and status 2. The byte code goes bad after compiling.
TEST(PatternMatch, UnknownOpcodeEndsTheRun) {
  for (const auto& row : unknown_opcodes) {
    SCOPED_TRACE(row.octal);
    script_bench b;
    ASSERT_TRUE(b.compile("/a.*/p;p"));
    ASSERT_TRUE(b.finish());
    const int pattern = b.out->command_table[0].address1;
    ASSERT_EQ(b.out->text_pool[pattern + 3], RE_ANY | RE_REPEAT);
    b.out->text_pool[pattern + 3] = row.opcode;
    rix::Program program;
    program.compiled = std::move(b.out);
    std::string out;
    std::string err;
    const rix::Result result = run_with(program, rix::Input::bytes("a\na\n"), rix::Output::buffer(&out),
                                        rix::Output::buffer(&err), run_options{});
    EXPECT_EQ(err, std::string("rix: internal RE error, ") + row.octal + "\n");
    EXPECT_EQ(result.status, EXIT_FAILURE_STATUS);
    EXPECT_EQ(out, "") << "nothing after the fault";
  }
}

// ---- Deep and runaway searches ---------------------------------------------

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

const std::string full_of_a(SPACE_MAX, 'a');

TEST(PatternDeep, LongRepetitions) {
  check_matches({
      {"\\(a\\)*", full_of_a, 0, SPACE_MAX, {{SPACE_MAX - 1, SPACE_MAX}}},
      {"\\(a\\)*b", full_of_a, NO_MATCH, 0, {}},
      {"\\(a\\)*b", std::string(SPACE_MAX - 1, 'a') + "b", 0, SPACE_MAX, {{SPACE_MAX - 2, SPACE_MAX - 1}}},
      {"\\(\\(a\\)*b\\)*", repeated("aab", SPACE_MAX / 3), 0, SPACE_MAX / 3 * 3,
       {{SPACE_MAX / 3 * 3 - 3, SPACE_MAX / 3 * 3}, {SPACE_MAX / 3 * 3 - 2, SPACE_MAX / 3 * 3 - 1}}},
      {"\\(a\\)\\1*", full_of_a, 0, SPACE_MAX, {{0, 1}}},
      {"\\(\\(a\\)\\)*", full_of_a, 0, SPACE_MAX, {{SPACE_MAX - 1, SPACE_MAX}, {SPACE_MAX - 1, SPACE_MAX}}},
      {"\\(a*\\)\\1", full_of_a, 0, SPACE_MAX, {{0, SPACE_MAX / 2}}},
      {"\\(\\(\\(\\(\\(\\(\\(\\(\\(a*\\)*\\)*\\)*\\)*\\)*\\)*\\)*\\)*\\)*b", full_of_a, NO_MATCH, 0, {}},
      {"\\(\\(\\(\\(\\(\\(\\(\\(\\(a\\)*\\)*\\)*\\)*\\)*\\)*\\)*\\)*\\)*", full_of_a, 0, SPACE_MAX,
       {{0, SPACE_MAX}, {SPACE_MAX, SPACE_MAX}, {SPACE_MAX, SPACE_MAX}, {SPACE_MAX, SPACE_MAX},
        {SPACE_MAX, SPACE_MAX}, {SPACE_MAX, SPACE_MAX}, {SPACE_MAX, SPACE_MAX}, {SPACE_MAX, SPACE_MAX},
        {SPACE_MAX, SPACE_MAX}}},
  });
}

// Patterns that backtrack for an exponential time without remembering the
// attempts that failed; each must finish with the right answer.
TEST(PatternDeep, RunawayBacktracking) {
  const std::string ten_stars = repeated("a*", 10);
  check_matches({
      {"\\(a*\\)*b", full_of_a, NO_MATCH, 0, {}},
      {(ten_stars + "c").c_str(), full_of_a, NO_MATCH, 0, {}},
      {(ten_stars + "c").c_str(), std::string(SPACE_MAX - 1, 'a') + "c", 0, SPACE_MAX, {}},
      {(repeated("a*", 126) + "c").c_str(), full_of_a, NO_MATCH, 0, {}},
      {(repeated("[ab]*", 7) + "c").c_str(), repeated("ab", SPACE_MAX / 2), NO_MATCH, 0, {}},
      {(repeated(".*", 10) + "c").c_str(), repeated("ab", SPACE_MAX / 2), NO_MATCH, 0, {}},
      // the most repeated elements a pattern can hold, each one level deeper
      {(repeated(".*", PATTERN_ELEMENTS_MAX - 2) + "c").c_str(), repeated("ab", SPACE_MAX / 2), NO_MATCH, 0, {}},
      {(repeated(".*", PATTERN_ELEMENTS_MAX - 2) + "c").c_str(), repeated("ab", SPACE_MAX / 2 - 1) + "cc", 0,
       SPACE_MAX, {}},
      {"\\(a\\)*\\(a\\)*\\(a\\)*\\(a\\)*\\(a\\)*c", full_of_a, NO_MATCH, 0, {}},
      // after many failed starts the match, and its groups, are still exact
      {"a*a*a*a*a*a*\\(b\\)", std::string(300, 'a') + "xab", 301, 303, {{302, 303}}},
      {"\\(a*\\)a*a*a*a*\\(a*\\)\\(b\\)*x", std::string(500, 'a') + "y" + "aabx", 501, 505,
       {{501, 503}, {503, 503}, {503, 504}}},
      // back-references whose groups are always matched anew are remembered too
      {(repeated("a*", 8) + "\\(x\\)\\1").c_str(), full_of_a, NO_MATCH, 0, {}},
  });
}

// A pattern whose back-references depend on what came before remembers its
// failures under the groups' current text, so the search stays short...
TEST(PatternDeep, BackReferenceSearchesRemember) {
  check_matches({
      {"\\(a\\)a*a*a*a*a*a*a*a*\\1b", std::string(25, 'a') + "caab", 26, 29, {{26, 27}}},
      {"\\(a\\)a*a*a*a*a*a*\\1b", std::string(20, 'a') + "xaab", 21, 24, {{21, 22}}},
  }, 10000);
  // Two groups and their references over a line of distinct words: a
  // search that backtracks over every pair of words before the last four,
  // and ends within the step limit.
  std::string line;
  for (int i = 0; line.size() < 1300; ++i) {
    line += 'w';
    line += std::to_string(i * 37 % 1000);
    line += ' ';
  }
  line += "alpha beta alpha beta";
  check_matches({
      {"\\(..*\\) \\(..*\\) \\1 \\2", line, static_cast<int>(line.size()) - 21, static_cast<int>(line.size()),
       {{static_cast<int>(line.size()) - 21, static_cast<int>(line.size()) - 16},
        {static_cast<int>(line.size()) - 15, static_cast<int>(line.size()) - 11}}},
  });
}

// ...but groups whose text takes many values may still run away: such a
// search gives up after the matcher's step_limit steps with no match, and
// says so.
TEST(PatternDeep, BackReferenceSearchesGiveUp) {
  pattern_bench b;
  ASSERT_TRUE(b.load("\\(a*\\)\\(a*\\)\\(a*\\)\\(a*\\)\\1\\2\\3\\4[bc]"));
  b.set_text(std::string(12, 'a') + "b");
  ASSERT_EQ(b.match(SEARCH_FROM_START), 1);
  EXPECT_FALSE(b.m->search_gave_up);

  b.set_text(std::string(200, 'a'));
  b.m->step_limit = 100000;
  EXPECT_EQ(b.match(SEARCH_FROM_START), 0);
  EXPECT_TRUE(b.m->search_gave_up);
  EXPECT_EQ(groups_now(*b.m, 4), (std::vector<Span>{NONE, NONE, NONE, NONE}));
  // the next search starts afresh
  b.set_text("aab");
  EXPECT_EQ(b.match(SEARCH_FROM_START), 1);
  EXPECT_FALSE(b.m->search_gave_up);
}

// ---- Remembered failures and shortcuts against plain backtracking ----------
//
// Every pattern of up to four pieces over a, b, ., *, groups, \1 and "\+",
// against every text of up to five a's and b's: remembering failed attempts
// from the first step on, with every shortcut of the matcher, must give
// exactly what plain backtracking gives, the match and all group entries, in
// mode 0 and in every continued search.

struct Outcome {
  std::vector<Span> matches;
  std::vector<Span> groups;  // after each match, GROUP_MAX entries
  bool operator==(const Outcome&) const = default;
};

Outcome outcome_of(pattern_bench& b) {
  Outcome out;
  for (int n = 0; n <= SPACE_SIZE && b.match(n == 0 ? SEARCH_FROM_START : SEARCH_CONTINUE) == 1; ++n) {
    out.matches.push_back(match_now(*b.m));
    for (int k = 0; k < GROUP_MAX; ++k) out.groups.push_back({b.m->group_start[k], b.m->group_end[k]});
  }
  return out;
}

// The outcome on `text` of the pattern loaded in `b` by plain backtracking,
// and with the shortcuts and remembering from `budget` steps on: equal, or
// the failure names the pattern and text. With `stamps_left`, the table's
// era ends after that many stamps, in the middle of the searches. One
// matcher serves every pattern of a test, as one serves a whole run.
testing::AssertionResult same_with_memo(pattern_bench& b, const std::string& pattern, const std::string& text,
                                        int64_t budget, uint64_t stamps_left = 0) {
  matcher& m = *b.m;
  b.set_text(text);
  m.memo_budget = INT64_MAX;
  m.fast_paths = false;
  Outcome plain = outcome_of(b);
  m.memo_budget = budget;
  m.fast_paths = true;
  if (stamps_left != 0) m.memo_clock = m.memo_era + MEMO_ERA_STAMPS - stamps_left;
  Outcome remembered = outcome_of(b);
  if (plain == remembered) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "pattern " << pattern << " text \"" << text << "\"";
}

// Every pattern of 1 to `pieces` pieces after `prefix`, made from
// `alphabet`, that holds `required`.
void add_pieces(std::vector<std::string>& patterns, const std::string& prefix, int pieces,
                const std::vector<std::string>& alphabet, const std::string& required = "") {
  if (pieces == 0) return;
  for (const std::string& piece : alphabet) {
    std::string pattern = prefix + piece;
    if (pattern.find(required) != std::string::npos) patterns.push_back(pattern);
    add_pieces(patterns, pattern, pieces - 1, alphabet, required);
  }
}

// Every text of the bytes of `alphabet` up to `longest` characters, the
// empty one first.
std::vector<std::string> texts_over(const std::string& alphabet, std::size_t longest) {
  std::vector<std::string> texts{""};
  for (std::size_t i = 0; texts[i].size() < longest; ++i)
    for (char c : alphabet) texts.push_back(texts[i] + c);
  return texts;
}

std::vector<std::string> texts_of_a_and_b(std::size_t longest) { return texts_over("ab", longest); }

const std::vector<std::string> short_alphabet{"a", "b", ".", "*", "\\(", "\\)", "\\1", "\\+", "[ab]", "$"};

TEST(PatternMemo, AgreesWithPlainBacktracking) {
  std::vector<std::string> patterns;
  add_pieces(patterns, "", 4, short_alphabet);
  add_pieces(patterns, "^", 2, short_alphabet);
  const std::vector<std::string> texts = texts_of_a_and_b(5);
  pattern_bench b;
  int compared = 0;
  for (const std::string& pattern : patterns) {
    if (!b.load(pattern)) continue;  // too long, or empty
    for (const std::string& text : texts) {
      ASSERT_TRUE(same_with_memo(b, pattern, text, 0));
      ++compared;
    }
  }
  EXPECT_GT(compared, 100000);
}

// Back-references: what an attempt finds depends on the text of the groups
// they read, so remembered failures hold only for the captures they were
// made under. Every pattern of up to seven pieces over a, ., *, groups, \1
// and "\+" that holds a back-reference, against every text of up to six a's
// and b's.
TEST(PatternMemo, AgreesOnBackReferences) {
  std::vector<std::string> patterns;
  add_pieces(patterns, "", 7, {"a", ".", "*", "\\(", "\\)", "\\1", "\\+"}, "\\1");
  const std::vector<std::string> texts = texts_of_a_and_b(6);
  pattern_bench b;
  int compared = 0;
  for (const std::string& pattern : patterns) {
    if (!b.load(pattern)) continue;  // a reference to a group not closed
    for (const std::string& text : texts) {
      ASSERT_TRUE(same_with_memo(b, pattern, text, 0));
      ++compared;
    }
  }
  EXPECT_GT(compared, 1000000);
}

// Groups inside repeated groups, copies and references to them: the group
// entries that earlier iterations and attempts leave behind are what
// remembering must not confuse. Every text of up to eight a's and b's.
TEST(PatternMemo, AgreesOnNestedGroups) {
  const char* const patterns[] = {
      "\\(a\\(b\\)\\)*",         "\\(a\\(b\\)\\)*b",          "\\(a\\(b\\)*\\)*\\2",
      "\\(\\(a\\)*b\\)*\\2",      "\\(b*\\(\\(a\\)*b\\)*\\3\\)*",  "\\(a*\\(\\(a\\)\\)*\\3\\)*b",
      "\\(\\(a\\)\\(b\\)\\)*\\2\\3", "\\(\\(ab\\)*\\(a\\)\\)*\\3",  "\\(\\(a\\)\\+b\\)*\\2",
      "\\(.\\)*\\1",               "\\([ab]\\(a\\)*\\)*\\2b",  "\\(\\(a*\\)b\\)*\\2",
      "\\(a\\(\\(b\\)*\\)\\)*\\3\\2", "\\(\\(a\\)b\\)\\+\\2",      "\\(a\\(b\\)\\)*\\(a\\(b\\)\\)*a",
      "\\(\\(\\(a\\)b\\)*a\\)*",   "\\(\\(b\\)*a\\)*\\2*b",    "\\(a\\)*\\(\\(b\\)*\\1\\)*$",
      ".*\\(a\\(b\\)\\)*abab$",  // the last iteration, tried before, still records group 2
  };
  const std::vector<std::string> texts = texts_of_a_and_b(8);
  pattern_bench b;
  for (const char* pattern : patterns) {
    ASSERT_TRUE(b.load(pattern)) << pattern;
    for (const std::string& text : texts) {
      ASSERT_TRUE(same_with_memo(b, pattern, text, 0));
    }
  }
}

// The table's era ends in the middle of a search: what was remembered
// before is gone, and the stamps saved before are not trusted after it.
TEST(PatternMemo, AgreesWhenAnEraEnds) {
  const char* const patterns[] = {
      "\\(a*\\)*b", "\\(a\\)a*a*a*\\1b", "\\(.*\\)\\(.*\\)\\1\\2b", "\\(\\(a\\)*b\\)*\\2", "\\(a\\(b\\)*\\)*\\2",
  };
  const std::vector<std::string> texts = texts_of_a_and_b(7);
  pattern_bench b;
  for (const char* pattern : patterns) {
    ASSERT_TRUE(b.load(pattern)) << pattern;
    for (const std::string& text : texts) {
      for (uint64_t left = 1; left <= 12; ++left) ASSERT_TRUE(same_with_memo(b, pattern, text, 0, left));
    }
  }
}

// A small deterministic generator, so that a failing case can be replayed.
struct Random {
  uint32_t seed;
  uint32_t below(uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % bound;
  }
};

// The filters on where a match starts and the search of a pattern that
// ends at `$` (search.cpp): classes of letters in both cases, ranges,
// several ranges, a blank, elements at fixed offsets after and around
// groups, and texts with the other case and a byte of no class.
TEST(PatternMemo, AgreesOnStartFiltersAndTails) {
  std::vector<std::string> patterns;
  add_pieces(patterns, "", 3, {"a", "A", " ", "[Aa]", "[a-b]", "[ Ab]", ".", "*", "$", "\\(", "\\)", "[^a]"});
  add_pieces(patterns, "a", 2, {"[Aa]", "[ab]*", "$", " *"});
  std::vector<std::string> texts{""};
  for (std::size_t i = 0; texts[i].size() < 5; ++i)
    for (char c : std::string("aAb x")) texts.push_back(texts[i] + c);
  pattern_bench b;
  for (const std::string& pattern : patterns) {
    if (!b.load(pattern)) continue;  // a group not closed
    for (const std::string& text : texts) ASSERT_TRUE(same_with_memo(b, pattern, text, 0));
  }
}

// The same on lines as a run meets them: a few words, blanks and tabs at
// their ends, the start filters' sixteen-byte steps across the text's end.
TEST(PatternMemo, AgreesOnStartFiltersOverLines) {
  const char* const patterns[] = {
      "[Ee][Rr][Rr][Oo][Rr]", "[0-9]\\.[0-9][0-9]*\\.[0-9]", "[a-z]:[0-9][0-9]*", "[ \t]*$", "[ \t][ \t]*$",
      "x[ \t]*$",             ".[0-9]$",                      "[0-9][0-9]*",       " *$",     ".*$",
      "\\([a-z]*\\) \\([a-z]*\\)", "[Qq]u*[Ii]",               "e\\(r\\)[Rr]\\1",   "r$",      "[^ ]e$",
      "[[:digit:]][[:digit:]]*", "  *",                          "[Oo]r.*",           "r[^ ]*",  "[0-9]\\.",
      "[aeiou][aeiou][aeiou]",   "[aeiou][aeiou]x",               "[aeiou][0-9]",
  };
  const char* const words[] = {"error", "ERROR", "Err", "or", "1.2", ".3", "10.0.0.1", "a:1", "x", " ", "\t", "  \t",
                               "queue", "oui", "u1", "bEAu"};
  constexpr uint32_t word_count = sizeof words / sizeof words[0];
  Random random{2026};
  pattern_bench b;
  for (const char* pattern : patterns) {
    ASSERT_TRUE(b.load(pattern)) << pattern;
    for (int round = 0; round < 300; ++round) {
      std::string text;
      // Half the texts are long enough for the scans of 32 places a step
      // and the narrower steps after them.
      for (uint32_t n = random.below(round % 2 == 0 ? 12 : 40); n > 0; --n) text += words[random.below(word_count)];
      ASSERT_TRUE(same_with_memo(b, pattern, text, 20));
    }
  }
}

// Every string of `before`, then a repeat, then a string: the patterns of
// the infix shape the tests below walk.
std::vector<std::string> infix_shape_patterns(std::initializer_list<const char*> before) {
  const char* const repeats[] = {"a*", "b*", "[ab]*", ".*", "[^a]*", " *"};
  const char* const after[] = {"a", "b", "ab", "ba", ".", "[ab]b", " a"};
  std::vector<std::string> patterns;
  for (const char* x : before)
    for (const char* repeat : repeats)
      for (const char* y : after) patterns.push_back(std::string(x) + repeat + y);
  return patterns;
}

// A string, a repeated element and a string (search.cpp gives back the
// repeat's run from its end and goes on past a failed start's run): every
// combination of a few of each, with the repeat taking what the second
// string begins with or not, over every text of up to seven a's, b's and
// blanks, in every continued search.
TEST(PatternMemo, AgreesOnInfixShapes) {
  const std::vector<std::string> texts = texts_over("ab ", 7);
  pattern_bench b;
  for (const std::string& pattern : infix_shape_patterns({"a", "b", "[ab]", ".", "ab", "a "})) {
    ASSERT_TRUE(b.load(pattern)) << pattern;
    ASSERT_TRUE(b.info.infix_shape) << pattern;
    for (const std::string& text : texts) ASSERT_TRUE(same_with_memo(b, pattern, text, 0));
  }
}

// The walk of the infix shape over a line where it stands (infix_holds,
// which decides the holders of a select without copying them): on every
// combination of AgreesOnInfixShapes and every text of up to seven a's,
// b's and blanks, it says what plain backtracking says of the whole line,
// with the bytes behind the line ones the pattern would take (a walk that
// read past the line's end would find matches there); where the text
// before a NUL matches, the walk of the whole line finds a match; and
// where the pattern's literal leads every match, the walk from the
// literal's first place says the same.
TEST(PatternMemo, TheWalkOfALineInPlaceAgreesWithTheSearch) {
  const std::vector<std::string> texts = texts_over("ab ", 7);
  // Lines with a NUL, whose cycle searches the text before it.
  std::vector<std::string> with_nul;
  for (const std::string& text : texts_over(std::string("a\0b", 3), 5))
    if (text.find('\0') != std::string::npos) with_nul.push_back(text);
  pattern_bench b;
  std::vector<unsigned char> line(64 + BUFFER_SLACK);
  int leading = 0;
  for (const std::string& pattern : infix_shape_patterns({"a", "b", "[ab]", ".", "ab", "a ", "ba"})) {
    ASSERT_TRUE(b.load(pattern)) << pattern;
    ASSERT_TRUE(b.info.infix_shape) << pattern;
    const std::string literal(reinterpret_cast<const char*>(b.info.literal),
                              static_cast<std::size_t>(b.info.literal_length));
    if (b.info.literal_leads) ++leading;
    for (const std::string& text : texts) {
      std::fill(line.begin(), line.end(), static_cast<unsigned char>(text.size() % 2 == 0 ? 'a' : 'b'));
      std::memcpy(line.data(), text.data(), text.size());
      const int length = static_cast<int>(text.size());
      b.set_text(text);
      b.m->memo_budget = INT64_MAX;
      b.m->fast_paths = false;
      const int searched = b.match(SEARCH_FROM_START);
      ASSERT_EQ(infix_holds(b.pool.data(), b.info, line.data(), length), searched)
          << "pattern " << pattern << " text \"" << text << "\"";
      if (!b.info.literal_leads) continue;
      const std::size_t first = text.find(literal);
      if (first == std::string::npos) {
        ASSERT_EQ(searched, 0) << "pattern " << pattern << " text \"" << text << "\"";
        continue;
      }
      const int from = static_cast<int>(first);
      ASSERT_EQ(infix_holds(b.pool.data(), b.info, line.data() + from, length - from), searched)
          << "pattern " << pattern << " text \"" << text << "\" from " << from;
    }
    // Where the text before the NUL matches, the walk of the whole line
    // finds a match (so a line it finds none in is rightly passed over).
    for (const std::string& text : with_nul) {
      b.set_text(text.substr(0, text.find('\0')));
      b.m->memo_budget = INT64_MAX;
      b.m->fast_paths = false;
      if (b.match(SEARCH_FROM_START) == 0) continue;
      std::memcpy(line.data(), text.data(), text.size());
      const int length = static_cast<int>(text.size());
      ASSERT_EQ(infix_holds(b.pool.data(), b.info, line.data(), length), 1)
          << "pattern " << pattern << " text with a NUL, of " << length;
      const std::size_t first = text.find(literal);
      if (!b.info.literal_leads || first == std::string::npos) continue;
      const int from = static_cast<int>(first);
      ASSERT_EQ(infix_holds(b.pool.data(), b.info, line.data() + from, length - from), 1)
          << "pattern " << pattern << " text with a NUL, of " << length << ", from " << from;
    }
  }
  // Some patterns are walked from their literal (the way a select walks).
  EXPECT_GT(leading, 0);
}

// One-character elements, some repeated, each repeat followed by what it
// cannot take, and groups (search.cpp walks each start once, every run
// taken whole): every sequence of up to three such pieces, each perhaps in
// a group of its own or all of them in one, with `^` and `$` or not, over
// every text of up to five a's, b's and blanks, and (in the shape) of up
// to four with NULs and newlines, which `.*` takes and the others do not,
// in every continued search. Pieces whose repeats are followed by what they take
// are here too: they must be left to the interpreter.
TEST(PatternMemo, AgreesOnGreedyShapes) {
  const std::vector<std::string> pieces{"a", " ", "[ab]", ".", "a*", "b*", "[^ ]*", ".*"};
  std::vector<std::vector<std::string>> sequences{{}};
  for (std::size_t i = 0; sequences[i].size() < 3; ++i)
    for (const std::string& piece : pieces) {
      sequences.push_back(sequences[i]);
      sequences.back().push_back(piece);
    }
  const std::vector<std::string> texts = texts_over("ab ", 5);
  const std::vector<std::string> with_nuls = texts_over(std::string("a \n\0", 4), 4);
  pattern_bench b;
  int greedy = 0;
  for (std::size_t s = 1; s < sequences.size(); ++s) {
    const std::vector<std::string>& pieces_of = sequences[s];
    // -1: no group; i: piece i in a group of its own; size: all in one.
    for (int grouped = -1; grouped <= static_cast<int>(pieces_of.size()); ++grouped) {
      std::string body;
      for (int i = 0; i < static_cast<int>(pieces_of.size()); ++i)
        body += i == grouped ? "\\(" + pieces_of[i] + "\\)" : pieces_of[i];
      if (grouped == static_cast<int>(pieces_of.size())) body = "\\(" + body + "\\)";
      for (const char* form : {"%", "^%", "%$"}) {
        std::string pattern = form;
        pattern.replace(pattern.find('%'), 1, body);
        ASSERT_TRUE(b.load(pattern)) << pattern;
        greedy += b.info.greedy_shape ? 1 : 0;
        for (const std::string& text : texts) ASSERT_TRUE(same_with_memo(b, pattern, text, 0));
        // (The other shapes need not heed a NUL before the end: no text of
        // a run holds one. This one does, as the interpreter would.)
        if (b.info.greedy_shape) {
          for (const std::string& text : with_nuls) ASSERT_TRUE(same_with_memo(b, pattern, text, 0));
        }
      }
    }
  }
  EXPECT_GT(greedy, 500);
}

// A line that repeats itself around a separator (search.cpp tries the one
// end of `.*` that can stand), and a line whose start comes back after one
// (it tries the ends from the middle down): every separator of up to two
// characters and near misses of the shapes, over every text of up to nine
// a's and b's; those without `$` also over every text of up to six a's,
// b's, newlines and NULs, which `.*` takes and `.` does not. (`$` matches
// at a NUL, which the mirror shape need not heed: no text of a run holds
// one before its end.)
TEST(PatternMemo, AgreesOnTextsThatRepeatThemselves) {
  std::vector<std::string> patterns{"^\\(.*\\)\\1$", "^\\(.*\\)\\1",   "\\(.*\\)a\\1$", "^\\(.*\\)a*\\1$",
                                    "^\\(.\\)a\\1$",   "\\(.*\\)a\\1",  "^\\(.*\\)a\\1.",  "^\\(.*\\)a\\1*",
                                    "^\\(.*\\)\\n\\1", "^\\(.*\\)\\n.\\1"};
  std::vector<std::string> separators;
  add_pieces(separators, "^\\(.*\\)", 2, {"a", "b"});
  for (const std::string& separated : separators) {
    patterns.push_back(separated + "\\1$");
    patterns.push_back(separated + "\\1");
  }
  const std::vector<std::string> texts = texts_of_a_and_b(9);
  const std::vector<std::string> with_nuls = texts_over(std::string("ab\n\0", 4), 6);
  pattern_bench b;
  for (const std::string& pattern : patterns) {
    ASSERT_TRUE(b.load(pattern)) << pattern;
    for (const std::string& text : texts) ASSERT_TRUE(same_with_memo(b, pattern, text, 0));
    if (pattern.back() == '$') continue;
    for (const std::string& text : with_nuls) ASSERT_TRUE(same_with_memo(b, pattern, text, 0));
  }
}

// The shortcuts are taken for the shapes they are made for, whatever the
// characters: else the comparisons above would compare the general engine
// with itself.
TEST(PatternAnalysis, StartFiltersAndTailsAreFound) {
  struct Row {
    const char* pattern;
    bool probed;  // some element at a fixed offset rejects most starts
    bool tail;
    bool head;
  };
  const Row rows[] = {
      {"[Ee][Rr][Rr][Oo][Rr]", true, false, true}, {"[Ww][Aa][Rr][Nn]", true, false, true},
      {"[aeiou][aeiou][aeiou]", true, false, true}, {"[aeiou][0-9]", true, false, true},
      {"[0-9]\\.[0-9]*", true, false, true},       {"[a-z];[a-z]", true, false, true},
      {"[0-9]\\.[0-9]*\\.", true, false, false},   {"[[:digit:]][[:digit:]]*", true, false, true},
      {"  *", true, false, true},                  {"[ \t]*$", false, true, false},
      {"[[:space:]][[:space:]]*$", true, true, false}, {",*$", false, true, false},
      {"x.$", true, true, false},                  {"^ *$", false, false, false},
      {"\\( *\\)$", false, false, false},          {"a*b*$", false, false, false},
      {"[a-z]*", false, false, false},             {"^[0-9][0-9]*", false, false, false},
  };
  for (const Row& row : rows) {
    pattern_bench b;
    ASSERT_TRUE(b.load(row.pattern)) << row.pattern;
    EXPECT_EQ(b.info.probes > 0, row.probed) << row.pattern;
    EXPECT_EQ(b.info.tail_shape, row.tail) << row.pattern;
    EXPECT_EQ(b.info.head_shape, row.head) << row.pattern;
  }
  // A string, one repeated element and a string, and nothing else.
  const std::pair<const char*, bool> infixes[] = {
      {"st[a-z]*ed", true},  {"[0-9],[a-z][a-z]*,[0-9]", true}, {"a.*b", true},     {"ab*", false},
      {"a*bc", false},       {"^ab*c", false},                  {"ab*c$", false},   {"ab*c*d", false},
      {"\\(a\\)b*c", false}, {"ab*\\(c\\)", false},
  };
  for (const auto& [pattern, infix] : infixes) {
    pattern_bench b;
    ASSERT_TRUE(b.load(pattern)) << pattern;
    EXPECT_EQ(b.info.infix_shape, infix) << pattern;
  }
  // Where the bytes a match begins with are known, a scan passes the others.
  const std::pair<const char*, bool> leads[] = {
      {"\\([a-z]*\\) \\([a-z]*\\)", true}, {"x*[ab]*\\.", true}, {"[^a]", true},
      {"a*.b", false},                      {"a*\\(b\\)*c", false}, {"a*$", false},
  };
  for (const auto& [pattern, filtered] : leads) {
    pattern_bench b;
    ASSERT_TRUE(b.load(pattern)) << pattern;
    EXPECT_EQ(b.info.lead_filter, filtered) << pattern;
  }
  // A character that no element before it takes bounds the starts, from
  // the run of what those elements take that ends at it.
  const std::pair<const char*, int> anchors[] = {
      {"\\([a-z][a-z]*\\),\\([a-z]*\\)", ','}, {"[0-9]*\\.[0-9]", '.'}, {"a*ab", 'b'},
      {"a*b", 'b'},  {"ab*", 0}, {"^a*b", 0}, {"a*.b", 0}, {"[ab]*b", 0}, {"a*\\(b\\)*c", 0},
  };
  for (const auto& [pattern, anchor] : anchors) {
    pattern_bench b;
    ASSERT_TRUE(b.load(pattern)) << pattern;
    EXPECT_EQ(b.info.anchor_filter ? b.info.anchor_char : 0, anchor) << pattern;
  }
  // Every repeat followed by nothing, `$` or an element it cannot take.
  const std::pair<const char*, bool> greedy[] = {
      {"\\([a-z]*\\) \\([a-z]*\\)", true}, {"[0-9]*:x*", true},      {"\\(a\\)b*c$", true},
      {"^\\([^,]*\\),\\(.*\\)", true},      {"[a-z]*ness", false},    {"a*b*", false},
      {"\\(a*\\)*b", false},                   {"\\(a*\\)\\1", false}, {"a\\{2\\}b*c", false},
      {"st[a-z]*ed", false},  // the infix shape's
  };
  for (const auto& [pattern, taken] : greedy) {
    pattern_bench b;
    ASSERT_TRUE(b.load(pattern)) << pattern;
    EXPECT_EQ(b.info.greedy_shape, taken) << pattern;
  }
  // A line that repeats itself: the separator is any plain string.
  // And one whose start comes back after the separator.
  struct Mirror {
    const char* pattern;
    bool mirror;
    bool prefix;
  };
  const Mirror mirrors[] = {
      {"^\\(.*\\)\\n\\1$", true, false},   {"^\\(.*\\), \\1$", true, false},  {"^\\(.*\\)\\1$", true, false},
      {"\\(.*\\)\\n\\1$", false, false},   {"^\\(.*\\)\\n\\1", false, true},  {"^\\(.*\\)\\1", false, true},
      {"^\\(.*\\)\\(x\\)\\1$", false, false}, {"\\(.*\\)\\n\\1", false, false}, {"^\\(.*\\)\\n\\1x", false, false},
      {"^\\(.*\\)\\n\\1*", false, false},  {"^\\(a*\\)\\n\\1", false, false},
  };
  for (const Mirror& row : mirrors) {
    pattern_bench b;
    ASSERT_TRUE(b.load(row.pattern)) << row.pattern;
    EXPECT_EQ(b.info.mirror_shape, row.mirror) << row.pattern;
    EXPECT_EQ(b.info.prefix_shape, row.prefix) << row.pattern;
  }
  // A NUL among the characters would match the terminator, where the
  // search of the prefix shape does not look: no script writes one, but a
  // byte code that holds one is left to the interpreter.
  pattern_bench nul;
  ASSERT_TRUE(nul.load("^\\(.*\\)ab\\1"));
  nul.pool[9] = 0;  // the b: after the anchor, the group (5 bytes) and RE_CHAR a, its RE_CHAR
  nul.analyse(0);
  EXPECT_FALSE(nul.info.prefix_shape);
}

// An atom of a random pattern and the bytes it compiles to.
struct Atom {
  const char* text;
  int bytes;
};

// A pattern of up to `pieces` parts that always compiles: atoms, groups that
// are closed again, plain or repeated, back-references to closed groups and
// "\+" copies. It keeps count of the compiled size, so that it stays within
// PATTERN_MAX and never meets the "RE too long" of a bracket expression.
std::string random_pattern(Random& random, const std::vector<Atom>& atoms, int pieces) {
  constexpr int room = PATTERN_MAX - 2 * GROUP_MAX - 2;  // the closes, RE_END
  std::string out;
  std::vector<int> open;        // group numbers
  std::vector<int> open_bytes;  // compiled size where each opened
  std::vector<int> closed;
  int opened = 0;
  int bytes = 1;
  int previous = 0;  // compiled size of what "\+" would copy, 0 for none
  for (int i = 0; i < pieces; ++i) {
    std::string piece;
    int cost = 2;
    int copied = 2;
    switch (random.below(10)) {
      case 0:
        if (opened == GROUP_MAX) continue;
        piece = "\\(";
        copied = 0;
        break;
      case 1:
        if (open.empty()) continue;
        piece = random.below(2) == 0 ? "\\)" : "\\)*";
        copied = bytes + 2 - open_bytes.back();
        break;
      case 2:
        if (closed.empty()) continue;
        piece = '\\';
        piece += static_cast<char>('1' + closed[random.below(static_cast<uint32_t>(closed.size()))]);
        if (random.below(2) == 0) piece += "*";
        break;
      case 3:
        piece = "\\+";
        cost = copied = previous == 0 ? 2 : previous;
        break;
      default: {
        const Atom& atom = atoms[random.below(static_cast<uint32_t>(atoms.size()))];
        piece = atom.text;
        cost = copied = atom.bytes;
        break;
      }
    }
    if (bytes + cost > room) break;
    if (piece.rfind("\\(", 0) == 0) {
      open.push_back(opened++);
      open_bytes.push_back(bytes);
    } else if (piece.rfind("\\)", 0) == 0) {
      closed.push_back(open.back());
      open.pop_back();
      open_bytes.pop_back();
    }
    out += piece;
    bytes += cost;
    previous = copied;
  }
  for (; !open.empty(); open.pop_back()) out += "\\)";
  return out;
}

// Longer patterns over longer texts, where the remembered attempts come
// into play in the middle of a search.
TEST(PatternMemo, AgreesOnLongerRandomPatterns) {
  const std::vector<Atom> atoms{{"a", 2},  {"b", 2},  {"a*", 2},          {"b*", 2},
                                {".", 1},  {".*", 1}, {"[ab]*", 1 + SET_BYTES}, {"$", 2}};
  Random random{12345};
  pattern_bench b;
  int compared = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string pattern = random_pattern(random, atoms, 1 + static_cast<int>(random.below(14)));
    std::string text;
    for (uint32_t n = random.below(40); n > 0; --n) text += "ab"[random.below(2)];
    if (!b.load(pattern)) continue;  // too long, or empty
    ASSERT_TRUE(same_with_memo(b, pattern, text, 20));
    ++compared;
  }
  EXPECT_GT(compared, 2900);
}

// Texts made of long runs of one character, where starts and ends move
// along a run that was scanned before, or come back to an earlier run.
TEST(PatternMemo, AgreesOnLongRuns) {
  const char* const patterns[] = {
      ".*a*b",   ".*a*",     "a*b*a*$",  "\\(a*\\)*b", ".*\\(a*\\)a", "b*a*b*a",
      "[ab]*a*$", ".*[a]*ab", "a*\\(b*\\)a*b", "a\\+b",   ".*b\\(a*\\)$", "\\(a*b\\)*a*$",
  };
  const int lengths[] = {0, 1, 15, 16, 17, 40};
  std::vector<std::string> texts;
  for (int x : lengths) {
    for (int y : lengths) {
      texts.push_back(std::string(x, 'a') + "b" + std::string(y, 'a'));
      texts.push_back(std::string(x, 'b') + "a" + std::string(y, 'b'));
      for (int z : lengths) texts.push_back(std::string(x, 'a') + "b" + std::string(y, 'a') + "bb" + std::string(z, 'a'));
    }
  }
  pattern_bench b;
  for (const char* pattern : patterns) {
    ASSERT_TRUE(b.load(pattern)) << pattern;
    for (const std::string& text : texts) ASSERT_TRUE(same_with_memo(b, pattern, text, 20));
  }
}

// Any pattern within the limits over any text up to the full pattern space:
// the search ends, and what it reports lies inside the text.
TEST(PatternDeep, RandomPatternsStayInsideTheText) {
  const std::vector<Atom> atoms{{"a", 2}, {"b", 2}, {"\\n", 2}, {"a*", 2}, {".", 1},
                                {".*", 1}, {"[^b]*", 1 + SET_BYTES}, {"$", 2}, {"x", 2}, {"b*", 2}};
  Random random{777};
  pattern_bench b;
  const matcher& m = *b.m;
  b.m->step_limit = 200000;
  int searched = 0;
  for (int round = 0; round < 400; ++round) {
    std::string pattern = random_pattern(random, atoms, 1 + static_cast<int>(random.below(80)));
    if (!b.load(pattern)) continue;  // too long, or empty
    int length = static_cast<int>(random.below(2) == 0 ? random.below(50) : SPACE_MAX - random.below(10));
    std::string text;
    for (int i = 0; i < length; ++i) text += "aab\n"[random.below(4)];
    b.set_text(text);
    SCOPED_TRACE("pattern " + pattern);
    for (int n = 0; n < 4 && b.match(n == 0 ? SEARCH_FROM_START : SEARCH_CONTINUE) == 1; ++n) {
      ASSERT_LE(0, m.match_start);
      ASSERT_LE(m.match_start, m.match_end);
      ASSERT_LE(m.match_end, length);
      for (int k = 0; k < GROUP_MAX; ++k) {
        if (m.group_start[k] == REF_NONE && m.group_end[k] == REF_NONE) continue;
        ASSERT_LE(0, m.group_start[k]);
        ASSERT_LE(m.group_start[k], length);
        ASSERT_LE(m.group_end[k], length);
      }
    }
    ++searched;
  }
  EXPECT_GT(searched, 300);
}

}  // namespace
