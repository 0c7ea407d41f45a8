// rix as a library: compile a command line once, then run it over any
// number of inputs, from any number of threads at once.
//
//   rix::Compiled c = rix::compile({"-n", "s/cat/dog/p"});
//   if (!c.program) { std::fputs(c.diagnostics.c_str(), stderr); return c.status; }
//   std::string out, err;
//   rix::Result r = rix::run(*c.program, rix::Input::bytes("a cat\n"),
//                            rix::Output::buffer(&out), rix::Output::buffer(&err));
//   // out == "a dog\n", r.status == 0
//
// Every run gives exactly what the rix command gives for the same command
// line and the same standard input: the same bytes on standard output and
// standard error, the same files written, the same exit status.
//
// Which calls may run at once: compile() may be called from any thread,
// any number of times at once. A Program never changes once compiled, so
// run() may be called on one Program from any number of threads at once,
// each call with its own outputs (two runs that write one buffer, or one
// file the script names, interfere as two processes would). Nothing in the
// library is shared between calls: it keeps no global state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rix {

// A compiled command line: the script, its options and the input files it
// names. Opaque; made by compile().
class Program;

// What compiling a command line gives.
struct Compiled {
  // The program to run, or null when the command line ends while it is
  // compiled: a script error, a script file that cannot be opened, -e or
  // -f without its argument (status 2), or no arguments at all (status 0).
  std::shared_ptr<const Program> program;
  // What the command line writes to standard error while compiling: the
  // message of a script error exactly as the program prints it, and the
  // messages of unknown options.
  std::string diagnostics;
  // The exit status of the command line if it ended here: 0, or 2 (also
  // with a program, after an unknown option: its runs then end with 2).
  int status = 0;
};

// Compiles a command line: `arguments` are what the program takes after
// its name (options, script, input files). Script files named by -f are
// read now; input files are read by each run.
Compiled compile(const std::vector<std::string>& arguments);

// Where a run's standard input comes from: bytes in memory, which must
// stay in place until the run returns, or a file descriptor, which the
// run reads but does not close. Without input files on the command line
// it is what the script edits.
class Input {
 public:
  static Input bytes(std::string_view data);
  static Input descriptor(int fd);

  std::string_view data_;
  int fd_ = -1;
};

// Where a run's standard output or standard error goes: appended to a
// string of the caller's, or written to a file descriptor, which the run
// does not close.
class Output {
 public:
  static Output buffer(std::string* into);
  static Output descriptor(int fd);

  std::string* buffer_ = nullptr;
  int fd_ = -1;
};

struct Options {
  // The fast paths (lines passed over in bulk, translations by arithmetic,
  // plain strings found without the matcher, the matcher's shortcuts, one
  // input edited in pieces on several threads).
  // Off, every line goes through the general engine: the same bytes, more
  // slowly; the tests compare the two.
  bool fast_paths = true;
};

// What the fast paths of one run did.
struct Counters {
  std::int64_t lines_passed = 0;                // lines passed over without a cycle
  std::int64_t translations_by_arithmetic = 0;  // `y` applied sixteen bytes at a time
  std::int64_t plain_string_substitutions = 0;  // `s` done without the matcher
  std::int64_t pieces_in_parallel = 0;          // pieces of one input edited on several threads
  std::int64_t run_substitutions = 0;           // `s` of runs of one character or set, without the matcher
  std::int64_t lines_selected = 0;              // lines of a select of many literals, scanned once
  std::int64_t runs_packed = 0;                 // lines or stretches whose runs a `s///g` packed, 32 bytes a step
  std::int64_t piece_border_bytes = 0;          // bytes of a file read to find where its pieces end
};

struct Result {
  int status = 0;  // the exit status of the command line: 0, or 2
  Counters counters;
};

// Runs the program: its input files in order (files written by `w` are
// files too), or standard input when the command line names none.
Result run(const Program& program, Input standard_input, Output standard_output, Output standard_error,
           const Options& options = Options());

// For a program that is a command line of its own, called before anything
// else: descriptors 0 to 2 that are closed at the start are taken by a
// stand-in that fails every read and write, so that no file a run opens
// can take their place.
void hold_standard_descriptors();

}  // namespace rix
