// The fast paths against the general engine, on generated scripts and
// inputs: every script, every input, the same bytes and status either way.
// And one program run from many threads at once, each run giving what it
// gives alone.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

using library_support::outcome;
using library_support::run_program;

namespace {

// Scripts and texts over a small alphabet, so that patterns match often,
// and with the shapes the fast paths look for: literals, sets, anchors,
// line numbers, `$`, ranges, negation, blocks and `y`, runs of one
// character or set, many `/word/p`, and lines past 4,000 characters.
// Branches only jump forward, so no script loops, and D never follows or
// precedes a G (the two loop).
class generator {
 public:
  explicit generator(unsigned seed) : random_(seed) {}

  std::string script() {
    std::string text;
    const int commands = 1 + pick(4);
    for (int i = 0; i < commands; ++i) {
      if (!text.empty()) text += '\n';
      text += command(i == commands - 1);
    }
    if (labelled_) text += "\n:end";
    labelled_ = appended_ = deleted_ = false;
    return text;
  }

  // A script of the commands that lines without their literals can go
  // through untouched, so that lines are passed or dropped in bulk: pattern
  // addresses plain or negated, ranges, blocks, branches forward, d, and
  // unaddressed s; or many commands `/word/p`.
  std::string passable_script() {
    if (pick(4) == 0) {
      std::string text;
      const int commands = 1 + pick(199);
      for (int i = 0; i < commands; ++i) {
        if (i > 0) text += '\n';
        text += slashed(word());
        text += 'p';
      }
      return text;
    }
    std::string text;
    const int commands = 1 + pick(4);
    for (int i = 0; i < commands; ++i) {
      if (!text.empty()) text += '\n';
      std::string where = slashed(word());
      if (pick(4) == 0) {
        where += ',';
        where += slashed(word());
      }
      if (pick(2) == 0) where += "!";
      switch (pick(8)) {
        case 6: text += where + squeeze(); break;
        case 0: text += where + "d"; break;
        case 1: text += where + "{\n" + slashed(word()) + "!d\ns/a/Z/g\n}"; break;
        case 2: text += where + "b end"; labelled_ = true; break;
        case 3: text += where + "b"; break;
        case 4: text += "s/" + word() + "/<&>/"; break;
        case 5: text += where + "s/" + pattern() + "/Z/"; break;
        default: text += where + "p"; break;
      }
    }
    if (labelled_) text += "\n:end\ns/b/B/";
    labelled_ = false;
    return text;
  }

  std::string input() {
    std::string text;
    const int lines = pick(40);
    for (int i = 0; i < lines; ++i) {
      const int length = pick(10) == 0 ? 300 + pick(4000) : pick(12);
      for (int j = 0; j < length; ++j) text += "abcab xy\t."[pick(10)];
      if (i + 1 < lines || pick(3) != 0) text += '\n';
    }
    return text;
  }

 private:
  int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  // A literal for passing lines: rare in the inputs, so that stretches of
  // lines lack it, or common.
  // A run of one character or of a set's members, global or not, squeezed
  // to its least length or replaced.
  std::string squeeze() {
    static const char* const runs[] = {"  *", "aa*", "xxx*", "[ab][ab]*", "b\\+", "\t\t*"};
    static const char* const replacements[] = {" ", "a", "xx", "_", "<&>", ""};
    static const char* const flags[] = {"g", "g", "", "2", "gp", "3g"};
    return std::string("s/") + runs[pick(6)] + "/" + replacements[pick(6)] + "/" + flags[pick(6)];
  }

  // "/text/", a piece at a time (see address()).
  static std::string slashed(const std::string& text) {
    std::string result(1, '/');
    result += text;
    result += '/';
    return result;
  }

  std::string word() {
    static const char* const words[] = {"ab", "ca", "x", "xy", "b.", "a\\.", "cab", "y"};
    return words[pick(sizeof words / sizeof *words)];
  }

  std::string pattern() {
    static const char* const pieces[] = {"a", "b", "ab", "ca", "x", "[ab]", "[^a ]", ".", "a*", "b*", "[xy]*",
                                         " ", "\\.", "\\(a\\)", "\\(b*\\)"};
    std::string text = pick(6) == 0 ? "^" : "";
    const int count = 1 + pick(3);
    for (int i = 0; i < count; ++i) text += pieces[pick(sizeof pieces / sizeof *pieces)];
    if (pick(6) == 0) text += "$";
    return text;
  }

  std::string address() {
    switch (pick(6)) {
      case 0: return std::to_string(1 + pick(30));
      case 1: return "$";
      case 2: {
        // Built a piece at a time: g++ 12 warns wrongly of an overlap in
        // "/" + text + "/".
        std::string text(1, '/');
        text += pattern();
        text += '/';
        return text;
      }
      default: return "";
    }
  }

  std::string addresses() {
    std::string first = address();
    if (!first.empty() && pick(4) == 0) {
      std::string second = address();
      if (!second.empty()) first += "," + second;
    }
    if (!first.empty() && pick(4) == 0) first += "!";
    return first;
  }

  std::string command(bool last) {
    const std::string where = addresses();
    switch (pick(18)) {
      case 15: return where + squeeze();
      // A plain string for one of its length: overwritten in place, also
      // over a full pattern space.
      case 16: return where + (pick(2) == 0 ? "s/ab/ba/g" : "s/a/x/g");
      case 0: return where + "d";
      case 1: return where + "p";
      case 2: return where + "s/" + pattern() + "/<&>/g";
      case 3: return where + "s/" + pattern() + "/Z/";
      case 4: return where + "s/" + pattern() + "/[\\1]/2";
      case 5: return where + "y/abx/bay/";
      case 6: return where + "=";
      case 7: return where + "l";
      case 8: return where + "{\np\n}";
      case 9: return where + "N";
      case 10:
        if (deleted_) return where + "h";
        appended_ = true;
        return where + "h;G";
      case 11:
        // D restarts the cycle without reading: after a G it would loop.
        if (appended_) return where + "x";
        deleted_ = true;
        return where + "D";
      case 12:
        if (last) return where + "q";
        labelled_ = true;
        return where + "b end";
      case 13:
        labelled_ = true;
        return where + "t end";
      case 14: return where + "P";
      default: return where + "s/" + pattern() + "//g";
    }
  }

  std::mt19937 random_;
  bool labelled_ = false;
  bool appended_ = false;
  bool deleted_ = false;
};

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
