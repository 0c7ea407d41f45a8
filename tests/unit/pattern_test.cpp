// The pattern compiler: the byte code each construct produces, bracket
// expressions and named classes, the size and group limits, the failure
// value and the messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pattern_support.h"

namespace {

using pattern_support::pattern_bench;

constexpr int A = 'a';
constexpr int B = 'b';

// The bytes from `from` up to `to` in the pool.
std::vector<int> pool_bytes(const pattern_bench& b, int from, int to) {
  std::vector<int> bytes;
  for (int i = from; i < to; ++i) bytes.push_back(b.pool[static_cast<std::size_t>(i)]);
  return bytes;
}

struct ByteCodeCase {
  const char* pattern;  // closed by the delimiter
  unsigned char delimiter;
  std::vector<int> code;
};

TEST(PatternCompile, ByteCodeOfEachConstruct) {
  const ByteCodeCase cases[] = {
      // anchors: '^' only first, '$' only last
      {"^", '/', {1, RE_END}},
      {"a", '/', {0, RE_CHAR, A, RE_END}},
      {"^a$", '/', {1, RE_CHAR, A, RE_EOL, RE_END}},
      {"$", '/', {0, RE_EOL, RE_END}},
      {"a^b", '/', {0, RE_CHAR, A, RE_CHAR, '^', RE_CHAR, B, RE_END}},
      {"a$b", '/', {0, RE_CHAR, A, RE_CHAR, '$', RE_CHAR, B, RE_END}},
      {"^^", '/', {1, RE_CHAR, '^', RE_END}},
      {"$$", '/', {0, RE_CHAR, '$', RE_EOL, RE_END}},
      // the star
      {"ab*", '/', {0, RE_CHAR, A, RE_CHAR | RE_REPEAT, B, RE_END}},
      {"*a", '/', {0, RE_CHAR, '*', RE_CHAR, A, RE_END}},
      {"^*", '/', {1, RE_CHAR, '*', RE_END}},
      {"**", '/', {0, RE_CHAR | RE_REPEAT, '*', RE_END}},
      {"a**", '/', {0, RE_CHAR | RE_REPEAT, A, RE_END}},
      {".*", '/', {0, RE_ANY | RE_REPEAT, RE_END}},
      {"$*", '/', {0, RE_CHAR | RE_REPEAT, '$', RE_END}},
      {"\\(*\\)", '/', {0, RE_OPEN, 0, RE_CHAR, '*', RE_CLOSE, 0, RE_END}},
      // groups: numbered by their opening, a star after the close repeats all
      {"\\(ab\\)*", '/', {0, RE_OPEN | RE_REPEAT, 0, RE_CHAR, A, RE_CHAR, B, RE_CLOSE, 0, RE_END}},
      {"\\(a\\(b\\)\\)*",
       '/',
       {0, RE_OPEN | RE_REPEAT, 0, RE_CHAR, A, RE_OPEN, 1, RE_CHAR, B, RE_CLOSE, 1, RE_CLOSE, 0, RE_END}},
      {"\\(\\(a\\)\\)\\(b\\)",
       '/',
       {0, RE_OPEN, 0, RE_OPEN, 1, RE_CHAR, A, RE_CLOSE, 1, RE_CLOSE, 0, RE_OPEN, 2, RE_CHAR, B, RE_CLOSE, 2,
        RE_END}},
      {"\\(\\)", '/', {0, RE_OPEN, 0, RE_CLOSE, 0, RE_END}},
      // back-references, plain and repeated; digit d refers to group d - 1
      {"\\(a\\)\\1", '/', {0, RE_OPEN, 0, RE_CHAR, A, RE_CLOSE, 0, RE_BACKREF, 0, RE_END}},
      {"\\(a\\)\\(b\\)\\2*", '/',
       {0, RE_OPEN, 0, RE_CHAR, A, RE_CLOSE, 0, RE_OPEN, 1, RE_CHAR, B, RE_CLOSE, 1, RE_BACKREF | RE_REPEAT, 1,
        RE_END}},
      {"\\(\\(a\\)\\2\\)", '/',
       {0, RE_OPEN, 0, RE_OPEN, 1, RE_CHAR, A, RE_CLOSE, 1, RE_BACKREF, 1, RE_CLOSE, 0, RE_END}},
      // "\+" copies the previous element or group, repeated
      {"a\\+", '/', {0, RE_CHAR, A, RE_CHAR | RE_REPEAT, A, RE_END}},
      {"a*\\+", '/', {0, RE_CHAR | RE_REPEAT, A, RE_CHAR | RE_REPEAT, A, RE_END}},
      {".\\+", '/', {0, RE_ANY, RE_ANY | RE_REPEAT, RE_END}},
      {"\\(ab\\)\\+", '/',
       {0, RE_OPEN, 0, RE_CHAR, A, RE_CHAR, B, RE_CLOSE, 0, RE_OPEN | RE_REPEAT, 0, RE_CHAR, A, RE_CHAR, B,
        RE_CLOSE, 0, RE_END}},
      {"\\(a\\)\\1\\+", '/',
       {0, RE_OPEN, 0, RE_CHAR, A, RE_CLOSE, 0, RE_BACKREF, 0, RE_BACKREF | RE_REPEAT, 0, RE_END}},
      {"a\\+\\+", '/', {0, RE_CHAR, A, RE_CHAR | RE_REPEAT, A, RE_CHAR | RE_REPEAT, A, RE_END}},
      {"\\+", '/', {0, RE_CHAR, '+', RE_END}},
      {"^\\+", '/', {1, RE_CHAR, '+', RE_END}},
      {"\\(\\+\\)", '/', {0, RE_OPEN, 0, RE_CHAR, '+', RE_CLOSE, 0, RE_END}},
      {"\\+*", '/', {0, RE_CHAR | RE_REPEAT, '+', RE_END}},
      // escapes
      {"\\n\\t\\r", '/', {0, RE_CHAR, '\n', RE_CHAR, '\t', RE_CHAR, '\r', RE_END}},
      {"\\.\\*\\[\\$\\^\\\\", '/',
       {0, RE_CHAR, '.', RE_CHAR, '*', RE_CHAR, '[', RE_CHAR, '$', RE_CHAR, '^', RE_CHAR, '\\', RE_END}},
      {"\\/\\q\\{\\|", '/', {0, RE_CHAR, '/', RE_CHAR, 'q', RE_CHAR, '{', RE_CHAR, '|', RE_END}},
      {"a\\$", '/', {0, RE_CHAR, A, RE_CHAR, '$', RE_END}},
      {"\\^a", '/', {0, RE_CHAR, '^', RE_CHAR, A, RE_END}},
      // every byte value from 1 up is a character
      {"\xe9\x80*", '/', {0, RE_CHAR, 0xe9, RE_CHAR | RE_REPEAT, 0x80, RE_END}},
      // the delimiter: escaped it is literal, unless it has a meaning of its own
      {"a\\,b", ',', {0, RE_CHAR, A, RE_CHAR, ',', RE_CHAR, B, RE_END}},
      {"\\1", '1', {0, RE_CHAR, '1', RE_END}},
      {"a\\n", 'n', {0, RE_CHAR, A, RE_CHAR, '\n', RE_END}},
      {"\\(a\\)", '(', {0, RE_OPEN, 0, RE_CHAR, A, RE_CLOSE, 0, RE_END}},
      {"a\\+", '+', {0, RE_CHAR, A, RE_CHAR | RE_REPEAT, A, RE_END}},
      {"a", '*', {0, RE_CHAR, A, RE_END}},
      {"a", '.', {0, RE_CHAR, A, RE_END}},
      {"a\\.", '.', {0, RE_CHAR, A, RE_CHAR, '.', RE_END}},
      {"a", '$', {0, RE_CHAR, A, RE_END}},
      // the delimiter means nothing inside a bracket expression
      {"[/]", '/', {0, RE_SET, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, RE_END}},
  };
  for (const ByteCodeCase& row : cases) {
    SCOPED_TRACE(row.pattern);
    pattern_bench b;
    int end = b.compile_text(row.pattern, row.delimiter, 100);
    ASSERT_NE(end, POSITION_FAIL);
    EXPECT_FALSE(b.error.failed);
    EXPECT_EQ(pool_bytes(b, 100, end), row.code);
    EXPECT_EQ(b.pool[99], 0) << "written before the destination";
  }
}

TEST(PatternCompile, CursorAndResult) {
  pattern_bench b;
  EXPECT_EQ(b.compile_line("ab/rest", '/', 40), 40 + 6);
  EXPECT_EQ(b.rest(), "rest");

  // An empty pattern writes nothing, leaves the cursor on the closing
  // delimiter and the group count as it was.
  EXPECT_EQ(b.compile_text("\\(a\\)\\(b\\)", '/', 40), 40 + 14);
  EXPECT_EQ(b.source.group_count, 2);
  b.pool[60] = 0x55;
  EXPECT_EQ(b.compile_line("/x", '/', 60), 60);
  EXPECT_EQ(b.rest(), "/x");
  EXPECT_EQ(b.pool[60], 0x55);
  EXPECT_EQ(b.source.group_count, 2);
  EXPECT_FALSE(b.error.failed);
}

TEST(PatternCompile, GroupCount) {
  const struct {
    const char* pattern;
    int groups;
  } cases[] = {
      {"abc", 0},
      {"\\(a\\)", 1},
      {"\\(a\\(b\\)\\)\\(c\\)", 3},
      {"\\(a\\)\\+", 1},  // the copy opens no new group
      {"\\(\\)\\(\\)\\(\\)\\(\\)\\(\\)\\(\\)\\(\\)\\(\\)\\(\\)", GROUP_MAX},
  };
  pattern_bench b;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.pattern);
    b.source.group_count = 7;  // a non-empty pattern starts counting afresh
    ASSERT_NE(b.compile_text(row.pattern), POSITION_FAIL);
    EXPECT_EQ(b.source.group_count, row.groups);
  }
}

