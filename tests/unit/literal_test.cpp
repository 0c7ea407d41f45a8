// The literal of a pattern: what every match must contain, and the byte to
// search for first. A literal that some match lacks would make a caller pass
// over a line that matches, so every row is also checked against the
// matcher: each text that matches holds the literal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pattern/needs.h"
#include "pattern_support.h"

namespace {

using pattern_support::compile_text;
using pattern_support::set_text;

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
    compiler = compiler_state{};
    reset_pattern_state();  // the pool is filled anew from offset 0
    const int at = compiler.text_pool_next;
    ASSERT_GT(compile_text(row.pattern), at) << row.pattern;
    const pattern_literal literal = required_literal(at);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(literal.bytes), static_cast<std::size_t>(literal.length)),
              row.literal)
        << row.pattern;
    for (int i = 0; i < literal.length; ++i) {
      EXPECT_GE(byte_rarity(literal.bytes[literal.rarest]), byte_rarity(literal.bytes[i])) << row.pattern;
    }
  }
}

// Every text over a small alphabet that a pattern matches holds its literal.
TEST(PatternLiteral, EveryMatchingTextHoldsTheLiteral) {
  const char* patterns[] = {"ab", "a\\(b\\)c", "\\(ab\\)*c", "a\\(b*\\)c", "ab\\+c", "\\(a\\)\\1b", "ba*b", "^ab", "b$"};
  const std::string alphabet = "abc";
  for (const char* pattern : patterns) {
    compiler = compiler_state{};
    reset_pattern_state();  // the pool is filled anew from offset 0
    const int at = compiler.text_pool_next;
    ASSERT_GT(compile_text(pattern), at);
    const pattern_literal literal = required_literal(at);
    const std::string required(reinterpret_cast<const char*>(literal.bytes), static_cast<std::size_t>(literal.length));
    for (int length = 0; length <= 6; ++length) {
      std::string text(static_cast<std::size_t>(length), 'a');
      for (int n = 0; n < 729; ++n) {  // 3^6 spellings, fewer distinct for shorter texts
        int v = n;
        for (int i = 0; i < length; ++i, v /= 3) text[static_cast<std::size_t>(i)] = alphabet[static_cast<std::size_t>(v % 3)];
        set_text(text);
        if (match_pattern(at, SEARCH_FROM_START) == 1) {
          EXPECT_NE(text.find(required), std::string::npos) << pattern << " on " << text;
        }
      }
    }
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
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(common.bytes), static_cast<std::size_t>(common.length)),
              row.common)
        << row.literals[0];
  }
}

}  // namespace

namespace {

// What a pattern needs is kept by pool offset: a pattern compiled where an
// analysed one stood must be analysed anew, not judged by the old string.
TEST(PatternLiteral, APatternCompiledInPlaceOfAnotherIsAnalysedAnew) {
  compiler = compiler_state{};
  reset_pattern_state();
  const int at = compiler.text_pool_next;
  ASSERT_GT(pattern_support::compile_text("xyz"), at);
  pattern_support::set_text("abc");
  EXPECT_EQ(match_pattern(at, SEARCH_FROM_START), 0);
  ASSERT_GT(pattern_support::compile_text("b"), at);
  EXPECT_EQ(match_pattern(at, SEARCH_FROM_START), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(required_literal(at).bytes), 1), "b");
}

}  // namespace
