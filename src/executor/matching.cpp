// Searching the current line: the matcher's answer, and the give-up that a
// search which ran out of steps must tell.
#include "executor/executor.h"

int match_line(int pattern, int mode) {
  const int matched = match_pattern(pattern, mode);
  if (re.search_gave_up && cycle.gave_up_line != cycle.line_number) {
    cycle.gave_up_line = cycle.line_number;
    warn("pattern search gave up at line %ld\n", static_cast<long>(cycle.line_number));
    mark_run_failed();
  }
  return matched;
}
