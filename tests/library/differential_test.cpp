// The fast paths against the general engine, on generated scripts and
// inputs: every script, every input, the same bytes and status either way.
// And one program run from many threads at once, each run giving what it
// gives alone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "generator.h"
#include "support.h"

using library_support::outcome;
using library_support::generator;
using library_support::run_line;
using library_support::run_program;

namespace {

TEST(Differential, FastPathsAndTheGeneralEngineGiveTheSameBytes) {
  generator make(20261225);
  int compared = 0;
  // What the scripts of each kind passed over, so that the comparison is
  // known to reach the passing of lines by negated addresses.
  int64_t passed_by_negation = 0;
  int64_t runs_found = 0;
  int64_t selected = 0;
  int at_the_limit = 0;  // outcomes that said "line too long"
  for (int i = 0; i < 1500; ++i) {
    const std::string script = i % 3 == 2 ? make.passable_script() : make.script();
    std::vector<std::string> arguments;
    if (i % 3 == 0) arguments.push_back("-n");
    if (i % 7 == 0) arguments.push_back("-g");
    arguments.push_back(script);
    const rix::Compiled compiled = rix::compile(arguments);
    // A generated `\1` without a group, say, is a script error: there is
    // nothing to run.
    if (compiled.program == nullptr) continue;
    for (int j = 0; j < 3; ++j) {
      const std::string input = make.input();
      const outcome fast = run_program(*compiled.program, input, true);
      const outcome general = run_program(*compiled.program, input, false);
      ASSERT_EQ(fast, general) << "script:\n" << script << "\ninput:\n" << input << "\nfast err: " << fast.err
                               << "\ngeneral err: " << general.err;
      if (script.find('!') != std::string::npos) passed_by_negation += fast.counters.lines_passed;
      runs_found += fast.counters.run_substitutions;
      selected += fast.counters.lines_selected;
      if (fast.err.find("line too long") != std::string::npos) ++at_the_limit;
      ++compared;
    }
  }
  EXPECT_GT(passed_by_negation, 0);
  EXPECT_GT(runs_found, 0);
  EXPECT_GT(selected, 0);
  EXPECT_GT(at_the_limit, 0);
  // The generator must mostly make scripts that compile, or this compares
  // little.
  EXPECT_GT(compared, 3000);
}

// A select of one pattern, `-n /P/p` or `/P/!d`, passes the lines without
// its literal and decides the lines with it without their cycles: patterns
// of a string alone (whose holders, often one after another, are printed
// as they stand), a repeat and a string (a string, a run and a string, the
// walk of the line where it stands), strings of classes, anchors and
// `$`, over inputs with long lines and NULs, short and of several input
// blocks, the same bytes either way.
TEST(Differential, ASelectOfOnePatternGivesTheSameBytes) {
  generator make(20261226, "");
  const char* const patterns[] = {"a[a-c]*b", "ab[^ ]*x", "[ab] *\\.", "x[a-c]*[xy]", "[Aa]b",     "[a-c]\\.[a-c]",
                                  "^a[b-c]*b", "ab*$",     "c[ab]*ab",   "b.*a",        "[xy][xy]x", "a\\(b\\)*c",
                                  "ab",        "x",        "a c",        "\\.",
                                  // walked where they stand in the input (a literal, a run, a tail)
                                  "ab.*xy",    "xa[^b]*ab", "ca *a",     "ab[a-c]*."};
  int64_t passed = 0;
  for (const char* pattern : patterns) {
    for (const bool negated : {false, true}) {
      const std::string text = std::string("/") + pattern + (negated ? "/!d" : "/p");
      std::vector<std::string> arguments;
      if (!negated) arguments.push_back("-n");
      arguments.push_back(text);
      const rix::Compiled compiled = rix::compile(arguments);
      ASSERT_NE(compiled.program, nullptr) << text;
      for (int j = 0; j <= 40; ++j) {
        std::string input = make.input();
        // The last input is several of the blocks rix reads at a time.
        while (j == 40 && input.size() < 400 * 1000) input += make.input() + "\n";
        const outcome fast = run_program(*compiled.program, input, true);
        const outcome general = run_program(*compiled.program, input, false);
        ASSERT_EQ(fast, general) << "script:\n" << text << "\ninput:\n" << input;
        passed += fast.counters.lines_passed;
      }
    }
  }
  EXPECT_GT(passed, 0);
}

// A line dropped, kept or rewritten by what it shares with the next, as
// the cycle of N, P and D puts the two together: patterns of `.*`, a
// separator and a reference to it, with `$` and without, whose match and
// group a substitution writes out, over inputs of short lines of a's and
// b's (each line the start of many others), the same bytes either way.
TEST(Differential, LinesThatRepeatTheirNeighboursGiveTheSameBytes) {
  const char* const scripts[] = {
      "$!N;/^\\(.*\\)\\n\\1$/!P;D",       "$!N;/^\\(.*\\)\\n\\1/!P;D",
      "$!N;s/^\\(.*\\)\\n\\1/<\\1|&>/;P;D", "$!N;s/^\\(.*\\)a\\n\\1/<\\1|&>/;P;D",
      "$!N;s/^\\(.*\\)\\1/<\\1|&>/;P;D",   "N;N;s/^\\(.*\\)\\n\\1/<\\1|&>/g;s/\\n/,/g",
  };
  std::string input;
  uint32_t seed = 2026;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245u + 12345u;
    for (uint32_t n = (seed >> 16) % 5, bits = seed >> 20; n > 0; --n, bits >>= 1) input += (bits & 1) != 0 ? 'a' : 'b';
    input += '\n';
  }
  for (const char* script : scripts) {
    const rix::Compiled compiled = rix::compile({script});
    ASSERT_NE(compiled.program, nullptr) << script;
    const outcome fast = run_program(*compiled.program, input, true);
    const outcome general = run_program(*compiled.program, input, false);
    ASSERT_EQ(fast, general) << "script:\n" << script;
    EXPECT_NE(fast.out, input) << script;  // some lines dropped or rewritten
  }
}