// These fail without a message: the caller reports them in its own words
// ("garbled address", "garbled command"), and a message recorded here would
// stand in their place, since the first one recorded stays.
TEST(PatternCompile, FailureValue) {
  const struct {
    const char* line;  // the whole script line
    unsigned char delimiter;
  } cases[] = {
      {"a\nb/", '/'},                // a newline in the pattern
      {"a\\\nb/", '/'},              // an escaped one
      {"[a]\n/", '/'},
      {"\\)/", '/'},                 // a close with no group open
      {"\\(a\\)\\)/", '/'},
      {"\\(a/", '/'},                // a group open at the end
      {"\\(\\(a\\)/", '/'},
      {"\\1/", '/'},                 // a reference to a group not yet written
      {"\\(a\\)\\2/", '/'},
      {"\\(a\\1\\)/", '/'},          // ... or still open
      {"\\(\\(a\\)\\1\\)/", '/'},
      {"\\(\\)\\(\\)\\(\\)\\(\\)\\(\\)\\(\\)\\(\\)\\(\\)\\(\\)\\(/", '/'},  // a tenth group
      {"a\\1,", ','},                // '1' is not the delimiter here: a reference
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.line);
    pattern_bench b;
    EXPECT_EQ(b.compile_line(row.line, row.delimiter), POSITION_FAIL);
    EXPECT_FALSE(b.error.failed) << b.error.text;
  }
}

