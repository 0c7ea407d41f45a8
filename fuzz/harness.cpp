#include "harness.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "driver/driver.h"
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

void write_file(const scratch_file& file, const std::string& bytes) {
  if (ftruncate(file.fd, 0) != 0) std::abort();
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = pwrite(file.fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (wrote <= 0) std::abort();
    done += static_cast<std::size_t>(wrote);
  }
}

// The fuzzer judges by crashes, sanitizer reports and time: the output goes
// nowhere, every file the script names is /dev/null (so a generated script
// neither writes over files nor reads a device that never ends), runs are
// bounded, and a search that has to give up gives up sooner.
run_options fuzz_options() {
  run_options options;
  options.command_limit = FUZZ_COMMAND_LIMIT;
  options.work_limit = FUZZ_WORK_LIMIT;
  options.seconds_limit = FUZZ_SECONDS_LIMIT;
  options.every_file = "/dev/null";
  options.match_step_limit = FUZZ_MATCH_STEP_LIMIT;
  return options;
}

}  // namespace

void run_rix(const std::vector<std::string>& options, const std::string& script,
             const std::vector<std::string>& inputs) {
  static const scratch_file script_file = make_scratch("script");
  static const scratch_file input_files[2] = {make_scratch("input0"), make_scratch("input1")};
  static const int nowhere = open("/dev/null", O_WRONLY);
  if (nowhere < 0) std::abort();
  write_file(script_file, script);
  std::vector<std::string> arguments = options;
  arguments.push_back("-f");
  arguments.push_back(script_file.path);
  for (std::size_t i = 0; i < inputs.size() && i < 2; ++i) {
    write_file(input_files[i], inputs[i]);
    arguments.push_back(input_files[i].path);
  }
  const rix::Compiled compiled = rix::compile(arguments);
  if (compiled.program == nullptr) return;
  run_with(*compiled.program, rix::Input::bytes(""), rix::Output::descriptor(nowhere), rix::Output::descriptor(nowhere),
           fuzz_options());
}