// A global `s` whose runs each become one byte or none is made thirty-two
// bytes a step, on the lines passed together (the `s` alone, its set
// without the newline) and in the pattern space (printed again where there
// was a run, or from the second run on): sets of one byte, of a few
// ranges, of many, of bytes from 128 up, with the newline, each run
// replaced by a byte, by nothing, or by one of its members; over every line
// of up to six bytes of two members and two others, one run at every place
// of lines across two and three steps, stretches of members and others of
// every length to forty, a line with a NUL, and lines at the limit, the
// same bytes either way.
TEST(Differential, RunsPackedInPlaceGiveTheSameBytes) {
  struct set_case {
    const char* set;
    const char* letters;  // two members, then two others
  };
  const set_case sets[] = {
      {"x", "xxyz"},
      {"[0-9a-f]", "7fg "},
      {"[[:punct:]]", ".~a "},
      {"[acegikmoq]", "kabr"},
      {"[^a-z]", "\xff\x80qz"},
      {"[\x80-\xfe]", "\x80\xfe\xff\x7f"},
  };
  int64_t packed = 0;
  int64_t passed = 0;
  for (const set_case& c : sets) {
    const std::string letters = c.letters;
    const char member = letters[0];
    const char other = letters[2];
    std::string input;
    for (int length = 0, count = 1; length <= 6; ++length, count *= 4) {
      for (int n = 0; n < count; ++n) {
        for (int k = 0, digits = n; k < length; ++k, digits /= 4) input += letters[digits % 4];
        input += '\n';
      }
    }
    for (int length = 1; length <= 70; ++length)
      for (int start = 0; start < length; ++start)
        for (const int run : {1, 2, 32, 33}) {
          std::string line(static_cast<std::size_t>(length), other);
          for (int k = start; k < start + run && k < length; ++k) line[static_cast<std::size_t>(k)] = member;
          input += line + '\n';
        }
    for (int stretch = 1; stretch <= 40; ++stretch)
      for (const int length : {100, 130}) {
        for (int k = 0; k < length; ++k) input += k / stretch % 2 == 0 ? member : other;
        input += '\n';
      }
    // A NUL ends the text of its line, which the cycle reads.
    input += std::string(1, member) + other + '\0' + member + "\n";
    for (const int length : {3999, 4000, 4001}) {
      for (int k = 0; k < length; ++k) input += letters[k % 7 % 4];
      input += '\n' + std::string(static_cast<std::size_t>(length), member) + '\n';
    }
    const std::string set = c.set;
    for (const char* replacement : {"H", "", "7"}) {
      for (const char* flags : {"g", "2g", "gp"}) {
        const std::string script = "s/" + set + set + "*/" + replacement + "/" + flags;
        SCOPED_TRACE(script);
        const outcome fast = run_line({script}, input, true);
        const outcome general = run_line({script}, input, false);
        ASSERT_EQ(fast, general);
        packed += fast.counters.runs_packed;
        passed += fast.counters.lines_passed;
      }
    }
  }
  // Runs are packed only by the 32-byte scans; without them the same
  // scripts take the other ways, and the bytes are compared all the same.
  if (library_support::wide_scans_here()) EXPECT_GT(packed, 0);
  else EXPECT_EQ(packed, 0) << "runs packed without the wide scans";
  EXPECT_GT(passed, 0);
}

