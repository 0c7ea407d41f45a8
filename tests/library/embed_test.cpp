// The library as an embedder takes it: scripts compiled with options and
// their errors placed, runs kept from the host's files, runs ended by their
// limits or by another thread, and the threads a run may start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "rix/rix.h"

namespace {

struct outcome {
  std::string out;
  std::string err;
  rix::Result result;
};

outcome run(const rix::Program& program, const std::string& input, const rix::Options& options = rix::Options()) {
  outcome o;
  o.result = rix::run(program, rix::Input::bytes(input), rix::Output::buffer(&o.out), rix::Output::buffer(&o.err),
                      options);
  return o;
}

std::shared_ptr<const rix::Program> must_compile(std::string_view text, const rix::ScriptOptions& options = {}) {
  const rix::Compiled compiled = rix::compile_script(text, options);
  EXPECT_NE(compiled.program, nullptr) << compiled.diagnostics;
  return compiled.program;
}

// A scratch folder of the test's own, removed with what it holds.
struct scratch_folder {
  std::string path;
  scratch_folder() {
    char name[] = "/tmp/rix-embed-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    path = name;
  }
  ~scratch_folder() {
    const std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0) std::perror("rm");
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
};

bool exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// ---- Scripts and their options ----------------------------------------------

TEST(ScriptApi, OptionsAreSaidApartFromTheScript) {
  rix::ScriptOptions quiet;
  quiet.no_autoprint = true;
  rix::ScriptOptions global;
  global.global = true;
  EXPECT_EQ(run(*must_compile("s/a/b/p", quiet), "a\nc\n").out, "b\n");
  EXPECT_EQ(run(*must_compile("s/a/b/", global), "aaa\n").out, "bbb\n");
  // -g inverts the g flag, as on the command line.
  EXPECT_EQ(run(*must_compile("s/a/b/g", global), "aaa\n").out, "baa\n");
  // A text that looks like an option or a file name is script text.
  const rix::Compiled option = rix::compile_script("-n");
  EXPECT_EQ(option.program, nullptr);
  EXPECT_EQ(option.diagnostics, "rix: no such command as -n\n");
  // No input files: a run edits its standard input, whatever the script.
  EXPECT_EQ(run(*must_compile("$!d"), "1\n2\n").out, "2\n");
}

TEST(ScriptApi, SourcesFollowOneAnotherAsScriptFilesDo) {
  const rix::Compiled compiled =
      rix::compile_script({{"first", "s/a/A/\n/x/b end"}, {"second", "s/b/B/\n:end"}}, rix::ScriptOptions());
  ASSERT_NE(compiled.program, nullptr) << compiled.diagnostics;
  EXPECT_EQ(run(*compiled.program, "ab\nxab\n").out, "AB\nxAb\n");
  // "#n" on the first line of the first source is -n.
  EXPECT_EQ(run(*must_compile("#n\n2p"), "1\n2\n3\n").out, "2\n");
}

struct placed_error {
  std::vector<rix::Source> sources;
  rix::ErrorCode code;
  std::string source;
  int line;
  int column;
  std::string diagnostics;
};

TEST(ScriptApi, AnErrorHasItsCodeSourceLineAndColumn) {
  const placed_error cases[] = {
      {{{"s.rix", "p\nq q"}}, rix::ErrorCode::trailing_garbage, "s.rix", 2, 3,
       "rix: command \"q q\" has trailing garbage\n"},
      {{{"a", "p"}, {"b", "\n\n  k"}}, rix::ErrorCode::no_such_command, "b", 3, 3, "rix: no such command as   k\n"},
      {{{"s", "p\nb foo\np"}}, rix::ErrorCode::undefined_label, "s", 2, 1, "undefined label foo\n"},
      {{{"s", "p\n  /x/{p"}}, rix::ErrorCode::unclosed_block, "s", 2, 3, "rix: too many {'s\n"},
      {{{"s", "p;}"}}, rix::ErrorCode::unopened_block, "s", 1, 4, "rix: too many }'s\n"},
      // An escaped newline keeps the next source line inside the script line.
      {{{"s", "a\\\nfoo\n1,2,3p"}}, rix::ErrorCode::no_such_command, "s", 3, 4, "rix: no such command as 1,2,3p\n"},
      {{{"s", "s/a/b"}}, rix::ErrorCode::garbled_command, "s", 1, 6, "rix: garbled command s/a/b\n"},
      {{{"s", "p\n/abc"}}, rix::ErrorCode::pattern_not_terminated, "s", 2, 5, "rix: RE not terminated: /abc\n"},
      {{{"s", "/[[:nope:]]/p"}}, rix::ErrorCode::unknown_character_class, "s", 1, 4,
       "rix: unknown character class: /[[:nope:]]/p\n"},
      {{{"s", "p\n1,2="}}, rix::ErrorCode::only_one_address_allowed, "s", 2, 5,
       "rix: only one address allowed for 1,2=\n"},
      {{{"s", ":a\n:a"}}, rix::ErrorCode::duplicate_label, "s", 2, 3, "rix: duplicate label :a\n"},
      {{{"s", "//p"}}, rix::ErrorCode::empty_first_pattern, "s", 1, 2, "rix: first RE must be non-null\n"},
  };
  for (const placed_error& c : cases) {
    SCOPED_TRACE(c.diagnostics);
    const rix::Compiled compiled = rix::compile_script(c.sources, rix::ScriptOptions());
    EXPECT_EQ(compiled.program, nullptr);
    EXPECT_EQ(compiled.status, 2);
    EXPECT_EQ(compiled.diagnostics, c.diagnostics);
    EXPECT_EQ(compiled.error, c.code);
    EXPECT_EQ(compiled.error_source, c.source);
    EXPECT_EQ(compiled.error_line, c.line);
    EXPECT_EQ(compiled.error_column, c.column);
    std::string message = c.diagnostics.substr(0, c.diagnostics.size() - 1);
    if (message.rfind("rix: ", 0) == 0) message = message.substr(5);
    EXPECT_EQ(compiled.error_message, message);
  }
}

// Each kind of message has its own code: the kind is told from the
// message, so a message that changed would show here as `internal`.
TEST(ScriptApi, EveryMessageOfTheCompilerHasItsCode) {
  auto lines = [](int count, const std::string& line) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line + std::to_string(i) + "\n";
    return text;
  };
  const std::pair<std::string, rix::ErrorCode> cases[] = {
      {std::string(5000, 'p'), rix::ErrorCode::script_line_too_long},
      {"1,p", rix::ErrorCode::garbled_address},
      {"1:a", rix::ErrorCode::no_addresses_allowed},
      {"/[ab][ab][ab][ab][ab][ab][ab][ab][ab]/p", rix::ErrorCode::pattern_too_long},
      {lines(250, "p;#"), rix::ErrorCode::too_many_commands},
      {lines(60, ":l"), rix::ErrorCode::too_many_labels},
      {lines(130, "1,2p;#"), rix::ErrorCode::too_many_line_numbers},
      {lines(9, "w file"), rix::ErrorCode::too_many_w_files},
      {lines(4, "a" + std::string(3900, 'x')), rix::ErrorCode::too_much_text},
      {std::string(25, '{'), rix::ErrorCode::too_many_nested_blocks},
      {"y/ab/c/", rix::ErrorCode::garbled_command},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first.substr(0, 40));
    const rix::Compiled compiled = rix::compile_script(c.first);
    EXPECT_EQ(compiled.program, nullptr);
    EXPECT_EQ(compiled.error, c.second) << compiled.diagnostics;
    EXPECT_GT(compiled.error_line, 0);
  }
}

