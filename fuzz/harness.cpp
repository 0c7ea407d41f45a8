#include "harness.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "base/fuzz_hooks.h"
#include "base/run.h"
#include "driver/driver.h"
#include "pattern/pattern.h"

namespace {

// Scratch files of this process. Memory-backed /dev/shm keeps the fuzzer
// from waiting on the disk for every run.
std::string scratch_path(const char* role) {
  const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(folder) + "/rix-fuzz-" + std::to_string(getpid()) + "-" + role;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void remove_scratch_files() {
  std::remove(scratch_path("script").c_str());
  for (int i = 0; i < 2; ++i) std::remove((scratch_path("input") + std::to_string(i)).c_str());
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
  std::atexit(remove_scratch_files);
  streams_ready = true;
  reset_all_state();
  re.match_step_limit = FUZZ_MATCH_STEP_LIMIT;
}

}  // namespace

void run_rix(const std::vector<std::string>& options, const std::string& script,
             const std::vector<std::string>& inputs) {
  quiet_streams();
  static const std::string script_path = scratch_path("script");
  write_file(script_path, script);
  std::vector<std::string> arguments = {"rix"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back("-f");
  arguments.push_back(script_path);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    std::string path = scratch_path("input") + std::to_string(i);
    write_file(path, inputs[i]);
    arguments.push_back(path);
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
