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

// A byte that stands for a class is written as a set: [Ee], [0-9].
std::string text_of(const pattern_literal& literal) {
  std::string text;
  for (int i = 0; i < literal.length; ++i) {
    const char c = static_cast<char>(literal.bytes[i]);
    if (literal.fold[i] != 0) {
      text += std::string("[") + static_cast<char>(c & ~literal.fold[i]) + c + "]";
    } else if (literal.classes && literal.high[i] != literal.bytes[i]) {
      text += std::string("[") + c + "-" + static_cast<char>(literal.high[i]) + "]";
    } else {
      text += c;
    }
  }
  return text;
}

struct LiteralCase {
  const char* pattern;
  const char* literal;  // "" for none
};

// The string kept is the rarest of those every match holds; the byte
// searched for first is one of the rarest in it. (The rows show the string
// that may hold classes; the plain one is the same without them.)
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
      {"[ab]c", "c"},           // a class must reject far more than the plain string
      {"^#", "#"},
      {"\\(a\\)\\1bc", "bc"},
      {"ab\\+", "ab"},        // the copy that \+ makes is repeated
      {"Error 42", "Error 42"},
      {".*", ""},
      {"a*", ""},
      {"$", ""},
      // at most PATTERN_LITERAL_MAX, around the rarest byte
      {"abcdefghijklmnopqrstuvwxyz", "bcdefghijklmnopq"},
      // a letter in both cases stands for one byte of the string
      {"[Ee][Rr][Rr][Oo][Rr]", "[Ee][Rr][Rr][Oo][Rr]"},
      {"x[Ww]arn*", "x[Ww]ar"},
      {"[Qq]u[a-z]*ck", "ck"},       // not rare enough to take over from the plain string
      {"[Qq][Uu][Ii]ck", "[Qq][Uu][Ii]ck"},
      {"\\([Aa]\\)b", "[Aa]b"},
      {"[Ee]x.qqq", "qqq"},   // the plain string is rarer
      {"[bc]", ""},           // a class alone is too common to be worth a search
      {"\\([Aa]\\)*b", "b"},
      {"[0-9]\\.[0-9][0-9]*\\.", "[0-9].[0-9]"},  // a range is a byte of the string too
      {"[a-z]:[0-9]", ":"},  // [a-z] takes too much of the text, [0-9] too little beside ":"
      {"x[a-z]", "x"},
      {"[Aa][Bb][Cc]defghijklmnopqrstu", "[Bb][Cc]defghijklmnopq"},  // around its rarest byte, the j
  };
  static_assert(PATTERN_LITERAL_MAX == 16, "the last row is written for 16");
  for (const LiteralCase& row : cases) {
    pattern_bench b;
    ASSERT_TRUE(b.load(row.pattern)) << row.pattern;
    const pattern_literal literal = required_class_string(b.info);
    EXPECT_FALSE(required_literal(b.info).classes) << row.pattern << ": the plain string is plain bytes";
    EXPECT_EQ(text_of(literal), row.literal) << row.pattern;
    for (int i = 0; i < literal.length && !literal.classes; ++i) {
      EXPECT_GE(byte_rarity(literal.bytes[literal.rarest]), byte_rarity(literal.bytes[i])) << row.pattern;
    }
  }
}