TEST(ScriptApi, ACommandLineErrorIsPlacedInItsScriptFile) {
  scratch_folder folder;
  const std::string script = folder.file("edit.rix");
  write_file(script, "p\nq q\n");
  const rix::Compiled compiled = rix::compile({"-n", "-e", "p", "-f", script});
  EXPECT_EQ(compiled.diagnostics, "rix: command \"q q\" has trailing garbage\n");
  EXPECT_EQ(compiled.error, rix::ErrorCode::trailing_garbage);
  EXPECT_EQ(compiled.error_source, script);
  EXPECT_EQ(compiled.error_line, 2);
  EXPECT_EQ(compiled.error_column, 3);

  // The script arguments are the lines of one source "-e", as if joined
  // with newlines: the line tells which argument holds the error, also
  // after a text that went on into the next -e, and after a script file.
  const struct {
    std::vector<std::string> arguments;
    rix::ErrorCode code;
    std::string source;
    int line;
    int column;
  } arguments[] = {
      {{"-e", "p", "-e", "1,2,3p"}, rix::ErrorCode::no_such_command, "-e", 2, 4},
      {{"-e", "1,2,3p", "-e", "p"}, rix::ErrorCode::no_such_command, "-e", 1, 4},
      {{"-e", "p\np", "-e", "s/a/b/ x"}, rix::ErrorCode::trailing_garbage, "-e", 3, 8},
      {{"-e", "1a\\", "-e", "text", "-e", "q q"}, rix::ErrorCode::trailing_garbage, "-e", 3, 3},
      {{"-e", "p", "-f", script, "-e", "p", "-e", "k"}, rix::ErrorCode::trailing_garbage, script, 2, 3},
      {{"-e", "p", "-f", folder.file("one.rix"), "-e", "p", "-e", "k"}, rix::ErrorCode::no_such_command, "-e", 3, 1},
  };
  write_file(folder.file("one.rix"), "p\n");
  for (const auto& c : arguments) {
    SCOPED_TRACE(c.arguments.back());
    const rix::Compiled argument = rix::compile(c.arguments);
    EXPECT_EQ(argument.error, c.code) << argument.diagnostics;
    EXPECT_EQ(argument.error_source, c.source);
    EXPECT_EQ(argument.error_line, c.line);
    EXPECT_EQ(argument.error_column, c.column);
  }

  const rix::Compiled missing = rix::compile({"-f"});
  EXPECT_EQ(missing.error, rix::ErrorCode::missing_argument);
  EXPECT_EQ(missing.error_line, 0);
  const rix::Compiled unopened = rix::compile({"-f", folder.file("none")});
  EXPECT_EQ(unopened.error, rix::ErrorCode::cannot_open_script);
  EXPECT_EQ(unopened.diagnostics, "cannot open command-file " + folder.file("none"));
  // An unknown option makes a program all the same, and says so.
  const rix::Compiled unknown = rix::compile({"-q", "p"});
  ASSERT_NE(unknown.program, nullptr);
  EXPECT_EQ(unknown.error, rix::ErrorCode::unknown_option);
  EXPECT_EQ(unknown.error_message, "unknown flag q");
  EXPECT_EQ(rix::compile({"p"}).error, rix::ErrorCode::none);
}

