// The C interface, through the shared library: what it exports is all a
// program of another language has.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "rix/rix_c.h"

namespace {

std::string text_of(const char* bytes, size_t length) { return std::string(bytes, length); }

// A program compiled from a C string, freed with the test.
struct compiled {
  // Stays null when the script does not compile, so tests that go on to run it assert on it first.
  rix_program* program = nullptr;
  rix_error error{};
  explicit compiled(const char* script, unsigned flags = 0) {
    program = rix_compile(script, std::strlen(script), flags, &error);
  }
  // Runs whether or not the compile succeeded: a null program is accepted, and the error still
  // gets its texts freed.
  ~compiled() {
    rix_program_free(program);
    rix_error_free(&error);
  }
};

// Runs the program in its constructor and owns the result until destruction. out() and err()
// return copies, so they may be taken from a temporary.
struct ran {
  rix_result result{};
  ran(const rix_program* program, const std::string& input, const rix_run_options* options = nullptr) {
    rix_run(program, input.data(), input.size(), options, &result);
  }
  ~ran() { rix_result_free(&result); }
  std::string out() const { return text_of(result.out, result.out_length); }
  std::string err() const { return text_of(result.err, result.err_length); }
};

TEST(CInterface, RunsAScriptOnABufferIntoABuffer) {
  compiled quiet("s/cat/dog/p", RIX_NO_AUTOPRINT);
  ASSERT_NE(quiet.program, nullptr);
  EXPECT_EQ(quiet.error.code, RIX_ERROR_NONE);
  const ran r(quiet.program, "a cat\nno\n");
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.out(), "a dog\n");
  // The byte just past out_length is a zero that the length does not count, so a C caller can also
  // read the output as a string.
  EXPECT_EQ(r.result.out[r.result.out_length], 0);
  EXPECT_EQ(r.err(), "");

  // The script has no g flag of its own. RIX_GLOBAL makes its s replace each match, so "aaa"
  // becomes "bbb" rather than "baa".
  compiled global("s/a/b/", RIX_GLOBAL);
  rix_run_options general;
  // Gives every option its default before one is changed; the struct is otherwise uninitialized.
  rix_run_options_init(&general);
  general.general_engine = 1;
  EXPECT_EQ(ran(global.program, "aaa\n", &general).out(), "bbb\n");
  EXPECT_STREQ(rix_version(), "1.0.0");
}

TEST(CInterface, AScriptErrorHasItsCodePlaceAndTexts) {
  const rix_source sources[] = {{"first", "p", 1}, {"second", "p\nq q", 5}};
  rix_error error;
  EXPECT_EQ(rix_compile_sources(sources, 2, 0, &error), nullptr);
  EXPECT_EQ(error.code, RIX_ERROR_TRAILING_GARBAGE);
  EXPECT_STREQ(rix_error_name(error.code), "trailing_garbage");
  EXPECT_EQ(error.line, 2);
  EXPECT_EQ(error.column, 3);
  EXPECT_STREQ(error.source, "second");
  EXPECT_STREQ(error.message, "command \"q q\" has trailing garbage");
  EXPECT_STREQ(error.diagnostics, "rix: command \"q q\" has trailing garbage\n");
  rix_error_free(&error);
  EXPECT_EQ(error.message, nullptr);
  // No place for the error to go: the compile still fails.
  EXPECT_EQ(rix_compile("k", 1, 0, nullptr), nullptr);
}

