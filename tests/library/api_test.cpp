// The library's front: compiling a command line, running one program many
// times and from many threads, and the switch that turns the fast paths off.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support.h"

using library_support::outcome;
using library_support::run_line;
using library_support::run_program;

namespace {

struct failing_line {
  std::vector<std::string> arguments;
  std::string diagnostics;
  int status;
};

TEST(Compile, ACommandLineThatEndsWhileCompilingGivesItsMessageAndStatus) {
  const failing_line cases[] = {
      {{"-e", "k"}, "rix: no such command as k\n", 2},
      {{"-n", "1,p"}, "rix: garbled address 1,p\n", 2},
      {{"b foo\nb bar"}, "undefined label foo\n", 2},
      {{"-e", "{p"}, "rix: too many {'s\n", 2},
      // -e or -f without the text after it: status 2 and no message.
      {{"-e"}, "", 2},
      {{"-f"}, "", 2},
      {{"-f", "/nonexistent/script"}, "cannot open command-file /nonexistent/script", 2},
      // An unknown option is told before the script error that follows it.
      {{"-x", "-e", "k"}, "unknown flag x\nrix: no such command as k\n", 2},
      // No arguments: nothing to do, and success.
      {{}, "", 0},
  };
  for (const failing_line& c : cases) {
    const rix::Compiled compiled = rix::compile(c.arguments);
    SCOPED_TRACE(c.diagnostics);
    EXPECT_EQ(compiled.program, nullptr);
    EXPECT_EQ(compiled.diagnostics, c.diagnostics);
    EXPECT_EQ(compiled.status, c.status);
  }
}

// Whether a w file can be created is judged when compiling: one that cannot
// is dropped then, and told then. A file judged creatable that cannot be
// opened when a run begins (its folder went away since) is dropped by that
// run, with the same message, and that run fails.
TEST(Compile, AFileThatCannotBeCreatedDropsItsCommandWhenCompilingOrWhenARunBegins) {
  const rix::Compiled dropped = rix::compile({"-n", "w nodir/x\np"});
  ASSERT_NE(dropped.program, nullptr);
  EXPECT_EQ(dropped.diagnostics, "cannot create nodir/x\n");
  EXPECT_EQ(dropped.status, 2);
  const outcome first = run_program(*dropped.program, "a\n");
  EXPECT_EQ(first.out, "a\n");
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.status, 2);

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("rix-api-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directory(folder);
  const std::string path = (folder / "x").string();
  const rix::Compiled compiled = rix::compile({"-n", "w " + path + "\np"});
  ASSERT_NE(compiled.program, nullptr);
  EXPECT_EQ(compiled.diagnostics, "");
  EXPECT_EQ(compiled.status, 0);
  EXPECT_FALSE(std::filesystem::exists(path)) << "compiling created the file";
  const outcome written = run_program(*compiled.program, "a\n");
  EXPECT_EQ(written.status, 0);
  EXPECT_TRUE(std::filesystem::exists(path));
  std::filesystem::remove_all(folder);
  const outcome gone = run_program(*compiled.program, "a\n");
  EXPECT_EQ(gone.out, "a\n");
  EXPECT_EQ(gone.err, "cannot create " + path + "\n");
  EXPECT_EQ(gone.status, 2);
}

// A script compiled as a script, not a command line, is judged by each run:
// one that keeps its files in memory keeps a path no folder holds.
TEST(Compile, AScriptKeepsAFileThatCannotBeCreatedForARunThatKeepsItInMemory) {
  const rix::Compiled compiled = rix::compile_script("w nodir/x\n");
  ASSERT_NE(compiled.program, nullptr);
  EXPECT_EQ(compiled.diagnostics, "");
  EXPECT_EQ(compiled.status, 0);
  std::string out;
  std::string err;
  rix::Options options;
  options.file_access = rix::FileAccess::none;
  const rix::Result result =
      rix::run(*compiled.program, rix::Input::bytes("a\n"), rix::Output::buffer(&out), rix::Output::buffer(&err), options);
  EXPECT_EQ(result.status, 0) << err;
  ASSERT_EQ(result.files.size(), 1u);
  EXPECT_EQ(result.files[0].first, "nodir/x");
  EXPECT_EQ(result.files[0].second, "a\n");
}

TEST(Compile, AnUnknownOptionLetsTheProgramRunAndFail) {
  const rix::Compiled compiled = rix::compile({"-q", "s/a/b/"});
  ASSERT_NE(compiled.program, nullptr);
  EXPECT_EQ(compiled.diagnostics, "unknown flag q\n");
  EXPECT_EQ(compiled.status, 2);
  const outcome result = run_program(*compiled.program, "abc\n");
  EXPECT_EQ(result.out, "bbc\n");
  EXPECT_EQ(result.status, 2);
}

// Everything a run changes lives in its own record: a second run of the
// same program starts as the first did, whatever the first left behind.
TEST(Run, EachRunOfOneProgramStartsAfresh) {
  struct line {
    std::vector<std::string> arguments;
    std::string input;
    std::string out;
    int status;
  };
  const line cases[] = {
      // A range left open at the end of the input.
      {{"-n", "/b/,/never/p"}, "a\nb\nc\n", "b\nc\n", 0},
      // The hold space, filled by every line.
      {{"-n", "H;${x;p}"}, "1\n2\n", "\n1\n2\n", 0},
      // q ends the run; the next run reads its input whole.
      {{"2q"}, "x\ny\nz\n", "x\ny\n", 0},
      // The flag of t, set before an n reads the next line.
      {{"-n", "s/a/A/;n;t yes\np;d;:yes\ns/^/yes:/p"}, "a\nb\nc\nd\n", "yes:b\nd\n", 0},
      // The line counter.
      {{"-n", "$="}, "1\n2\n3\n", "3\n", 0},
  };
  for (const line& c : cases) {
    const rix::Compiled compiled = rix::compile(c.arguments);
    ASSERT_NE(compiled.program, nullptr) << compiled.diagnostics;
    for (int round = 0; round < 3; ++round) {
      const outcome result = run_program(*compiled.program, c.input);
      EXPECT_EQ(result.out, c.out) << c.arguments.back() << " round " << round;
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.status, c.status);
    }
  }
}