TEST(ScriptApi, EveryCodeHasAName) {
  EXPECT_STREQ(rix::error_name(rix::ErrorCode::none), "none");
  EXPECT_STREQ(rix::error_name(rix::ErrorCode::trailing_garbage), "trailing_garbage");
  EXPECT_STREQ(rix::error_name(rix::ErrorCode::internal), "internal");
  EXPECT_STREQ(rix::error_name(rix::ErrorCode::out_of_memory), "out_of_memory");
  EXPECT_STREQ(rix::error_name(static_cast<rix::ErrorCode>(static_cast<int>(rix::ErrorCode::out_of_memory) + 1)),
               "unknown");
}

TEST(Version, TheCallAndTheMacrosAgree) {
  const std::string expected = std::to_string(RIX_VERSION_MAJOR) + "." + std::to_string(RIX_VERSION_MINOR) + "." +
                               std::to_string(RIX_VERSION_PATCH);
  EXPECT_EQ(rix::version(), expected);
}

// ---- The sandbox ------------------------------------------------------------------

TEST(Sandbox, WithNoFileAccessNothingOnTheHostIsReadOrWritten) {
  scratch_folder folder;
  const std::string kept = folder.file("kept");
  write_file(kept, "was here\n");
  const std::string script = "r /etc/hostname\nr " + kept + "\nw " + folder.file("out") + "\n2w " + kept +
                             "\ns/x/X/w " + folder.file("third");
  rix::Options options;
  options.file_access = rix::FileAccess::none;
  const outcome o = run(*must_compile(script), "x1\nx2\n", options);
  EXPECT_EQ(o.result.status, 0) << o.err;
  EXPECT_EQ(o.out, "X1\nX2\n");
  EXPECT_EQ(o.err, "");
  const std::vector<std::pair<std::string, std::string>> files = {
      {folder.file("out"), "x1\nx2\n"}, {kept, "x2\n"}, {folder.file("third"), "X1\nX2\n"}};
  EXPECT_EQ(o.result.files, files);
  EXPECT_FALSE(exists(folder.file("out")));
  EXPECT_FALSE(exists(folder.file("third")));
  EXPECT_EQ(contents(kept), "was here\n");
}

TEST(Sandbox, ReadsOnlyReadsButKeepsWritesInMemory) {
  scratch_folder folder;
  const std::string kept = folder.file("kept");
  write_file(kept, "was here\n");
  rix::Options options;
  options.file_access = rix::FileAccess::reads_only;
  const outcome o = run(*must_compile("1r " + kept + "\nw " + kept), "a\nb\n", options);
  EXPECT_EQ(o.result.status, 0) << o.err;
  EXPECT_EQ(o.out, "a\nwas here\nb\n");
  const std::vector<std::pair<std::string, std::string>> files = {{kept, "a\nb\n"}};
  EXPECT_EQ(o.result.files, files);
  EXPECT_EQ(contents(kept), "was here\n");
  // An input file is read.
  const rix::Compiled line = rix::compile({"-n", "p", kept});
  ASSERT_NE(line.program, nullptr);
  EXPECT_EQ(run(*line.program, "", options).out, "was here\n");
  // With every access, the default, the same script writes the file.
  const outcome all = run(*must_compile("w " + kept), "new\n");
  EXPECT_TRUE(all.result.files.empty());
  EXPECT_EQ(contents(kept), "new\n");
}