TEST(PatternCompile, NineGroupsAndReferencesToClosedOnes) {
  pattern_bench b;
  EXPECT_NE(b.compile_text("\\(a\\)\\(b\\)\\(c\\)\\(d\\)\\(e\\)\\(f\\)\\(g\\)\\(h\\)\\(i\\)\\9\\1"), POSITION_FAIL);
  EXPECT_NE(b.compile_text("\\(a\\)\\1"), POSITION_FAIL);
  EXPECT_NE(b.compile_text("\\(\\(a\\)\\2\\)"), POSITION_FAIL);
}

// The size limit: it is tested before each element, so 127 characters fit
// exactly and the 128th makes the pattern fail; a bracket expression is
// refused when it would reach the limit.
TEST(PatternCompile, SizeLimit) {
  pattern_bench b;
  EXPECT_EQ(b.compile_text(std::string(127, 'x')), PATTERN_MAX);
  EXPECT_EQ(b.pool[PATTERN_MAX - 1], RE_END);

  EXPECT_EQ(b.compile_text(std::string(128, 'x')), POSITION_FAIL);
  EXPECT_FALSE(b.error.failed) << "the caller words this one";

  EXPECT_EQ(b.compile_text(std::string(110, 'x') + "[a]"), 1 + 220 + 1 + SET_BYTES + 1);
}

