// The script compiler from inside: the command character table, the line
// reader, address forms, texts and the records a script compiles to.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "pattern_support.h"

namespace {

using pattern_support::script_bench;

// Reads every line of one argument through the reader.
std::vector<std::string> lines_of(const char* argument) {
  script_bench b;
  b.give(argument);
  std::vector<std::string> lines;
  while (read_script_line(*b.c, b.c->line) == 1) lines.emplace_back(reinterpret_cast<char*>(b.c->line));
  // The loop stops at any result but 1, so a reader error would look like the end of the input;
  // this check tells the two apart.
  EXPECT_FALSE(b.c->error.failed) << b.c->error.text;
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
    // A character without a row must have a zero entry, so the walk also catches entries the table
    // should not hold.
    uint8_t expected = 0;
    for (const Row& row : rows)
      if (row.letter == c) expected = row.entry;
    EXPECT_EQ(command_codes[c - COMMAND_CODES_FIRST], expected) << "character " << char(c);
    nonzero += expected != 0;
  }
  // A row whose letter lay outside COMMAND_CODES_FIRST to COMMAND_CODES_LAST would never be
  // compared above; the count of all 29 rows shows that each was met.
  EXPECT_EQ(nonzero, 29);
}

TEST(ScriptReader, SplitsArgumentsIntoLines) {
  struct Case { const char* argument; std::vector<std::string> lines; };
  // A newline ends a line unless a backslash escapes it, and then both bytes stay in the line. Two
  // backslashes escape each other, so the newline after them splits again. A newline at the very
  // end leaves an empty last line, and an empty argument still gives one line.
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

// The second argument is the pool offset to write at and the result is the offset behind the form,
// so each call starts where the last one ended: 0 to 2 for `$`, 2 to 5 for a number. The cursor is
// left on the first character after the address.
TEST(Addresses, CompileToTheirForms) {
  script_bench b;
  compile_state& c = *b.c;
  const program& out = *b.out;
  b.set_line("$x");
  EXPECT_EQ(compile_address(c, 0), 2);
  EXPECT_EQ(out.text_pool[0], RE_LAST);
  EXPECT_EQ(out.text_pool[1], RE_END);
  EXPECT_TRUE(out.uses_last_line);
  EXPECT_EQ(*c.compile_cursor, 'x');

  // 4294967299 is 2^32 + 3, hence the 3 in line_number_table; the pool holds only three bytes for
  // this address.
  b.set_line("4294967299p");
  EXPECT_EQ(compile_address(c, 2), 5);
  EXPECT_EQ(out.text_pool[2], RE_LINE);
  EXPECT_EQ(out.text_pool[3], 0);
  EXPECT_EQ(out.text_pool[4], RE_END);
  EXPECT_EQ(out.line_number_table[0], 3);  // kept modulo 2^32
  EXPECT_EQ(out.line_number_count, 1);
  EXPECT_EQ(*c.compile_cursor, 'p');

  // A leading blank is not skipped here: the result is REF_NONE, with the cursor unmoved and no
  // error set, though a number follows.
  b.set_line(" 5p");
  EXPECT_EQ(compile_address(c, 5), REF_NONE);
  EXPECT_EQ(c.compile_cursor, c.line);
  EXPECT_FALSE(c.error.failed) << c.error.text;
}

TEST(Texts, ReadTextDropsBackslashesAndBlanksAfterEscapedNewlines) {
  script_bench b;
  // Blanks go at the start and after the escaped newline, but the one at the end stays. A bare `;`
  // or `}` is part of the text and ends nothing. The text is 14 bytes, so the returned offset is
  // 15, behind its terminator.
  b.set_line("  one\\\n   two\\;\\\\ x;} ");
  int end = read_text(*b.c, 0);
  EXPECT_STREQ(pool_text(*b.out, 0), "one\ntwo;\\ x;} ");
  EXPECT_EQ(end, static_cast<int>(std::strlen("one\ntwo;\\ x;} ")) + 1);
  EXPECT_EQ(*b.c->compile_cursor, 0);
}

TEST(Records, ABlockCompilesToThreeRecordsAndJumpsPastItsEnd) {
  script_bench b;
  ASSERT_TRUE(b.compile("2{p;d}")) << b.c->error.text;
  EXPECT_EQ(b.c->next_command, 3);
  const script_command* commands = b.out->command_table;
  EXPECT_EQ(commands[0].code, CODE_BRANCH);
  EXPECT_EQ(commands[0].flags & FLAG_NEGATED, FLAG_NEGATED);  // inverted for the jump
  EXPECT_EQ(commands[0].argument, 3);
  EXPECT_EQ(commands[1].code, CODE_PRINT);
  EXPECT_EQ(commands[2].code, CODE_DELETE);
  EXPECT_EQ(commands[3].code, CODE_END);
}

// Compiling ends with finish_compiling, which puts the end label at the end
// mark and links every branch.
TEST(Records, LabelsLinkForwardAndBackwardBranches) {
  script_bench b;
  // Labels take no slot, so the records are b end, p, b top, b end, b in slots 0 to 4; `:top`
  // names slot 1 and `:end` slot 4.
  ASSERT_TRUE(b.compile("b end\n:top\np\nb top\nb end\n:end\nb")) << b.c->error.text;
  ASSERT_TRUE(b.finish()) << b.c->error.text;
  const program& out = *b.out;
  EXPECT_EQ(out.command_count, 5);
  // The first label entry is the end label, not one of the script's own; its target is the slot
  // behind the last command.
  EXPECT_EQ(out.label_table[0].target, 5);
  EXPECT_EQ(out.command_table[0].argument, 4);  // b end: the slot after the label, the last b
  EXPECT_EQ(out.command_table[2].argument, 1);  // b top: the p
  EXPECT_EQ(out.command_table[3].argument, 4);
  EXPECT_EQ(out.command_table[4].code, CODE_BRANCH);
  EXPECT_EQ(out.command_table[4].argument, 5);  // b alone: the end mark
}

TEST(Records, ANegationBeforeALabelStaysInTheSlot) {
  script_bench b;
  // The `!` is stored in slot 0 before the label is read. The label neither uses up the slot nor
  // clears it, so the p that lands there is negated.
  ASSERT_TRUE(b.compile("!:a\np")) << b.c->error.text;
  EXPECT_EQ(b.c->next_command, 1);
  EXPECT_EQ(b.out->command_table[0].code, CODE_PRINT);
  EXPECT_EQ(b.out->command_table[0].flags, FLAG_NEGATED);
}

TEST(Records, SubstitutionFlags) {
  struct Case { const char* script; uint16_t flags; int occurrence; };
  // A second g undoes the first, and of p and P the last one written wins. A number and g are kept
  // side by side, and a number too large is held at OCCURRENCE_MAX.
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
    SCOPED_TRACE(c.script);
    script_bench b;
    ASSERT_TRUE(b.compile(c.script)) << b.c->error.text;
    ASSERT_EQ(b.c->next_command, 1);
    EXPECT_EQ(b.out->command_table[0].flags, c.flags);
    EXPECT_EQ(b.out->command_table[0].occurrence, c.occurrence);
  }
}

