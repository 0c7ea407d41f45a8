// The executor from inside the library: what no command line can reach,
// such as a compiled program whose bytes are not what the compiler makes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace {

struct outcome {
  std::string out, err;
  int status = 0;
};

outcome run_on(const rix::Program& program, const std::string& input, bool fast_paths) {
  outcome result;
  run_options options;
  options.fast_paths = fast_paths;
  const rix::Result r = run_with(program, rix::Input::bytes(input), rix::Output::buffer(&result.out),
                                 rix::Output::buffer(&result.err), options);
  result.status = r.status;
  return result;
}

// An address whose first byte names no form (a corrupt program) ends the
// run as an internal error, as a single address and as the end of a range,
// and is never taken for a pattern: a line-number address has no pattern
// record, so reading it as one reads past the records.
TEST(Addresses, AnUnknownFormEndsTheRunAsAnInternalError) {
  struct corruption {
    std::vector<std::string> line;
    bool second;  // the range's end, else its first (or only) address
  };
  const std::vector<corruption> cases = {
      {{"-n", "2p"}, false},
      {{"-n", "$p"}, false},
      {{"-n", "/b/p"}, false},
      {{"-n", "1,3p"}, true},
      {{"-n", "/a/,/c/p"}, true},
  };
  for (const corruption& c : cases) {
    const rix::Compiled compiled = rix::compile(c.line);
    ASSERT_NE(compiled.program, nullptr) << c.line[1];
    program& script = *compiled.program->compiled;
    const script_command& command = script.command_table[0];
    const int address = c.second ? command.address2 : command.address1;
    ASSERT_NE(address, REF_NONE);
    script.text_pool[address] = 0143;
    for (const bool fast : {true, false}) {
      const outcome result = run_on(*compiled.program, "a\nb\nc\nd\n", fast);
      EXPECT_EQ(result.status, 2) << c.line[1] << (fast ? " fast" : " general");
      EXPECT_EQ(result.err, "rix: internal RE error, 143\n") << c.line[1] << (fast ? " fast" : " general");
      // The run ends at once, as at any internal error: what it had
      // gathered for standard output is not written.
      EXPECT_EQ(result.out, "") << c.line[1] << (fast ? " fast" : " general");
    }
  }
}

// An `r` file that exists but cannot be opened because the process has no
// descriptor left is told and fails the run; one that does not exist is
// skipped without a word.
TEST(Reads, AFileThatCannotBeOpenedForWantOfDescriptorsFailsTheRun) {
  char folder[] = "/tmp/rix-executor-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/there";
  std::FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("copied\n", f);
  std::fclose(f);
  const rix::Compiled compiled = rix::compile({"r " + file + "\n$r " + std::string(folder) + "/missing"});
  ASSERT_NE(compiled.program, nullptr);
  const outcome whole = run_on(*compiled.program, "a\n", true);
  EXPECT_EQ(whole.out, "a\ncopied\n");
  EXPECT_EQ(whole.status, 0);

  // Every descriptor taken, under a lowered limit so that few are needed.
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit lowered = before;
  lowered.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::vector<int> taken;
  for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
  outcome results[2];
  for (const bool fast : {true, false}) results[fast ? 1 : 0] = run_on(*compiled.program, "a\nb\n", fast);
  for (const int fd : taken) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  for (const outcome& result : results) {
    EXPECT_EQ(result.out, "a\nb\n");
    EXPECT_EQ(result.err, "rix: can't read " + file + "\n");
    EXPECT_EQ(result.status, 2);
  }
  std::remove(file.c_str());
  rmdir(folder);
}

}  // namespace