// Every text over a small alphabet that a pattern matches holds its literal.
// The matcher runs without its shortcuts, which look for the literal
// themselves and so would reject the very texts that show a wrong one.
TEST(PatternLiteral, EveryMatchingTextHoldsTheLiteral) {
  const char* patterns[] = {"ab",  "a\\(b\\)c", "\\(ab\\)*c", "a\\(b*\\)c", "ab\\+c", "\\(a\\)\\1b", "ba*b", "^ab",
                            "b$", "[Aa]b",       "a[Bb]c",      "[Aa]*[Bb]a",   "\\([Bb]\\)\\+a",
                            "[A-B]a", "a[a-b]c"};
  const std::string alphabet = "abcAB";
  for (const char* pattern : patterns) {
    pattern_bench b;
    b.m->fast_paths = false;
    ASSERT_TRUE(b.load(pattern)) << pattern;
    const pattern_literal plain = required_literal(b.info);
    const pattern_literal required = required_class_string(b.info);
    int matched = 0;
    for (int length = 0; length <= 6; ++length) {
      std::string text(static_cast<std::size_t>(length), 'a');
      for (int n = 0; n < 15625; ++n) {  // 5^6 spellings, fewer distinct for shorter texts
        int v = n;
        for (int i = 0; i < length; ++i, v /= 5) text[static_cast<std::size_t>(i)] = alphabet[static_cast<std::size_t>(v % 5)];
        b.set_text(text);
        if (b.match(SEARCH_FROM_START) == 1) {
          EXPECT_LT(find_string(b.text.data(), b.text_end, required), b.text_end) << pattern << " on " << text;
          EXPECT_LT(find_string(b.text.data(), b.text_end, plain), b.text_end) << pattern << " on " << text;
          ++matched;
        }
      }
    }
    EXPECT_GT(matched, 0) << pattern;
  }
}

// A pattern that is its string of classes alone is matched where the
// string first stands, so a select prints the lines that hold it without
// a search: every text of a small alphabet shows the two agree, and
// anything besides such bytes (a repeat, `^`, `$`, a group, a set of two
// ranges) makes the pattern more than the string.
TEST(PatternLiteral, APatternThatIsItsStringOfClassesMatchesWhereTheStringStands) {
  const std::pair<const char*, bool> rows[] = {
      {"[0-9]:[0-9][0-9]", true}, {"[Ee]r[0-9]", true},     {"[0-9]:[0-9]*", false},
      {"[0-9]:[0-9]$", false},    {"^[0-9]:[0-9]", false},  {"\\([0-9]\\):[0-9]", false},
      {"[0-9]:[0-9a-z]", false},  {"[0-9]:.[0-9]", false},
  };
  const std::string alphabet = "0:9eEr";
  for (const auto& [pattern, whole] : rows) {
    pattern_bench b;
    b.m->fast_paths = false;
    ASSERT_TRUE(b.load(pattern)) << pattern;
    EXPECT_EQ(b.info.whole_class_string, whole) << pattern;
    if (!whole) continue;
    const pattern_literal string = required_class_string(b.info);
    for (int length = 0; length <= 6; ++length) {
      std::string text(static_cast<std::size_t>(length), '0');
      int spellings = 1;
      for (int i = 0; i < length; ++i) spellings *= 6;
      for (int n = 0; n < spellings; ++n) {
        int v = n;
        for (int i = 0; i < length; ++i, v /= 6) text[static_cast<std::size_t>(i)] = alphabet[static_cast<std::size_t>(v % 6)];
        b.set_text(text);
        const int found = find_string(b.text.data(), b.text_end, string);
        ASSERT_EQ(b.match(SEARCH_FROM_START) == 1 ? b.m->match_start : b.text_end, found) << pattern << " on " << text;
      }
    }
  }
}

}  // namespace

namespace {

// "[Xx]" stands for a letter in both cases, as text_of writes it.
pattern_literal literal_of(const std::string& text) {
  pattern_literal literal;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[') {
      literal.bytes[literal.length] = literal.high[literal.length] = static_cast<unsigned char>(text[i + 2]);
      literal.fold[literal.length] = 0x20;
      literal.classes = true;
      i += 3;
    } else {
      literal.bytes[literal.length] = literal.high[literal.length] = static_cast<unsigned char>(text[i]);
    }
    ++literal.length;
  }
  return literal;
}

