// The script compiler from inside: the command character table, the line
// reader, address forms, texts and the records a script compiles to.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/script.h"
#include "driver/driver.h"
#include "executor/executor.h"

namespace {

// Compiles `script` as one -e source; returns the number of commands.
int compile(const char* script) {
  reset_all_state();
  static std::string text;
  text = script;
  static char* argv[3];
  argv[0] = const_cast<char*>("rix");
  argv[1] = text.data();
  argv[2] = nullptr;
  run.argument_cursor = argv;
  run.arguments_left = 2;
  compiler.script_source = SOURCE_NEW_ARGUMENT;
  compile_script();
  compiler.script_source = SOURCE_FILE;
  return compiler.next_command;
}

// Reads every line of one argument through the reader.
std::vector<std::string> lines_of(const char* argument) {
  reset_all_state();
  std::string text = argument;
  char* argv[] = {const_cast<char*>("rix"), text.data(), nullptr};
  run.argument_cursor = argv;
  run.arguments_left = 2;
  compiler.script_source = SOURCE_NEW_ARGUMENT;
  std::vector<std::string> lines;
  while (read_script_line(pattern_space) == 1) lines.emplace_back(reinterpret_cast<char*>(pattern_space));
  return lines;
}

TEST(CommandCodes, EveryCommandCharacterHasItsEntry) {
  struct Row { char letter; uint8_t entry; };
  const Row rows[] = {
      {':', 0x80}, {'}', 0x80}, {'=', 0x81}, {'a', 0x82}, {'b', 0x83}, {'{', 0x83},
      {'c', 0x84}, {'d', 0x05}, {'D', 0x86}, {'g', 0x07}, {'G', 0x08}, {'h', 0x09},
      {'H', 0x0A}, {'i', 0x8B}, {'l', 0x8C}, {'n', 0x0D}, {'N', 0x0E}, {'p', 0x0F},
      {'P', 0x10}, {'q', 0x91}, {'r', 0x92}, {'s', 0x93}, {'t', 0x94}, {'T', 0x95},
      {'w', 0x96}, {'W', 0x97}, {'x', 0x18}, {'y', 0x99}, {'L', 0xA0},
  };
  int nonzero = 0;
  for (int c = COMMAND_CODES_FIRST; c <= COMMAND_CODES_LAST; ++c) {
    uint8_t expected = 0;
    for (const Row& row : rows)
      if (row.letter == c) expected = row.entry;
    EXPECT_EQ(command_codes[c - COMMAND_CODES_FIRST], expected) << "character " << char(c);
    nonzero += expected != 0;
  }
  EXPECT_EQ(nonzero, 29);
}

TEST(ScriptReader, SplitsArgumentsIntoLines) {
  struct Case { const char* argument; std::vector<std::string> lines; };
  const Case cases[] = {
      {"p\np", {"p", "p"}},
      {"p\n", {"p", ""}},
      {"", {""}},
      {"a\\\nb\nc", {"a\\\nb", "c"}},
      {"p\\", {"p\\"}},
      {"x\\\\\ny", {"x\\\\", "y"}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.argument), c.lines) << c.argument;
}

TEST(Addresses, CompileToTheirForms) {
  reset_all_state();
  std::strcpy(reinterpret_cast<char*>(pattern_space), "$x");
  shared.compile_cursor = pattern_space;
  EXPECT_EQ(compile_address(0), 2);
  EXPECT_EQ(text_pool[0], RE_LAST);
  EXPECT_EQ(text_pool[1], RE_END);
  EXPECT_EQ(compiler.uses_last_line, 1);
  EXPECT_EQ(*shared.compile_cursor, 'x');

  std::strcpy(reinterpret_cast<char*>(pattern_space), "4294967299p");
  shared.compile_cursor = pattern_space;
  EXPECT_EQ(compile_address(2), 5);
  EXPECT_EQ(text_pool[2], RE_LINE);
  EXPECT_EQ(text_pool[3], 0);
  EXPECT_EQ(text_pool[4], RE_END);
  EXPECT_EQ(line_number_table[0], 3);  // kept modulo 2^32
  EXPECT_EQ(compiler.line_number_count, 1);
  EXPECT_EQ(*shared.compile_cursor, 'p');

  std::strcpy(reinterpret_cast<char*>(pattern_space), " 5p");
  shared.compile_cursor = pattern_space;
  EXPECT_EQ(compile_address(5), REF_NONE);
  EXPECT_EQ(shared.compile_cursor, pattern_space);
}

TEST(Texts, ReadTextDropsBackslashesAndBlanksAfterEscapedNewlines) {
  reset_all_state();
  const char line[] = "  one\\\n   two\\;\\\\ x;} ";
  std::memcpy(pattern_space, line, sizeof line);
  shared.compile_cursor = pattern_space;
  int end = read_text(0);
  EXPECT_STREQ(reinterpret_cast<char*>(text_pool), "one\ntwo;\\ x;} ");
  EXPECT_EQ(end, static_cast<int>(std::strlen("one\ntwo;\\ x;} ")) + 1);
  EXPECT_EQ(*shared.compile_cursor, 0);
}

TEST(Records, ABlockCompilesToThreeRecordsAndJumpsPastItsEnd) {
  EXPECT_EQ(compile("2{p;d}"), 3);
  EXPECT_EQ(command_table[0].code, CODE_BRANCH);
  EXPECT_EQ(command_table[0].flags & FLAG_NEGATED, FLAG_NEGATED);  // inverted for the jump
  EXPECT_EQ(command_table[0].argument, 3);
  EXPECT_EQ(command_table[1].code, CODE_PRINT);
  EXPECT_EQ(command_table[2].code, CODE_DELETE);
  EXPECT_EQ(command_table[3].code, CODE_END);
}

TEST(Records, LabelsLinkForwardAndBackwardBranches) {
  EXPECT_EQ(compile("b end\n:top\np\nb top\nb end\n:end\nb"), 5);
  label_table[0].target = compiler.next_command;
  resolve_labels();
  EXPECT_EQ(command_table[0].argument, 4);  // b end: the slot after the label, the last b
  EXPECT_EQ(command_table[2].argument, 1);  // b top: the p
  EXPECT_EQ(command_table[3].argument, 4);
  EXPECT_EQ(command_table[4].code, CODE_BRANCH);
  EXPECT_EQ(command_table[4].argument, 5);  // b alone: the end mark
}

TEST(Records, ANegationBeforeALabelStaysInTheSlot) {
  EXPECT_EQ(compile("!:a\np"), 1);
  EXPECT_EQ(command_table[0].code, CODE_PRINT);
  EXPECT_EQ(command_table[0].flags, FLAG_NEGATED);
}

TEST(Records, SubstitutionFlags) {
  struct Case { const char* script; uint16_t flags; int occurrence; };
  const Case cases[] = {
      {"s/a/b/", 0, 0},
      {"s/a/b/gg", 0, 0},
      {"s/a/b/pP", FLAG_PRINT_FIRST, 0},
      {"s/a/b/Pp", FLAG_PRINT, 0},
      {"s/a/b/2g", FLAG_GLOBAL, 2},
      {"s/a/b/00", 0, 0},
      {"s/a/b/99999999", 0, OCCURRENCE_MAX},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(compile(c.script), 1) << c.script;
    EXPECT_EQ(command_table[0].flags, c.flags) << c.script;
    EXPECT_EQ(command_table[0].occurrence, c.occurrence) << c.script;
  }
}

TEST(Records, ReplacementTemplatesKeepEveryByte) {
  struct Case { const char* script; std::string template_bytes; };
  const Case cases[] = {
      {"s/a/x&\\0\\&\\\\\\/\\t\\n\\q/", std::string("x\x80" "0\x80" "0&\\/\t\nq", 11)},
      {"s/a//", ""},
      {"s/a/\xc3\xa9\x80/", "\xc3\xa9\x80\x80"},
      {"s&a&x\\&&", "x&"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(compile(c.script), 1) << c.script;
    const char* t = reinterpret_cast<const char*>(text_pool + command_table[0].replacement);
    EXPECT_EQ(std::string(t), c.template_bytes) << c.script;
  }
}

TEST(Records, TranslationTableCoversEveryByte) {
  ASSERT_EQ(compile("y/a\xe9\\n/\xe9" "b /"), 1);
  const unsigned char* table = text_pool + command_table[0].argument;
  for (int i = 0; i < TRANSLATION_TABLE_SIZE; ++i) {
    int expected = i == 'a' ? 0xe9 : i == 0xe9 ? 'b' : i == '\n' ? ' ' : i;
    EXPECT_EQ(table[i], expected) << "byte " << i;
  }
}

}  // namespace