TEST(CInterface, TheSandboxKeepsFilesInMemory) {
  // The r adds nothing to the output, the first w collects both lines, and $w takes only the last
  // one, "b".
  compiled program("r /etc/hostname\nw /nonexistent/folder/out\n$w second");
  ASSERT_NE(program.program, nullptr);
  rix_run_options options;
  rix_run_options_init(&options);
  options.file_access = RIX_FILES_NONE;
  const ran r(program.program, "a\nb\n", &options);
  EXPECT_EQ(r.result.status, 0) << r.err();
  EXPECT_EQ(r.out(), "a\nb\n");
  ASSERT_EQ(r.result.file_count, 2u);
  EXPECT_STREQ(r.result.files[0].name, "/nonexistent/folder/out");
  EXPECT_EQ(text_of(r.result.files[0].data, r.result.files[0].length), "a\nb\n");
  EXPECT_STREQ(r.result.files[1].name, "second");
  EXPECT_EQ(text_of(r.result.files[1].data, r.result.files[1].length), "b\n");
}

TEST(CInterface, LimitsAndCancellationEndARunWithStatus2) {
  // Branches to its own label forever, so only a limit or a cancellation can end it.
  compiled loop(":a\nba");
  ASSERT_NE(loop.program, nullptr);
  rix_run_options options;
  rix_run_options_init(&options);
  options.step_limit = 100;
  const ran steps(loop.program, "x\n", &options);
  EXPECT_EQ(steps.result.status, 2);
  EXPECT_EQ(steps.err(), "rix: step limit reached\n");

  // Clears the step limit set above, so that only the output limit can end the next run.
  rix_run_options_init(&options);
  // p prints "abc\n", four bytes, so a limit of 3 cuts the output just before the newline.
  options.output_limit = 3;
  compiled print("p");
  const ran output(print.program, "abc\n", &options);
  EXPECT_EQ(output.result.status, 2);
  EXPECT_EQ(output.out(), "abc");
  EXPECT_EQ(output.err(), "rix: output limit reached\n");

  rix_run_options_init(&options);
  options.cancel = rix_cancel_new();
  ASSERT_NE(options.cancel, nullptr);
  // Shares options by reference with the run below, so options must stay unchanged until the join.
  std::thread canceller([&options] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rix_cancel_raise(options.cancel);
  });
  const ran cancelled(loop.program, "x\n", &options);
  // The join must come before the flag is freed, since the thread still uses it.
  canceller.join();
  EXPECT_EQ(cancelled.result.status, 2);
  EXPECT_EQ(cancelled.err(), "rix: run cancelled\n");
  rix_cancel_free(options.cancel);
}

// What a caller of another language may hand over by mistake or as
// "nothing": NULL where the header allows it is no crash.
TEST(CInterface, NullArgumentsAreFailuresOrNothing) {
  rix_result result;
  // Fills the result with nonzero bytes, so the checks below pass only if the refused run itself
  // sets the fields.
  std::memset(&result, 0xff, sizeof result);
  EXPECT_EQ(rix_run(nullptr, "a\n", 2, nullptr, &result), 2);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, nullptr);
  EXPECT_EQ(result.file_count, 0u);
  rix_result_free(&result);
  compiled print("p");
  ASSERT_NE(print.program, nullptr);
  EXPECT_EQ(rix_run(print.program, "a\n", 2, nullptr, nullptr), 2);
  // No input: an empty standard input.
  EXPECT_EQ(rix_run(print.program, nullptr, 0, nullptr, &result), 0);
  EXPECT_EQ(text_of(result.out, result.out_length), "");
  rix_result_free(&result);
  rix_cancel_raise(nullptr);
  rix_cancel_free(nullptr);
  rix_program_free(nullptr);
  rix_result_free(nullptr);
  rix_error_free(nullptr);
  // A flag raised before the run stops it at once, and stays raised.
  rix_run_options options;
  rix_run_options_init(&options);
  options.cancel = rix_cancel_new();
  ASSERT_NE(options.cancel, nullptr);
  rix_cancel_raise(options.cancel);
  // The second pass shows that a run does not lower the flag it was stopped by.
  for (int i = 0; i < 2; ++i) {
    const ran stopped(print.program, "a\n", &options);
    EXPECT_EQ(stopped.result.status, 2);
    EXPECT_EQ(stopped.err(), "rix: run cancelled\n");
  }
  rix_cancel_free(options.cancel);
}

}  // namespace