TEST(Sandbox, InputFilesAreRefusedWithoutFileAccess) {
  scratch_folder folder;
  const std::string input = folder.file("in");
  write_file(input, "secret\n");
  const rix::Compiled line = rix::compile({"p", input, "other"});
  ASSERT_NE(line.program, nullptr);
  rix::Options options;
  options.file_access = rix::FileAccess::none;
  const outcome o = run(*line.program, "stdin\n", options);
  EXPECT_EQ(o.result.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "rix: input file " + input + " refused: no file access\nrix: input file other refused: no file access\n");
}

// ---- Limits and cancellation --------------------------------------------------------

TEST(Limits, AReachedLimitEndsTheRunWithItsMessageAndStatus2) {
  struct limited {
    std::string script;
    std::string input;
    std::int64_t steps;
    std::int64_t output;
    std::string out;
    std::string err;
    int status;
  };
  const limited cases[] = {
      {":a\nba", "x\n", 1000, 0, "", "rix: step limit reached\n", 2},
      // Three commands in all: the third one is past a limit of two; what
      // was printed before stays written.
      {"p;p;p", "a\n", 2, 0, "a\na\n", "rix: step limit reached\n", 2},
      {"p;p;p", "a\n", 3, 0, "a\na\na\na\n", "", 0},
      // Exactly as many bytes as the limit allows are written.
      {"p", "abc\n", 0, 5, "abc\na", "rix: output limit reached\n", 2},
      {"p", "abc\n", 0, 8, "abc\nabc\n", "", 0},
      {":a\np;ba", "abc\n", 0, 100000, std::string(100000, '\0'), "rix: output limit reached\n", 2},
  };
  for (const limited& c : cases) {
    SCOPED_TRACE(c.script + " " + std::to_string(c.steps) + " " + std::to_string(c.output));
    rix::Options options;
    options.step_limit = c.steps;
    options.output_limit = c.output;
    const outcome o = run(*must_compile(c.script), c.input, options);
    EXPECT_EQ(o.result.status, c.status);
    if (c.out.size() == 100000 && c.out[0] == '\0') {
      EXPECT_EQ(o.out.size(), 100000u);
      EXPECT_EQ(o.out.substr(0, 8), "abc\nabc\n");
    } else {
      EXPECT_EQ(o.out, c.out);
    }
    EXPECT_EQ(o.err, c.err);
  }
}

TEST(Limits, TheOutputLimitCountsEveryOutput) {
  rix::Options options;
  options.output_limit = 10;
  options.file_access = rix::FileAccess::none;
  // Four bytes to standard output, four to the file, then two of the next
  // line's p: the bytes kept are the first the script wrote, whichever
  // output they went to, not those of the output written out first.
  const outcome o = run(*must_compile("p;w saved\nd"), "abc\nxyz\n", options);
  EXPECT_EQ(o.result.status, 2);
  EXPECT_EQ(o.out, "abc\nxy");
  const std::vector<std::pair<std::string, std::string>> files = {{"saved", "abc\n"}};
  EXPECT_EQ(o.result.files, files);
  EXPECT_EQ(o.err, "rix: output limit reached\n");

  // The same with outputs that are files of the host: standard output on a
  // descriptor, and a w file.
  scratch_folder folder;
  const std::string saved = folder.file("saved");
  const std::string printed = folder.file("printed");
  const int descriptor = open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(descriptor, 0);
  rix::Options on_host;
  on_host.output_limit = 9;
  std::string err;
  const rix::Result r = rix::run(*must_compile("w " + saved + "\np"), rix::Input::bytes("abc\ndef\n"),
                                 rix::Output::descriptor(descriptor), rix::Output::buffer(&err), on_host);
  close(descriptor);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(err, "rix: output limit reached\n");
  EXPECT_EQ(contents(saved), "abc\n");
  EXPECT_EQ(contents(printed), "abc\na");
}

