// Searching the current line: the matcher's answer, and the give-up that a
// search which ran out of steps must tell.
#include "base/fuzz_hooks.h"
#include "executor/executor.h"

int match_line(int pattern, int mode) {
  // A search costs at least the text it looks at; a fuzzed script can run
  // one on a full pattern space in every cycle without executing a command.
  if (fuzz_work_limit_passed(shared.pattern_end + 1)) end_run(EXIT_OK);
  const int matched = match_pattern(pattern, mode);
  if (re.search_gave_up && cycle.gave_up_line != cycle.line_number) {
    cycle.gave_up_line = cycle.line_number;
    warn("pattern search gave up at line %lld\n", static_cast<long long>(cycle.line_number));
    mark_run_failed();
  }
  return matched;
}
