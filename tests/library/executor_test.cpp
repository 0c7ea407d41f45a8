// The executor from inside the library: what no command line can reach,
// such as a compiled program whose bytes are not what the compiler makes.
#include <gtest/gtest.h>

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

}  // namespace