// "\+" may take the pattern far past the limit in one element before the
// next test fails it; the writes stay within the destination's 509 bytes
// and inside the pool, even from its very end.
TEST(PatternCompile, CopyPastTheLimitStaysInsideThePool) {
  const std::string group = "\\(" + std::string(125, 'a') + "\\)\\+";
  for (int destination : {0, TEXT_POOL_SIZE}) {
    SCOPED_TRACE(destination);
    pattern_bench b;
    const auto at = [&](int offset) -> unsigned char& { return b.pool[static_cast<std::size_t>(destination + offset)]; };
    for (int i = 509; i < 600; ++i) at(i) = 0xA5;
    EXPECT_EQ(b.compile_text(group + "b", '/', destination), POSITION_FAIL);
    EXPECT_EQ(at(507), RE_CLOSE) << "the copy is written in full";
    for (int i = 509; i < 600; ++i) ASSERT_EQ(at(i), 0xA5) << i;
  }
}

struct BracketCase {
  const char* bracket;  // a bracket expression, alone in the pattern
  std::string members;
  std::string others;   // bytes that are not members
};

bool set_holds(const pattern_bench& b, int set, unsigned char c) {
  return (b.pool[static_cast<std::size_t>(set + 1 + (c >> 3))] >> (c & 7) & 1) != 0;
}

void check_brackets(const std::vector<BracketCase>& cases) {
  for (const BracketCase& row : cases) {
    SCOPED_TRACE(row.bracket);
    pattern_bench b;
    int end = b.compile_text(row.bracket);
    ASSERT_EQ(end, 1 + 1 + SET_BYTES + 1) << "one set and the end";
    ASSERT_EQ(b.pool[1], RE_SET);
    for (unsigned char c : row.members) EXPECT_TRUE(set_holds(b, 1, c)) << "member " << int(c);
    for (unsigned char c : row.others) EXPECT_FALSE(set_holds(b, 1, c)) << "not a member " << int(c);
    EXPECT_FALSE(set_holds(b, 1, 0)) << "the terminator";
  }
}

TEST(PatternCompile, BracketExpressions) {
  check_brackets({
      {"[abc]", "abc", "d`"},
      {"[]a]", "]a", "b["},          // a ']' first is a member
      {"[^]a]", "b\n\x01\xff", "]a"},  // the negated form holds newline, never 0
      {"[^a]", "\n\xff", "a"},
      {"[a-c]", "abc", "`d"},
      {"[c-a]", "ca", "b"},          // a reversed range holds its two ends
      {"[a-]", "a-", "b"},
      {"[-a]", "-a", "b,"},
      {"[--/]", "-./", ",0"},
      {"[a\\]]", "a]", "\\"},        // a backslash makes ']' a member
      {"[\\n]", "\n", "n\\"},
      {"[\\t\\r]", "\t\r", "tr\\"},
      {"[\\\\]", "\\", "]"},
      {"[a\\-z]", "a-z", "b"},       // an escaped '-' is no range
      {"[\\^]", "^", "\\"},
      {"[\\n-q]", "\nnopq", "m\\"},  // a range starts at the raw byte before the '-'
      {"[a-\\]]", "a]", "\\b"},      // ... reversed; its end is read again, as an escape
      {"[!-\\]", "!A[\\", "]"},      // the escape takes the range's end itself
      {"[\x80-\xff]", "\x80\xc0\xff", "\x7f"},
      {"[a-z[:digit:]]", "amz09", "A"},
      {"[_[:alpha:]]", "_azAZ", "0["},
      {"[^[:alpha:]]", "0_\n", "aZ"},
      {"[[:alpha:]", "[:alph", "b]"},  // no ":]]" follows: plain members
  });
}

