// The fuzz build's hooks (fuzz_hooks.h); compiled into the fuzz build only.
#include "base/fuzz_hooks.h"

#include "rix_limits.h"

std::jmp_buf* fuzz_exit_point = nullptr;
int fuzz_exit_status = 0;
long fuzz_commands_run = 0;
long fuzz_work_done = 0;

bool fuzz_command_limit_passed() { return ++fuzz_commands_run > FUZZ_COMMAND_LIMIT; }

bool fuzz_work_limit_passed(long characters) { return (fuzz_work_done += characters) > FUZZ_WORK_LIMIT; }

void fuzz_leave_run(int status) {
  if (fuzz_exit_point == nullptr) return;
  fuzz_exit_status = status;
  std::longjmp(*fuzz_exit_point, 1);
}

const char* fuzz_script_path(const char*) { return "/dev/null"; }

void fuzz_reset() {
  fuzz_commands_run = 0;
  fuzz_work_done = 0;
}
