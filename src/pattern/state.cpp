// The pattern engine's state: the record every part of it shares, the
// search in progress and the runs it remembers (engine.h). Nothing here
// calls into the rest of the engine, so the parts of the engine depend on
// it and not on one another in a circle.
#include <cstring>

#include "pattern/engine.h"

pattern_state re;
search_state search;
remembered_run remembered_runs[PATTERN_MAX];

// Serial numbers tell the searches' entries apart, so the table is cleared
// only when the numbers run out.
static uint32_t last_serial = 0;

void remember_run(int element, int from, int to) {
  if (search.serial == SEARCH_UNNUMBERED) {
    if (++last_serial == SEARCH_UNNUMBERED) {
      std::memset(remembered_runs, 0, sizeof remembered_runs);
      last_serial = 1;
    }
    search.serial = last_serial;
  }
  remembered_runs[element - search.pattern_at] = remembered_run{search.serial, from, to};
}
