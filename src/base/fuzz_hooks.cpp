// The fuzz build's hooks (fuzz_hooks.h); compiled into the fuzz build only.
#include "base/fuzz_hooks.h"

#include <ctime>

#include "rix_limits.h"

std::jmp_buf* fuzz_exit_point = nullptr;
int fuzz_exit_status = 0;
long fuzz_commands_run = 0;
long fuzz_work_done = 0;

namespace {

// Counts of commands and characters bound most runs; what they miss (a
// search that is quadratic in a full pattern space, repeated by a loop of
// unselected commands) is bounded by the processor time of the run, looked
// at every FUZZ_CLOCK_EVERY hooks since asking costs a system call.
std::clock_t run_started = 0;
long hooks_since_clock = 0;

bool over_time(long weight) {
  hooks_since_clock += weight;
  if (hooks_since_clock < FUZZ_CLOCK_EVERY) return false;
  hooks_since_clock = 0;
  return std::clock() - run_started > static_cast<std::clock_t>(FUZZ_SECONDS_LIMIT * CLOCKS_PER_SEC);
}

}  // namespace

bool fuzz_command_limit_passed() { return ++fuzz_commands_run > FUZZ_COMMAND_LIMIT || over_time(1); }

// A long text is long work: the clock is asked at once after one.
bool fuzz_work_limit_passed(long characters) {
  return (fuzz_work_done += characters) > FUZZ_WORK_LIMIT || over_time(1 + characters / 256);
}

void fuzz_leave_run(int status) {
  if (fuzz_exit_point == nullptr) return;
  fuzz_exit_status = status;
  std::longjmp(*fuzz_exit_point, 1);
}

const char* fuzz_script_path(const char*) { return "/dev/null"; }

void fuzz_reset() {
  fuzz_commands_run = 0;
  fuzz_work_done = 0;
  hooks_since_clock = 0;
  run_started = std::clock();
}
