// Where the pieces of an input that is a regular file are cut, and how
// many lines each holds (pieces.h): a piece ends where the reader starts a
// line, found by reads of a small window, and counts its lines as the
// reader cuts them.
#include <cstring>

#include "base/platform.h"
#include "executor/input.h"
#include "executor/pieces.h"

// Reads up to `length` bytes of the input at `at`, counted as read to find
// a border.
static long read_for_border(pieces& work, char* window, uint64_t length, uint64_t at) {
  const long got = os_read_at(work.master.input.descriptor, window, static_cast<std::size_t>(length), work.base + at);
  if (got > 0) work.border_bytes += static_cast<uint64_t>(got);
  return got;
}

// The input's end as the file stands now: a file that grew since it was
// last looked at has its new bytes read, as one run reading it would.
void look_at_end(pieces& work) {
  uint64_t size = 0;
  uint64_t offset = 0;
  if (os_regular_extent(work.master.input.descriptor, size, offset) && size > work.base + work.total)
    work.total = size - work.base;
}

// The end of the piece that starts at `from`, a border where the reader
// starts a line: just after the first newline at or after its nominal end
// - 1. A line that goes on for PARALLEL_CUT_SEARCH bytes past there is cut
// where the reader cuts it, every SPACE_MAX characters from its start
// (the last newline before, or the piece's start): so every byte is read
// at most about twice, whatever the lengths of the lines. `final` when the
// piece ends the input as the file stands; a file that ended sooner than
// it was (it shrank) ends there. Called with the lock held, in order.
uint64_t cut_after(pieces& work, uint64_t from, bool& final, bool& failed) {
  char window[PARALLEL_CUT_WINDOW];
  final = false;
  const uint64_t nominal = from + work.piece_bytes;
  if (nominal >= work.total) look_at_end(work);
  if (nominal >= work.total) {
    final = true;
    return work.total;
  }
  const uint64_t search_end = nominal - 1 + PARALLEL_CUT_SEARCH;
  uint64_t at = nominal - 1;
  while (at < search_end) {
    if (at >= work.total) look_at_end(work);
    if (at >= work.total) {
      final = true;
      return work.total;
    }
    uint64_t want = work.total - at;
    if (want > sizeof window) want = sizeof window;
    if (want > search_end - at) want = search_end - at;
    const long got = read_for_border(work, window, want, at);
    if (got <= 0) {
      // The file ends here now.
      failed = got < 0;
      if (!failed) work.total = at;
      final = true;
      return at;
    }
    const void* newline = std::memchr(window, '\n', static_cast<std::size_t>(got));
    if (newline != nullptr) return at + static_cast<uint64_t>(static_cast<const char*>(newline) - window) + 1;
    at += static_cast<uint64_t>(got);
  }
  // A long line: where does it start?
  uint64_t line_start = from;
  for (uint64_t back = nominal - 1; back > from;) {
    const uint64_t want = back - from < sizeof window ? back - from : sizeof window;
    const long got = read_for_border(work, window, want, back - want);
    if (got != static_cast<long>(want)) break;  // a file that shrank: its next read says so
    uint64_t i = want;
    while (i > 0 && window[i - 1] != '\n') --i;
    if (i > 0) {
      line_start = back - want + i;
      break;
    }
    back -= want;
  }
  return line_start + (search_end - line_start) / SPACE_MAX * SPACE_MAX;
}

// The lines of a piece as the reader cuts them: a line of L characters and
// its newline is L / SPACE_MAX + 1 lines (a longer line is read in pieces
// of SPACE_MAX characters), a last line without a newline is as many as
// its pieces.
int64_t lines_in(const char* at, std::size_t length) {
  int64_t lines = 0;
  const char* const end = at + length;
  while (at < end) {
    // Every line that ends within the next SPACE_MAX bytes is one line: a
    // count of newlines says how many there are, up to the last of them.
    const std::size_t window = static_cast<std::size_t>(end - at) < SPACE_MAX ? end - at : SPACE_MAX;
    const char* last = at + window;
    while (last > at && last[-1] != '\n') --last;
    if (last > at) {
      const char* const after = last;
      lines += count_newlines(reinterpret_cast<const unsigned char*>(at), static_cast<int>(after - at));
      at = after;
      continue;
    }
    // A line of SPACE_MAX characters or more, or the last line without
    // its newline.
    const void* newline = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    if (newline == nullptr) {
      lines += (end - at + SPACE_MAX - 1) / SPACE_MAX;
      break;
    }
    lines += (static_cast<const char*>(newline) - at) / SPACE_MAX + 1;
    at = static_cast<const char*>(newline) + 1;
  }
  return lines;
}
