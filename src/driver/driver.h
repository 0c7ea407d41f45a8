// The driver: the command line, scanned into a compiled program and the
// names of its inputs, and the runs of such a program. It is the top floor
// of the library; the rix program and other programs call it through
// include/rix/rix.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "compiler/program.h"
#include "executor/run.h"
#include "rix/rix.h"

namespace rix {

class Program {
 public:
  std::unique_ptr<program> compiled;
  // The command line's own words, kept so that the input names stay valid.
  std::vector<std::string> words;
  // The input files, in order: pointers into `words`.
  std::vector<const char*> inputs;
  // An unknown option was given, or a command was dropped because its file
  // cannot be created: every run ends with status 2.
  bool options_failed = false;
};

}  // namespace rix

// Runs a program with the given run options, which include what only the
// fuzz build and the tests set (bounds, the paths of files); `counters`,
// when given, gets every counter of the run, also those rix.h leaves out.
rix::Result run_with(const rix::Program& program, rix::Input standard_input, rix::Output standard_output,
                     rix::Output standard_error, const run_options& options, run_counters* counters = nullptr);

// Installs the handler of SIGBUS that mends the faults of input maps (a
// file that shrinks while it is read in place), and says whether runs may
// map their inputs: only a program that calls it does. A fault anywhere
// else is the signal's as before: it ends the process.
bool install_map_guard();
