// Building the new text of an `s` the general way (build.cpp), under the
// rules of the limit: the text is built whole in run.work_buffer, the
// character at the limit says "line too long" and those past it are
// dropped, which fails the run. The faster ways of substitute.cpp build
// only below the limit and hand over to these before it.
#pragma once

#include "executor/run.h"

// Replaces the current match by the expansion of the template at
// `template_offset`, building the whole new text and copying it back.
void build_substitution(run_record& run, int template_offset);

// "line too long" is gathered (run.cycle.too_long_pending) and written when
// the command ends, or before a message that must come after it: a global
// `s` over a full pattern space says it at every replacement, and a write
// each cost far more than the replacements. Writes the gathered messages.
void tell_too_long(run_record& run);

// The span of the current text that a template's reference inserts: the
// match (0) or a group (1 to 9).
inline void reference_span(const run_record& run, int reference, int& from, int& to) {
  if (reference == 0) {
    from = run.re.match_start;
    to = run.re.match_end;
  } else {
    from = run.re.group_start[reference - 1];
    to = run.re.group_end[reference - 1];
  }
}

// The length of text that the span from..to of the current text inserts: a
// group the match did not pass through may hold no position or one past the
// current text, and inserts nothing.
inline int span_length(const run_record& run, int from, int to) {
  if (from < 0 || to > run.pattern_end || from >= to) return 0;
  return to - from;
}
