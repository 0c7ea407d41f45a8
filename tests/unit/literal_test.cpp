// The literal of a pattern: what every match must contain, and the byte to
// search for first. A literal that some match lacks would make a caller pass
// over a line that matches, so every row is also checked against the
// matcher: each text that matches holds the literal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pattern_support.h"

namespace {

using pattern_support::pattern_bench;
using pattern_support::script_bench;

std::string text_of(const pattern_literal& literal) {
  return std::string(reinterpret_cast<const char*>(literal.bytes), static_cast<std::size_t>(literal.length));
}

struct LiteralCase {
  const char* pattern;
  const char* literal;  // "" for none
};

// The string kept is the rarest of those every match holds; the byte
// searched for first is one of the rarest in it.
TEST(PatternLiteral, RequiredLiteralOfEachConstruct) {
  const LiteralCase cases[] = {
      {"abc", "abc"},
      {"the", "the"},
      {"qu[a-z]*ck", "qu"},
      {"ab*c", "c"},            // a repeated element ends a run; the rarer run wins
      {"x\\(ab\\)y", "xaby"},   // group marks take no characters
      {"\\(ab\\)*c", "c"},      // nothing in a repeated group is required
      {"\\(\\(ab\\)*cd\\)*ef", "ef"},
      {"a.b", "b"},
      {"[ab]c", "c"},
      {"^#", "#"},
      {"\\(a\\)\\1bc", "bc"},
      {"ab\\+", "ab"},        // the copy that \+ makes is repeated
      {"Error 42", "Error 42"},
      {".*", ""},
      {"a*", ""},
      {"$", ""},
      // at most PATTERN_LITERAL_MAX, around the rarest byte
      {"abcdefghijklmnopqrstuvwxyz", "bcdefghijklmnopq"},
  };
  static_assert(PATTERN_LITERAL_MAX == 16, "the last row is written for 16");
  for (const LiteralCase& row : cases) {
    pattern_bench b;
    ASSERT_TRUE(b.load(row.pattern)) << row.pattern;
    const pattern_literal literal = required_literal(b.info);
    EXPECT_EQ(text_of(literal), row.literal) << row.pattern;
    for (int i = 0; i < literal.length; ++i) {
      EXPECT_GE(byte_rarity(literal.bytes[literal.rarest]), byte_rarity(literal.bytes[i])) << row.pattern;
    }
  }
}

// Every text over a small alphabet that a pattern matches holds its literal.
// The matcher runs without its shortcuts, which look for the literal
// themselves and so would reject the very texts that show a wrong one.
TEST(PatternLiteral, EveryMatchingTextHoldsTheLiteral) {
  const char* patterns[] = {"ab", "a\\(b\\)c", "\\(ab\\)*c", "a\\(b*\\)c", "ab\\+c", "\\(a\\)\\1b", "ba*b", "^ab", "b$"};
  const std::string alphabet = "abc";
  for (const char* pattern : patterns) {
    pattern_bench b;
    b.m->fast_paths = false;
    ASSERT_TRUE(b.load(pattern)) << pattern;
    const std::string required = text_of(required_literal(b.info));
    int matched = 0;
    for (int length = 0; length <= 6; ++length) {
      std::string text(static_cast<std::size_t>(length), 'a');
      for (int n = 0; n < 729; ++n) {  // 3^6 spellings, fewer distinct for shorter texts
        int v = n;
        for (int i = 0; i < length; ++i, v /= 3) text[static_cast<std::size_t>(i)] = alphabet[static_cast<std::size_t>(v % 3)];
        b.set_text(text);
        if (b.match(SEARCH_FROM_START) == 1) {
          EXPECT_NE(text.find(required), std::string::npos) << pattern << " on " << text;
          ++matched;
        }
      }
    }
    EXPECT_GT(matched, 0) << pattern;
  }
}

}  // namespace

namespace {

pattern_literal literal_of(const std::string& text) {
  pattern_literal literal;
  literal.length = static_cast<int>(text.size());
  std::memcpy(literal.bytes, text.data(), text.size());
  return literal;
}

TEST(PatternLiteral, CommonLiteralOfSeveral) {
  struct Row {
    std::vector<std::string> literals;
    const char* common;
  };
  const Row rows[] = {
      {{"word1", "word2", "word199"}, "word"},
      {{"abc"}, "abc"},
      {{"xabcx", "abc", "zzabc"}, "abc"},
      {{"ab", "ba"}, "a"},  // the first longest in the first literal
      {{"abc", "xyz"}, ""},
      {{"the", "then", "other"}, "the"},
  };
  for (const Row& row : rows) {
    std::vector<pattern_literal> literals;
    for (const std::string& text : row.literals) literals.push_back(literal_of(text));
    const pattern_literal common = common_literal(literals.data(), static_cast<int>(literals.size()));
    EXPECT_EQ(text_of(common), row.common) << row.literals[0];
  }
}

}  // namespace

namespace {

// Every pattern of a script is analysed once, when compiling ends, and
// found by its pool offset: each has its own analysis, and a command that
// reuses the last pattern (an empty one) reads that pattern's.
TEST(PatternLiteral, EachPatternOfAScriptHasItsOwnAnalysis) {
  script_bench b;
  ASSERT_TRUE(b.compile("/xyz/p;/b/d;s//c/;3,/b/p")) << b.c->error.text;
  ASSERT_TRUE(b.finish()) << b.c->error.text;
  const program& script = *b.out;
  const script_command* commands = script.command_table;
  const int xyz = commands[0].address1;
  const int letter_b = commands[1].address1;
  const int second_b = commands[3].address2;
  ASSERT_NE(xyz, letter_b);
  ASSERT_NE(second_b, letter_b);
  EXPECT_EQ(commands[2].argument, letter_b);
  EXPECT_EQ(script.pattern_infos.size(), 3u);
  EXPECT_EQ(&info_of(script, commands[2].argument), &info_of(script, letter_b));
  for (int at : {xyz, letter_b, second_b}) EXPECT_EQ(info_of(script, at).at, at);
  EXPECT_EQ(text_of(required_literal(info_of(script, xyz))), "xyz");
  EXPECT_EQ(text_of(required_literal(info_of(script, letter_b))), "b");
  EXPECT_EQ(text_of(required_literal(info_of(script, second_b))), "b");

  // A search by each analysis finds what its own pattern matches.
  pattern_bench text;
  text.set_text("abc");
  matcher& m = *text.m;
  m.pool = script.text_pool;
  EXPECT_EQ(match_pattern(m, info_of(script, xyz), SEARCH_FROM_START, text.text_end), 0);
  ASSERT_EQ(match_pattern(m, info_of(script, letter_b), SEARCH_FROM_START, text.text_end), 1);
  EXPECT_EQ(m.match_start, 1);
  ASSERT_EQ(match_pattern(m, info_of(script, second_b), SEARCH_FROM_START, text.text_end), 1);
  EXPECT_EQ(m.match_start, 1);
}

}  // namespace