TEST(PatternCompile, NamedClasses) {
  check_brackets({
      {"[[:alnum:]]", "azAZ09", "_ /:@[`{"},
      {"[[:lower:]]", "az", "AZ`{"},
      {"[[:space:]]", " \f\n\r\t\v", "a\x01\x0e"},
      {"[[:alpha:]]", "azAZ", "09@[`{"},
      {"[[:digit:]]", "09", "/:a"},
      {"[[:upper:]]", "AZ", "az@["},
      {"[[:blank:]]", " \t", "\n\v"},
      {"[[:xdigit:]]", "09AFaf", "GgZ"},
      {"[[:cntrl:]]", "\x01\x1f\x7f", " ~\x80"},
      {"[[:print:]]", " ~", "\x1f\x7f\x80"},
      {"[[:graph:]]", "!~", " \x7f"},
      {"[[:punct:]]", "!/:@[`{~", "09AZaz \x7f"},
  });
}

// A class counts only as the last item: after it the expression has ended,
// before it the '[' and what follows are plain members.
TEST(PatternCompile, ClassOnlyAsTheLastItem) {
  pattern_bench b;
  int end = b.compile_text("[[:alpha:]_]");
  ASSERT_NE(end, POSITION_FAIL);
  EXPECT_EQ(pool_bytes(b, 1 + 1 + SET_BYTES, end), (std::vector<int>{RE_CHAR, '_', RE_CHAR, ']', RE_END}));
  for (unsigned char c : std::string("[:alph")) EXPECT_TRUE(set_holds(b, 1, c)) << c;
  EXPECT_FALSE(set_holds(b, 1, 'b'));
}

// A malformed pattern records its message, exactly as the command line
// writes it, with the whole script line for %s.
TEST(PatternCompile, Messages) {
  const struct {
    std::string line;  // the whole script line
    const char* message;
  } cases[] = {
      {"abc", "RE not terminated: %s"},
      {"abc\\", "RE not terminated: %s"},
      {"\\(a", "RE not terminated: %s"},
      {"", "RE not terminated: %s"},
      {"[abc", "garbled command %s"},
      {"[abc\\", "garbled command %s"},
      {"[", "garbled command %s"},
      {"[^", "garbled command %s"},
      {"[]", "garbled command %s"},
      {"[a-", "garbled command %s"},
      {"[[:foo:]]/", "unknown character class: %s"},
      {"[[:alpha:][:digit:]]/", "unknown character class: %s"},
      {"[[:alpha:]_]x:]]/", "unknown character class: %s"},
      {"[[:ALPHA:]]/", "unknown character class: %s"},
      {std::string(111, 'x') + "[a]/", "RE too long: %s"},
      // the copy took the pattern past the limit, then the text ended
      {"\\(" + std::string(125, 'a') + "\\)\\+", "RE not terminated: %s"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.line);
    std::string message = row.message;
    message.replace(message.find("%s"), 2, row.line);
    pattern_bench b;
    EXPECT_EQ(b.compile_line(row.line), POSITION_FAIL);
    EXPECT_TRUE(b.error.failed);
    EXPECT_EQ(b.error.text, "rix: " + message + "\n");
  }
}

// A pattern that would run past the pool's storage is refused with "too
// much text", never written outside it: the pattern's first byte, a set
// and a "\+" copy each test for room.
TEST(PatternCompile, NoRoomLeftInThePool) {
  const struct {
    const char* pattern;
    int room;  // bytes left in the storage at the destination
  } cases[] = {
      {"a", 0},
      {"ab", 3},
      {"[ab]", 2},
      {"\\(ab\\)\\+", 10},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.pattern);
    pattern_bench b;
    const std::string line = std::string(row.pattern) + "/";
    EXPECT_EQ(b.compile_line(line, '/', TEXT_POOL_STORAGE - row.room), POSITION_FAIL);
    EXPECT_EQ(b.error.text, "rix: too much text: " + line + "\n");
  }
}

}  // namespace
