// Runs the library, in this process, on a script and inputs from one fuzz
// input: compiled and run through the same calls as the rix program, with
// bounds that keep every run short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/driver.h"

// One fuzz input taken apart: a byte of options, then the script up to the
// first separator byte (0x01), then the input. Bits 0 and 1 of the options
// byte are -n and -g for every target; the other bits are each target's own.
struct fuzz_case {
  uint8_t options_byte = 0;
  std::string script, input;
  std::vector<std::string> options;  // -n, -g
};
inline constexpr char FUZZ_SEPARATOR = '\x01';
// False for an empty input, which holds no options byte.
bool split_fuzz_case(const uint8_t* data, size_t size, fuzz_case& into);

// The input as one file, or as two split at its first separator byte, so
// that reads pending across inputs and the last line of several inputs are
// reached (bit 2 of the options byte asks for the split).
std::vector<std::string> fuzz_input_files(const fuzz_case& fuzz);

// Writes the script to a file of its own and runs
//   rix <options...> -f <script file> <input files...>
// where each input is written to a file of its own.
void run_rix(const std::vector<std::string>& options, const std::string& script,
             const std::vector<std::string>& inputs);

// The bounds of every fuzz run, every file the script names /dev/null.
run_options fuzz_options();

// Compiles rix <options...> -f <script file> <input files...> as run_rix
// does; null when the command line ends while it is compiled.
std::shared_ptr<const rix::Program> compile_rix(const std::vector<std::string>& options, const std::string& script,
                                                const std::vector<std::string>& inputs);

// What one run left.
struct captured_run {
  std::string out, err;
  int status = 0;
  run_counters counters;
};

// Runs a compiled program with its outputs in memory. `piped`: standard
// input is a pipe that holds these bytes (at most a pipe's capacity), else
// it is empty.
captured_run run_captured(const rix::Program& program, const run_options& options, const std::string* piped);

// The two runs must agree, unless one of them reached a bound or gave up
// a search, which may happen at another place in each: prints both runs
// and aborts when they do not. `what` names the two.
void expect_same(const captured_run& a, const captured_run& b, const char* what);
