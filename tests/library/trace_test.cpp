// The trace of a run: every command the cycle executed, in order, with where
// it stands in the script, the input line number and both spaces after it;
// and the files a run without file access reads with `r`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rix/rix.h"

namespace {

// A step as one line: "COMMAND@LINE:COLUMN #NUMBER [PATTERN] [HOLD]", the
// newlines of the spaces shown as "|".
std::string shown(const rix::TraceStep& step) {
  auto flat = [](std::string_view text) {
    std::string out(text);
    for (char& c : out)
      if (c == '\n') c = '|';
    return out;
  };
  return std::to_string(step.command) + "@" + std::to_string(step.line) + ":" + std::to_string(step.column) + " #" +
         std::to_string(step.line_number) + " [" + flat(step.pattern_space) + "] [" + flat(step.hold_space) + "]";
}

void keep_step(void* context, const rix::TraceStep& step) {
  static_cast<std::vector<std::string>*>(context)->push_back(shown(step));
}

struct traced {
  std::vector<std::string> steps;
  std::string out;
  std::string err;
  int status = 0;
};

traced run_traced(const std::vector<std::string>& arguments, const std::string& input) {
  traced result;
  const rix::Compiled compiled = rix::compile(arguments);
  EXPECT_NE(compiled.program, nullptr) << compiled.diagnostics;
  if (compiled.program == nullptr) return result;
  rix::Options options;
  options.trace = keep_step;
  options.trace_context = &result.steps;
  const rix::Result r = rix::run(*compiled.program, rix::Input::bytes(input), rix::Output::buffer(&result.out),
                                 rix::Output::buffer(&result.err), options);
  result.status = r.status;
  return result;
}

struct trace_case {
  const char* what;
  std::vector<std::string> arguments;
  std::string input;
  std::string out;
  std::vector<std::string> steps;
};

// Each case lists every step: one dropped, doubled or out of order fails it.
TEST(Trace, EveryExecutedCommandIsToldInOrderWithBothSpacesAfterIt) {
  const trace_case cases[] = {
      {"N joins the next line, P prints the first, D restarts without reading; "
       "on the last line $!N is not executed and D of one line deletes it",
       {"-e", "$!N;P;D"},
       "1\n2\n3\n",
       "1\n2\n3\n",
       {
           "0@1:1 #2 [1|2] []",
           "1@1:5 #2 [1|2] []",
           "2@1:7 #2 [2] []",
           "0@1:1 #3 [2|3] []",
           "1@1:5 #3 [2|3] []",
           "2@1:7 #3 [3] []",
           "1@1:5 #3 [3] []",
           "2@1:7 #3 [] []",
       }},
      {"t jumps to its label once s has replaced, n prints and reads the next line, b jumps to the end",
       {"-e", "s/a/A/\nt hit\nn\nb\n:hit\ns/$/!/"},
       "a\nb\nc\n",
       "A!\nb\nc\n",
       {
           "0@1:1 #1 [A] []",
           "1@2:1 #1 [A] []",
           "4@6:1 #1 [A!] []",
           "0@1:1 #2 [b] []",
           "1@2:1 #2 [b] []",
           "2@3:1 #3 [c] []",
           "3@4:1 #3 [c] []",
       }},
      {"the hold space after h and G; d leaves the pattern space empty",
       {"-e", "1!G;h;$!d"},
       "a\nb\n",
       "b\na\n",
       {
           "1@1:5 #1 [a] [a]",
           "2@1:7 #1 [] [a]",
           "0@1:1 #2 [b|a] [a]",
           "1@1:5 #2 [b|a] [b|a]",
       }},
      {"a script of p commands alone, which the fast paths scan without a cycle, is traced line by line",
       {"-n", "/a/p"},
       "a\nb\na\n",
       "a\na\n",
       {
           "0@1:1 #1 [a] []",
           "0@1:1 #3 [a] []",
       }},
  };
  for (const trace_case& c : cases) {
    SCOPED_TRACE(c.what);
    const traced result = run_traced(c.arguments, c.input);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.steps, c.steps);
  }
}

// A trace changes nothing the run writes: the same bytes as the run without
// it, on scripts whose untraced runs take the fast paths.
TEST(Trace, ATracedRunWritesWhatTheUntracedRunWrites) {
  const std::vector<std::vector<std::string>> lines = {
      {"s/o/0/g"}, {"-n", "/x/p"}, {"y/abc/xyz/"}, {"$!N;s/\\n/ /"}, {"-n", "$="}, {"3q"},
  };
  std::string input;
  for (int i = 0; i < 200; ++i) input += "line " + std::to_string(i) + (i % 7 == 0 ? " x\n" : " foo\n");
  for (const std::vector<std::string>& arguments : lines) {
    SCOPED_TRACE(arguments.back());
    const rix::Compiled compiled = rix::compile(arguments);
    ASSERT_NE(compiled.program, nullptr);
    std::string plain_out, plain_err;
    const rix::Result plain = rix::run(*compiled.program, rix::Input::bytes(input), rix::Output::buffer(&plain_out),
                                       rix::Output::buffer(&plain_err));
    const traced result = run_traced(arguments, input);
    EXPECT_EQ(result.out, plain_out);
    EXPECT_EQ(result.err, plain_err);
    EXPECT_EQ(result.status, plain.status);
    EXPECT_FALSE(result.steps.empty());
  }
}

// Each step names its source; lines are counted within it.
TEST(Trace, AStepOfAScriptOfManySourcesNamesItsSource) {
  const rix::Compiled compiled = rix::compile_script({{"first", "h\n\n  x"}, {"second", "G"}});
  ASSERT_NE(compiled.program, nullptr) << compiled.diagnostics;
  std::vector<std::string> steps;
  rix::Options options;
  options.trace = [](void* context, const rix::TraceStep& step) {
    static_cast<std::vector<std::string>*>(context)->push_back(std::string(step.source) + ":" +
                                                               std::to_string(step.line) + ":" +
                                                               std::to_string(step.column));
  };
  options.trace_context = &steps;
  std::string out, err;
  rix::run(*compiled.program, rix::Input::bytes("a\n"), rix::Output::buffer(&out), rix::Output::buffer(&err), options);
  EXPECT_EQ(out, "a\na\n");
  const std::vector<std::string> expected = {"first:1:1", "first:3:3", "second:1:1"};
  EXPECT_EQ(steps, expected);
}

// Without file access, `r` reads the files given by name, and only those.
TEST(Sandbox, RReadsTheFilesGivenByName) {
  const rix::Compiled compiled = rix::compile_script("1r notes\n2r /etc/hostname\n$r other");
  ASSERT_NE(compiled.program, nullptr) << compiled.diagnostics;
  rix::Options options;
  options.file_access = rix::FileAccess::none;
  options.files = {{"notes", "a note\n"}, {"other", "no newline"}};
  std::string out, err;
  const rix::Result result = rix::run(*compiled.program, rix::Input::bytes("1\n2\n3\n"), rix::Output::buffer(&out),
                                      rix::Output::buffer(&err), options);
  EXPECT_EQ(out, "1\na note\n2\n3\nno newline");
  EXPECT_EQ(err, "");
  EXPECT_EQ(result.status, 0);
}

}  // namespace