// A failure belongs to the run that met it: a search that gives up fails
// its run, and the next run of the program starts with status 0 again.
TEST(Run, AFailedRunLeavesTheNextOneAlone) {
  const rix::Compiled compiled = rix::compile({R"(s/\(a*\)\(a*\)\(a*\)\(a*\)\1\2\3\4[bc]/X/)"});
  ASSERT_NE(compiled.program, nullptr);
  const outcome gave_up = run_program(*compiled.program, std::string(200, 'a') + "\n");
  EXPECT_EQ(gave_up.err, "rix: pattern search gave up at line 1\n");
  EXPECT_EQ(gave_up.status, 2);
  const outcome found = run_program(*compiled.program, "aab\n");
  EXPECT_EQ(found.out, "X\n");
  EXPECT_EQ(found.err, "");
  EXPECT_EQ(found.status, 0);
}

TEST(Run, StandardOutputAndErrorGoToTheirOwnBuffers) {
  const rix::Compiled compiled = rix::compile({"-n", "p;w /dev/stderr"});
  ASSERT_NE(compiled.program, nullptr);
  const outcome result = run_program(*compiled.program, "one\ntwo\n");
  EXPECT_EQ(result.out, "one\ntwo\n");
  EXPECT_EQ(result.err, "one\ntwo\n");
}

