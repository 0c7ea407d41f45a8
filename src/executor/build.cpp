// Building the new text of an `s` the general way, under the rules of the
// limit (build.h).
#include <cstring>

#include "executor/build.h"

// run.cycle.build_at is the write position in run.work_buffer during one
// build; run.cycle.said_too_long whether this build has already said that
// the new text is too long.

namespace {

void say_too_long(run_record& run) {
  ++run.cycle.too_long_pending;
  run.cycle.said_too_long = true;
}

// Appends one byte of new text. Writing the 4,000th character gives the
// message "line too long" and the character is kept. Characters beyond do
// not fit the pattern space: they are dropped, and the message is given for
// them once per replacement unless the 4,000th character already gave it.
// Text that was dropped fails the run: the output is not what the script
// asked for, and a caller that trusts the status must see that.
void put_byte(run_record& run, unsigned char c) {
  if (run.cycle.build_at >= SPACE_MAX) {
    if (!run.cycle.said_too_long) say_too_long(run);
    mark_run_failed(run);
    return;
  }
  run.work_buffer[run.cycle.build_at++] = c;
  if (run.cycle.build_at == SPACE_MAX) say_too_long(run);
}

// Appends bytes of new text as put_byte would one at a time: what fits
// below the limit in one block, then the messages of the limit rules above.
void put_bytes(run_record& run, const unsigned char* from, int count) {
  if (count <= 0) return;
  const int room = SPACE_MAX - run.cycle.build_at;
  const int kept = count < room ? count : room;
  if (kept > 0) {
    std::memcpy(run.work_buffer + run.cycle.build_at, from, static_cast<std::size_t>(kept));
    run.cycle.build_at += kept;
    if (run.cycle.build_at == SPACE_MAX) say_too_long(run);
  }
  if (kept < count) {
    if (!run.cycle.said_too_long) say_too_long(run);
    mark_run_failed(run);
  }
}

}  // namespace

// The general way, which applies the limit rules exactly.
void build_substitution(run_record& run, int template_offset) {
  std::memcpy(run.work_buffer, run.pattern_space, static_cast<std::size_t>(run.re.match_start));
  run.cycle.build_at = run.re.match_start;
  run.cycle.said_too_long = false;
  for (template_walk w(run.script.text_pool + template_offset); w.next();) {
    if (w.reference < 0) {
      put_byte(run, w.byte);
    } else {
      int from = 0;
      int to = 0;
      reference_span(run, w.reference, from, to);
      const int length = span_length(run, from, to);
      if (length > 0) put_bytes(run, run.pattern_space + from, length);
    }
  }
  // The next search in continue mode starts right after the inserted text.
  int old_end = run.re.match_end;
  int length = run.re.match_end - run.re.match_start;
  run.re.match_end = run.cycle.build_at;
  run.re.match_start = run.re.match_end - length;
  if (old_end < run.pattern_end) put_bytes(run, run.pattern_space + old_end, run.pattern_end - old_end);
  if (work_bound_passed(run, run.cycle.build_at)) return;
  run.work_buffer[run.cycle.build_at] = 0;
  std::memcpy(run.pattern_space, run.work_buffer, static_cast<std::size_t>(run.cycle.build_at) + 1);
  run.pattern_end = run.cycle.build_at;
}

void tell_too_long(run_record& run) {
  static constexpr char message[] = "rix: line too long\n";
  constexpr int size = static_cast<int>(sizeof message) - 1;
  char batch[TOO_LONG_MESSAGES_BATCH * size];
  while (run.cycle.too_long_pending > 0) {
    const int count = run.cycle.too_long_pending < TOO_LONG_MESSAGES_BATCH ? run.cycle.too_long_pending
                                                                           : TOO_LONG_MESSAGES_BATCH;
    for (int i = 0; i < count; ++i) std::memcpy(batch + i * size, message, size);
    channel_write(run.channels.standard_error, batch, static_cast<std::size_t>(count * size));
    run.cycle.too_long_pending -= count;
  }
}