TEST(Records, ReplacementTemplatesKeepEveryByte) {
  // Both `&` and `\0` become the byte 0x80 and the digit 0. A 0x80 in the script's own text is
  // doubled, so it cannot be taken for such a reference. The expected string is written in pieces
  // because a hex escape would swallow the digit after it.
  struct Case { const char* script; std::string template_bytes; };
  const Case cases[] = {
      {"s/a/x&\\0\\&\\\\\\/\\t\\n\\q/", std::string("x\x80" "0\x80" "0&\\/\t\nq", 11)},
      {"s/a//", ""},
      {"s/a/\xc3\xa9\x80/", "\xc3\xa9\x80\x80"},
      {"s&a&x\\&&", "x&"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    script_bench b;
    ASSERT_TRUE(b.compile(c.script)) << b.c->error.text;
    ASSERT_EQ(b.c->next_command, 1);
    EXPECT_EQ(std::string(pool_text(*b.out, b.out->command_table[0].replacement)), c.template_bytes);
  }
}

TEST(Records, TranslationTableCoversEveryByte) {
  script_bench b;
  // The literal is split because b is a hex digit and would join the escape before it. The a maps
  // to 0xe9 and 0xe9 to b, which shows that a byte is translated once and not carried on to b.
  ASSERT_TRUE(b.compile("y/a\xe9\\n/\xe9" "b /")) << b.c->error.text;
  ASSERT_EQ(b.c->next_command, 1);
  const unsigned char* table = b.out->text_pool + b.out->command_table[0].argument;
  for (int i = 0; i < TRANSLATION_TABLE_SIZE; ++i) {
    int expected = i == 'a' ? 0xe9 : i == 0xe9 ? 'b' : i == '\n' ? ' ' : i;
    EXPECT_EQ(table[i], expected) << "byte " << i;
  }
}

// Every command knows where it stands, so that a run can say which
// command of which source it executes: blocks, labels (which leave no
// record) and escaped newlines included.
TEST(Records, EachCommandKeepsItsSourceLineAndColumn) {
  const rix::Compiled compiled =
      rix::compile_script({{"one", "p\n  :top\n  /x/{ s/a/b/;x\n}"}, {"two", "a\\\ntext\n$!N;b top"}}, {});
  ASSERT_NE(compiled.program, nullptr) << compiled.diagnostics;
  const program& script = *compiled.program->compiled;
  struct place {
    uint8_t code;
    int source;
    int line;
    int column;
  };
  const place expected[] = {
      {CODE_PRINT, 0, 1, 1},  {CODE_BRANCH, 0, 3, 3}, {CODE_SUBSTITUTE, 0, 3, 8}, {CODE_EXCHANGE, 0, 3, 15},
      {CODE_APPEND, 1, 1, 1}, {CODE_NEXT_APPEND, 1, 3, 1}, {CODE_BRANCH, 1, 3, 5},
  };
  ASSERT_EQ(script.command_count, 7);
  for (int i = 0; i < script.command_count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(script.command_table[i].code, expected[i].code);
    EXPECT_EQ(script.positions[i].source, expected[i].source);
    EXPECT_EQ(script.positions[i].line, expected[i].line);
    EXPECT_EQ(script.positions[i].column, expected[i].column);
  }
  // The source kept with each position is an index into these names, in the order the scripts were
  // given.
  const std::vector<std::string> names = {"one", "two"};
  EXPECT_EQ(script.source_names, names);
}

}  // namespace