// Each fast path counts what it did, so a test can show it ran; with the
// paths off the counters stay at 0 and the bytes are the same.
TEST(FastPaths, EachCountsWhatItDidAndOffGivesTheSameBytes) {
  std::string prose;
  for (int i = 0; i < 500; ++i) prose += "the quick brown fox " + std::to_string(i) + " jumps over the lazy dog\n";
  prose += "a line with ERROR in it\n";
  struct line {
    std::vector<std::string> arguments;
    int64_t rix::Counters::*counter;
  };
  const line cases[] = {
      {{"-n", "/ERROR/p"}, &rix::Counters::lines_passed},
      {{"/ERROR/d"}, &rix::Counters::lines_passed},
      // The lines that a negated address, a closed range, a block or a
      // branch forward settle without acting on them.
      {{"/ERROR/!d"}, &rix::Counters::lines_passed},
      {{"/ERROR/,/fox 3/!d"}, &rix::Counters::lines_passed},
      {{"$!d"}, &rix::Counters::lines_passed},
      {{"/ERROR/{s/ERROR/E/;p;}"}, &rix::Counters::lines_passed},
      {{"-e", "/ERROR/bx", "-e", "d", "-e", ":x", "-e", "s/in/IN/"}, &rix::Counters::lines_passed},
      // A squeeze of blanks leaves the lines without two in a row as they are.
      {{"s/  */ /g"}, &rix::Counters::lines_passed},
      {{"s/  */_/g"}, &rix::Counters::run_substitutions},
      {{"s/oo*/0/2"}, &rix::Counters::run_substitutions},
      {{"s/[0-9][0-9]*/N/g"}, &rix::Counters::runs_packed},
      // More literals than passing searches for: each line is scanned once.
      {{"-n", "/quick/p;/brown/p;/fox 4/p;/jumps/p;/over/p;/lazy/p;/dog/p;/ERROR/p;/z/p"}, &rix::Counters::lines_selected},
      // Literals that begin with the same two bytes share their entry.
      {{"-n", "/the/p;/fox 1/p;/thequ/p;/fo/p;/the q/p;/ERROR/p;/lazy/p;/dog/p;/jumps/p;/f/p"}, &rix::Counters::lines_selected},
      {{"y/abcdefghijklmnopqrstuvwxyz/ABCDEFGHIJKLMNOPQRSTUVWXYZ/"}, &rix::Counters::translations_by_arithmetic},
      {{"s/the/THE/g"}, &rix::Counters::plain_string_substitutions},
      {{"s/lazy/busy/"}, &rix::Counters::plain_string_substitutions},
      // A global `s` of a plain string replaces the places of whole lines
      // passed together, but in those that a negated address keeps.
      {{"/fox 4/!s/the/THE/g"}, &rix::Counters::lines_replaced_in_bulk},
      {{"s/the/a/g"}, &rix::Counters::lines_replaced_in_bulk},
  };
  for (const line& c : cases) {
    const outcome fast = run_line(c.arguments, prose, true);
    const outcome general = run_line(c.arguments, prose, false);
    SCOPED_TRACE(c.arguments.back());
    // Runs are packed by the 32-byte scans alone: without them the `s`
    // takes the runs one at a time.
    const bool packs = c.counter == &rix::Counters::runs_packed;
    const auto counter = packs && !library_support::wide_scans_here() ? &rix::Counters::run_substitutions : c.counter;
    EXPECT_GT(fast.counters.*counter, 0);
#define RIX_COUNTER_OFF(name, meaning) EXPECT_EQ(general.counters.name, 0) << #name;
    RIX_COUNTERS(RIX_COUNTER_OFF)
#undef RIX_COUNTER_OFF
    EXPECT_EQ(fast, general);
    EXPECT_FALSE(fast.out.empty());
  }
}

// Literals that share a string ("word"): the lines without it are passed
// over, and the select finds each of the others' literals by a pair of
// its own rarest bytes, wherever in the literal it stands: at its start, in
// its middle (near the line's start, where the literal cannot begin before
// it), or at its end (near the line's end).
TEST(FastPaths, ASelectOfLiteralsThatShareAStringPassesTheLinesWithoutIt) {
  std::string text;
  for (int i = 0; i < 400; ++i) {
    text += "the quick brown fox jumps over the lazy dog " + std::to_string(i) + "\n";
    if (i % 7 == 0) text += "word" + std::to_string(i % 130) + " and 12" + std::to_string(i) + "\n";
    if (i % 11 == 0) text += "12 word1" + std::string(i % 3 == 0 ? "" : "2") + "\n";
    if (i % 13 == 0) text += "zz aword7b word99 words 3word\n";
  }
  text += "word123";
  for (const bool print : {false, true}) {
    std::vector<std::string> arguments;
    if (!print) arguments.push_back("-n");
    arguments.push_back("/word1/p;/word12/p;/word123/p;/word2/p;/word49/p;/aword7b/p;/3word/p;/word99/p;/word7/p");
    SCOPED_TRACE(arguments.back());
    const outcome fast = run_line(arguments, text, true);
    const outcome general = run_line(arguments, text, false);
    EXPECT_GT(fast.counters.lines_passed, 0);
    EXPECT_GT(fast.counters.lines_selected, 0);
    EXPECT_EQ(fast, general);
    EXPECT_NE(fast.out.find("12 word12\n12 word12\n"), std::string::npos);
  }
}

}  // namespace