// The step limit counts the commands the script executes, whichever engine
// runs it: scripts whose lines the fast paths pass over in bulk (an s or y
// of every line, a print of the lines that hold a literal, a delete of the
// others) reach it where the general engine does.
TEST(Limits, TheStepLimitIsReachedWithTheFastPathsAsWithout) {
  std::string input;
  for (int i = 0; i < 1000; ++i) input += i % 10 == 0 ? "x line\n" : "plain line\n";
  const std::pair<std::string, bool> scripts[] = {
      {"s/x/y/", false}, {"y/a/b/", false}, {"/x/!d", false}, {"/x/p", true}, {"/x/d", false}, {"p", false},
  };
  for (const auto& script : scripts) {
    SCOPED_TRACE(script.first);
    rix::ScriptOptions compile_options;
    compile_options.no_autoprint = script.second;
    const std::shared_ptr<const rix::Program> program = must_compile(script.first, compile_options);
    rix::Options general;
    general.fast_paths = false;
    general.step_limit = 55;
    rix::Options fast = general;
    fast.fast_paths = true;
    const outcome slow = run(*program, input, general);
    const outcome quick = run(*program, input, fast);
    EXPECT_EQ(slow.result.status, 2);
    EXPECT_EQ(slow.err, "rix: step limit reached\n");
    EXPECT_EQ(quick.result.status, slow.result.status);
    EXPECT_EQ(quick.out, slow.out);
    EXPECT_EQ(quick.err, slow.err);
  }
}

TEST(Limits, ATimeLimitEndsAnEndlessLoop) {
  rix::Options options;
  options.seconds_limit = 0.2;
  const outcome o = run(*must_compile(":a\nba"), "x\n", options);
  EXPECT_EQ(o.result.status, 2);
  EXPECT_EQ(o.err, "rix: time limit reached\n");
  // A loop that searches rather than executes ends too.
  const outcome searching = run(*must_compile(":a\ns/x*$//\nta\n/y/!ba"), std::string(1000, 'x') + "\n", options);
  EXPECT_EQ(searching.result.status, 2);
  EXPECT_EQ(searching.err, "rix: time limit reached\n");
}

TEST(Limits, AnotherThreadCancelsARun) {
  std::atomic<bool> cancel{true};
  rix::Options options;
  options.cancel = &cancel;
  // Set before the run: it ends at its first command.
  const outcome before = run(*must_compile(":a\nba"), "x\n", options);
  EXPECT_EQ(before.result.status, 2);
  EXPECT_EQ(before.err, "rix: run cancelled\n");
  // Set while it runs.
  cancel = false;
  std::thread canceller([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel = true;
  });
  const outcome during = run(*must_compile(":a\nba"), "x\n", options);
  canceller.join();
  EXPECT_EQ(during.result.status, 2);
  EXPECT_EQ(during.err, "rix: run cancelled\n");
  // A flag that stays clear changes nothing.
  std::atomic<bool> clear{false};
  options.cancel = &clear;
  const outcome untouched = run(*must_compile("s/x/y/"), "x\n", options);
  EXPECT_EQ(untouched.result.status, 0);
  EXPECT_EQ(untouched.out, "y\n");
}

// ---- Threads -------------------------------------------------------------------------

// Whether a run edits in pieces depends on how fast this machine edits a
// sample of the input: where it does not even with two threads allowed,
// the test has nothing to compare and is skipped.
TEST(Threads, OneThreadNeverEditsInPiecesAndNeitherDoesALimitedRun) {
  scratch_folder folder;
  std::string input;
  for (int i = 0; input.size() < 20 * 1024 * 1024; ++i) input += "a line of text " + std::to_string(i) + " aaaa\n";
  write_file(folder.file("in"), input);
  const rix::Compiled compiled = rix::compile({"s/\\([a-z]*\\) \\([a-z]*\\)/\\2 \\1/g", folder.file("in")});
  ASSERT_NE(compiled.program, nullptr);
  const auto program = compiled.program;
  rix::Options two;
  two.max_threads = 2;
  const outcome in_pieces = run(*program, "", two);
  if (in_pieces.result.counters.pieces_in_parallel == 0) GTEST_SKIP() << "this machine edits the sample in one piece";
  rix::Options one;
  one.max_threads = 1;
  const outcome alone = run(*program, "", one);
  EXPECT_EQ(alone.result.counters.pieces_in_parallel, 0);
  EXPECT_EQ(alone.out, in_pieces.out);
  rix::Options limited = two;
  limited.step_limit = 1000 * 1000 * 1000;
  const outcome bounded = run(*program, "", limited);
  EXPECT_EQ(bounded.result.counters.pieces_in_parallel, 0);
  EXPECT_EQ(bounded.result.status, 0);
  EXPECT_EQ(bounded.out, in_pieces.out);
}

}  // namespace
