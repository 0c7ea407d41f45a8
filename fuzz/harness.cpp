/*
 * Turns fuzz bytes into a compiled program, runs it and compares the results of two runs. A case
 * is first split into options, script and input; the script and input files then go into scratch
 * files that are made once and rewritten for each case, and a compile is given their paths.
 * Because input files are read by the run and not by the compile, a program has to finish its runs
 * before the next case is compiled. A failed system call here aborts the process, while a script
 * that does not compile just yields a null program.
 */
#include "harness.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "rix_limits.h"

namespace {

// Scratch files of this process, in memory only: a file made by
// memfd_create has no name in any folder and goes away with the process,
// also when the fuzzer kills it. rix opens each through /proc/self/fd.
struct scratch_file {
  int fd = -1;
  std::string path;
};

scratch_file make_scratch(const char* role) {
  scratch_file file;
  file.fd = memfd_create(role, 0);
  if (file.fd < 0) std::abort();
  file.path = "/proc/self/fd/" + std::to_string(file.fd);
  return file;
}

// Replaces the whole content. Truncating first keeps the tail of a longer earlier case from
// surviving behind a shorter one, and pwrite takes explicit offsets, so a short write resumes at
// done and the descriptor's own position never matters.
void write_file(const scratch_file& file, const std::string& bytes) {
  if (ftruncate(file.fd, 0) != 0) std::abort();
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = pwrite(file.fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (wrote <= 0) std::abort();
    done += static_cast<std::size_t>(wrote);
  }
}

const scratch_file& script_file() {
  static const scratch_file file = make_scratch("script");
  return file;
}

// Both files are made on the first call, whichever is asked for; i must be 0 or 1, as nothing
// checks it here.
const scratch_file& input_file(std::size_t i) {
  static const scratch_file files[2] = {make_scratch("input0"), make_scratch("input1")};
  return files[i];
}

}  // namespace

// The fuzzer judges by crashes, sanitizer reports, time and the targets'
// own comparisons: every file the script names is /dev/null (so a
// generated script neither writes over files nor reads a device that never
// ends), runs are bounded, and a search that has to give up gives up sooner.
run_options fuzz_options() {
  run_options options;
  options.command_limit = FUZZ_COMMAND_LIMIT;
  options.work_limit = FUZZ_WORK_LIMIT;
  options.seconds_limit = FUZZ_SECONDS_LIMIT;
  options.every_file = "/dev/null";
  options.match_step_limit = FUZZ_MATCH_STEP_LIMIT;
  return options;
}

std::shared_ptr<const rix::Program> compile_rix(const std::vector<std::string>& options, const std::string& script,
                                                const std::vector<std::string>& inputs) {
  write_file(script_file(), script);
  std::vector<std::string> arguments = options;
  arguments.push_back("-f");
  arguments.push_back(script_file().path);
  // Inputs past the second are dropped, since there are two scratch files. With none, the command
  // line names no file and the run edits its standard input.
  for (std::size_t i = 0; i < inputs.size() && i < 2; ++i) {
    write_file(input_file(i), inputs[i]);
    arguments.push_back(input_file(i).path);
  }
  return rix::compile(arguments).program;
}

void run_rix(const std::vector<std::string>& options, const std::string& script,
             const std::vector<std::string>& inputs) {
  static const int nowhere = open("/dev/null", O_WRONLY);
  if (nowhere < 0) std::abort();
  const std::shared_ptr<const rix::Program> program = compile_rix(options, script, inputs);
  if (program == nullptr) return;
  run_with(*program, rix::Input::bytes(""), rix::Output::descriptor(nowhere), rix::Output::descriptor(nowhere),
           fuzz_options());
}

captured_run run_captured(const rix::Program& program, const run_options& options, const std::string* piped) {
  captured_run run;
  int ends[2] = {-1, -1};
  if (piped != nullptr) {
    if (pipe(ends) != 0) std::abort();
    // The pipe is filled before anything reads it, so more bytes than it can hold would block here
    // forever.
    std::size_t done = 0;
    while (done < piped->size()) {
      const ssize_t wrote = write(ends[1], piped->data() + done, piped->size() - done);
      if (wrote <= 0) std::abort();
      done += static_cast<std::size_t>(wrote);
    }
    // The reader meets the end of its input only once the write end is closed.
    close(ends[1]);
  }
  const rix::Input in = piped != nullptr ? rix::Input::descriptor(ends[0]) : rix::Input::bytes("");
  run.status = run_with(program, in, rix::Output::buffer(&run.out), rix::Output::buffer(&run.err), options,
                        &run.counters)
                   .status;
  // The run leaves its descriptor open, so the read end is closed here, or each piped case would
  // leak one.
  if (ends[0] >= 0) close(ends[0]);
  return run;
}

namespace {

bool may_differ(const captured_run& run) {
  return run.counters.searches_given_up > 0 || run.counters.bounds_reached > 0;
}

void show(const char* name, const captured_run& run) {
  std::fprintf(stderr, "== %s: status %d, %lld pieces\n-- standard output (%zu bytes):\n%s\n-- standard error:\n%s\n", name,
               run.status, static_cast<long long>(run.counters.pieces_in_parallel), run.out.size(), run.out.c_str(),
               run.err.c_str());
}

}  // namespace

void expect_same(const captured_run& a, const captured_run& b, const char* what) {
  if (may_differ(a) || may_differ(b)) return;
  if (a.out == b.out && a.err == b.err && a.status == b.status) return;
  std::fprintf(stderr, "the runs differ: %s\n", what);
  show("first", a);
  show("second", b);
  std::abort();
}

bool split_fuzz_case(const uint8_t* data, size_t size, fuzz_case& into) {
  if (size == 0) return false;
  into.options_byte = data[0];
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = rest.find(FUZZ_SEPARATOR);
  into.script = rest.substr(0, cut);
  // Without a separator the script is everything after the options byte and the input is empty;
  // the test is needed because npos + 1 wraps to 0 and would make the script the input too. The
  // bytes 3, 'p', 1, 'a' give -n and -g, script "p" and input "a".
  into.input = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
  into.options.clear();
  if (into.options_byte & 1) into.options.push_back("-n");
  if (into.options_byte & 2) into.options.push_back("-g");
  return true;
}

std::vector<std::string> fuzz_input_files(const fuzz_case& fuzz) {
  const std::size_t split = fuzz.input.find(FUZZ_SEPARATOR);
  // Only the first separator splits: "a", 1, "b", 1, "c" becomes "a" and a second file that still
  // holds the other separator.
  if ((fuzz.options_byte & 4) && split != std::string::npos)
    return {fuzz.input.substr(0, split), fuzz.input.substr(split + 1)};
  return {fuzz.input};
}
