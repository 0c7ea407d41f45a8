#include "harness.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "base/fuzz_hooks.h"
#include "base/run.h"
#include "driver/driver.h"
#include "pattern/pattern.h"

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

void write_file(const scratch_file& file, const std::string& bytes) {
  if (ftruncate(file.fd, 0) != 0) std::abort();
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = pwrite(file.fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (wrote <= 0) std::abort();
    done += static_cast<std::size_t>(wrote);
  }
}

constexpr int64_t FUZZ_MATCH_STEP_LIMIT = 1000000;

bool streams_ready = false;

// The program's output goes nowhere: the fuzzer judges by crashes,
// sanitizer reports and time, and the messages would only slow it down.
void quiet_streams() {
  if (streams_ready) return;
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  std::FILE* null_errors = std::fopen("/dev/null", "w");
  if (null_errors == nullptr) std::abort();
  stderr = null_errors;
  streams_ready = true;
  reset_all_state();
  re.match_step_limit = FUZZ_MATCH_STEP_LIMIT;
}

}  // namespace

void run_rix(const std::vector<std::string>& options, const std::string& script,
             const std::vector<std::string>& inputs) {
  quiet_streams();
  static const scratch_file script_file = make_scratch("script");
  static const scratch_file input_files[2] = {make_scratch("input0"), make_scratch("input1")};
  write_file(script_file, script);
  std::vector<std::string> arguments = {"rix"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back("-f");
  arguments.push_back(script_file.path);
  for (std::size_t i = 0; i < inputs.size() && i < 2; ++i) {
    write_file(input_files[i], inputs[i]);
    arguments.push_back(input_files[i].path);
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::jmp_buf exit_point;
  fuzz_exit_point = &exit_point;
  if (setjmp(exit_point) == 0) end_run(rix_main(static_cast<int>(argv.size()) - 1, argv.data()));
  fuzz_exit_point = nullptr;
  reset_all_state();
  // A search that has to give up gives up sooner here: the fuzzer looks for
  // faults, and time spent in one long search is time not spent finding them.
  re.match_step_limit = FUZZ_MATCH_STEP_LIMIT;
}