// Where a string whose bytes may stand for two stands: the first place,
// each byte in either case, found across the sixteen-byte steps of the
// scan and up to the text's very end, and nowhere in what lies behind it.
TEST(PatternLiteral, FoldedStringsAreFoundInEitherCase) {
  pattern_bench b;
  ASSERT_TRUE(b.load("[Ee][Rr]r"));
  const pattern_literal string = required_class_string(b.info);
  ASSERT_TRUE(string.classes);
  struct Row {
    std::string text;
    int at;  // -1: nowhere
  };
  const Row rows[] = {
      {"err", 0},
      {"xERr", 1},
      {"eRR", -1},  // the last byte is plain
      {"eR r", -1},
      {std::string(14, '.') + "Err", 14},
      {std::string(15, '.') + "eRr", 15},
      {std::string(40, 'e') + "rr", 39},
      {std::string(100, '.') + "eRr", 100},  // past the steps of 64
      {std::string(61, 'e') + "rr" + std::string(70, '.'), 60},
      {std::string(200, 'e') + "Rx", -1},
      // across the steps of 32 and of 128 places of the wider scan
      {std::string(31, '.') + "eRr", 31},
      {std::string(32, '.') + "Err", 32},
      {std::string(127, '.') + "eRr", 127},
      {std::string(128, '.') + "ERr", 128},
      {std::string(129, '.') + "eRr" + std::string(300, '.'), 129},
      {std::string(255, '.') + "eRr", 255},
      {std::string(300, 'E') + "rR", -1},
      {"er", -1},
      {"", -1},
  };
  for (const Row& row : rows) {
    b.set_text(row.text + "err");  // what lies behind the text is not searched
    b.text[row.text.size()] = 0;
    const int length = static_cast<int>(row.text.size());
    const int found = find_string(b.text.data(), length, string);
    EXPECT_EQ(found, row.at < 0 ? length : row.at) << row.text;
  }
}

// The same for a string with a range: each byte of it anywhere in the range.
TEST(PatternLiteral, StringsWithRangesAreFound) {
  pattern_bench b;
  ASSERT_TRUE(b.load("[0-9]\\.[0-9][0-9]*\\."));
  const pattern_literal string = required_class_string(b.info);
  ASSERT_EQ(text_of(string), "[0-9].[0-9]");
  const std::pair<std::string, int> rows[] = {
      {"1.2", 0}, {"x9.0", 1}, {"a.1", -1}, {"1.a2.3", 3}, {"9/0:9", -1}, {std::string(70, '.') + "5.5", 70},
  };
  for (const auto& [text, at] : rows) {
    b.set_text(text);
    const int length = static_cast<int>(text.size());
    EXPECT_EQ(find_string(b.text.data(), length, string), at < 0 ? length : at) << text;
  }
}

// The one search of a literal changes method where its rarest byte is
// common: after a run of places of that byte that were not the string, a
// plain string is looked for by two of its bytes, and a string with
// classes by the classes of its tested bytes. Texts dense with the rarest
// byte, the string before, at and after the change and across the steps of
// each scan, against a compare at every place; with the count of misses
// carried in from an earlier search as well.
TEST(PatternLiteral, TheSearchOfADenseLiteralFindsWhatACompareFinds) {
  pattern_bench b;
  for (const char* pattern : {"xq", "qxq", "q", "[qQ]x[0-9]", "q[xy]"}) {
    ASSERT_TRUE(b.load(pattern));
    const pattern_literal string = required_class_string(b.info);
    ASSERT_GT(string.length, 0) << pattern;
    for (int dense : {1, 3, 200}) {
      for (int at : {-1, 0, 5, 17, 40, 63, 64, 65, 130, 500}) {
        std::string text;
        for (int i = 0; i < 600; ++i) text += i % dense == 0 ? 'q' : '.';
        if (at >= 0) {
          // The string written in, with its every class byte at its low end.
          for (int i = 0; i < string.length; ++i) text[static_cast<std::size_t>(at + i)] = static_cast<char>(string.bytes[i]);
        }
        b.set_text(text);
        const int length = static_cast<int>(text.size());
        int expected = length;
        for (int p = 0; p + string.length <= length && expected == length; ++p)
          if (string_at(b.text.data() + p, string)) expected = p;
        for (int carried : {0, PASS_FALSE_HITS}) {
          int misses = carried;
          EXPECT_EQ(find_string(b.text.data(), length, string, misses), expected)
              << pattern << ", a q every " << dense << ", at " << at << ", misses " << carried;
        }
      }
    }
  }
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
      {{"[Ee]rror", "[Ee]rr"}, "[Ee]rr"},  // a byte that stands for two is not the plain one
      {{"[Ee]rror", "error"}, "rror"},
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