// A global `s` of a plain string, alone or after a negated address of a
// plain string, is made over the lines passed together: strings of one
// byte and more, whose places touch, overlap the address's string or stand
// at a line's ends, replaced by the same number of bytes (a newline among
// them), by fewer, and by more (which the cycle does), over lines of all
// lengths up to past the limit, with NULs, and a last line without its
// newline, in several input blocks; the same bytes either way.
TEST(Differential, StringsReplacedOverPassedLinesGiveTheSameBytes) {
  std::string input;
  uint32_t seed = 20270104;
  const auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  const char letters[] = {'a', 'b', 'c', ' '};
  while (input.size() < 400 * 1000) {
    const uint32_t kind = next(100);
    std::size_t length = next(60);
    if (kind < 2) length = 3990 + next(20);  // about the limit of a line
    if (kind == 2) length = 8001;
    for (std::size_t k = 0; k < length; ++k) input += letters[next(4)];
    if (kind == 3) input += '\0';
    input += '\n';
  }
  input += "ab c aba";  // the last line, without a newline
  const char* const strings[] = {"a", "ab", "aba", "b a"};
  const char* const addresses[] = {"", "/c/!", "/bc/!", "/ab/!", "/a c/!"};
  int64_t bulk = 0;
  for (const char* string : strings) {
    const std::string same(std::string(string).size(), 'X');
    for (const std::string& replacement : {same, std::string("&"), std::string("\\n") + same.substr(1), std::string(""),
                                          std::string("Y"), same + "Z"}) {
      for (const char* address : addresses) {
        for (const char* flags : {"g", "2g", "gp"}) {
          const std::string script = std::string(address) + "s/" + string + "/" + replacement + "/" + flags;
          SCOPED_TRACE(script);
          const outcome fast = run_line({script}, input, true);
          const outcome general = run_line({script}, input, false);
          ASSERT_EQ(fast, general);
          bulk += fast.counters.lines_replaced_in_bulk;
        }
      }
    }
  }
  EXPECT_GT(bulk, 0);
}

// One program, many runs at once: each thread's results are the ones the
// same runs give one after another.
TEST(Threads, OneProgramRunsOnManyThreadsAtOnce) {
  const rix::Compiled compiled = rix::compile({"-n", "/b/,/x/{s/\\(a*\\)b/<\\1>/g;H;};${x;y/ac/ca/;p;=;l}"});
  ASSERT_NE(compiled.program, nullptr) << compiled.diagnostics;
  generator make(7);
  constexpr int THREADS = 8;
  constexpr int RUNS = 40;
  std::vector<std::string> inputs;
  std::vector<outcome> expected;
  for (int i = 0; i < THREADS * RUNS; ++i) {
    inputs.push_back(make.input());
    expected.push_back(run_program(*compiled.program, inputs.back(), i % 2 == 0));
  }
  std::vector<std::vector<outcome>> got(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < RUNS; ++r) {
        const int i = t * RUNS + r;
        got[t].push_back(run_program(*compiled.program, inputs[i], i % 2 == 0));
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < THREADS; ++t)
    for (int r = 0; r < RUNS; ++r) EXPECT_EQ(got[t][r], expected[t * RUNS + r]) << "input:\n" << inputs[t * RUNS + r];
}

}  // namespace
