// Running the library on texts in memory, for the tests.
#pragma once

#include <string>
#include <vector>

#include "base/processor.h"
#include "rix/rix.h"

namespace library_support {

// Whether the 32-byte scans run in this build on this processor: what
// they alone do (runs packed 32 bytes a step) is counted only then. The one
// question the library tests ask of the library's insides.
inline bool wide_scans_here() { return avx2_scans(); }

// What one run of a command line gives.
struct outcome {
  std::string out;
  std::string err;
  int status = 0;
  rix::Counters counters;
  bool operator==(const outcome& other) const {
    return out == other.out && err == other.err && status == other.status;
  }
};

inline outcome run_program(const rix::Program& program, const std::string& input, bool fast_paths = true) {
  outcome result;
  rix::Options options;
  options.fast_paths = fast_paths;
  const rix::Result r = rix::run(program, rix::Input::bytes(input), rix::Output::buffer(&result.out),
                                 rix::Output::buffer(&result.err), options);
  result.status = r.status;
  result.counters = r.counters;
  return result;
}

// Compiles and runs; a command line that ends while compiling gives its
// diagnostics as standard error.
inline outcome run_line(const std::vector<std::string>& arguments, const std::string& input,
                        bool fast_paths = true) {
  const rix::Compiled compiled = rix::compile(arguments);
  if (compiled.program == nullptr) {
    outcome result;
    result.err = compiled.diagnostics;
    result.status = compiled.status;
    return result;
  }
  outcome result = run_program(*compiled.program, input, fast_paths);
  result.err = compiled.diagnostics + result.err;
  return result;
}

}  // namespace library_support
