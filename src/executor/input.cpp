// The input stream: inputs are read in large blocks into a buffer of rix's
// own, and lines are cut out of it. The look-ahead for the last line only
// asks whether another byte exists, so no push-back is needed.
//
// A refill is one read(2) of up to a block, taking what is there: a regular
// file fills the block at once, while a pipe or a terminal hands over what
// has arrived, so a line is processed as soon as its newline is in.
#include <cstdint>
#include <cstring>

#include "base/platform.h"
#include "base/processor.h"
#include "executor/input.h"
#include "executor/output.h"
#include "executor/run.h"

int nul_ahead(input_stream& input) {
  if (input.nul_at < input.position) {
    const unsigned char* block = input.block;
    const void* nul = std::memchr(block + input.position, 0, static_cast<std::size_t>(input.end - input.position));
    input.nul_at = nul == nullptr ? input.end : static_cast<int>(static_cast<const unsigned char*>(nul) - block);
  }
  return input.nul_at;
}

// Maps the rest of a regular file, when it is big enough to pay.
static void try_map(input_stream& input) {
  input.map_tried = true;
  uint64_t size = 0;
  uint64_t offset = 0;
  if (!os_regular_extent(input.descriptor, size, offset) || offset >= size || size - offset < INPUT_MAP_MIN_BYTES)
    return;
  const uint64_t granularity = os_map_granularity();
  const uint64_t start = offset / granularity * granularity;
  if (size - start > static_cast<uint64_t>(SIZE_MAX)) return;
  const auto length = static_cast<std::size_t>(size - start);
  input.map = os_map(input.descriptor, start, length, input.map_slot);
  if (input.map == nullptr) return;
  input.map_offset = start;
  input.map_length = length;
  input.map_taken = static_cast<std::size_t>(offset - start);
  input.map_usable = length - BUFFER_SLACK;
}

// Ends the map; the descriptor's offset is left as it is. True unless a
// fault was mended in it: the file shrank under a window being read, and
// zeros stood for what it lost.
static bool unmap_input(input_stream& input) {
  const bool sound = !os_map_faulted(input.map_slot);
  os_unmap(input.map, input.map_length, input.map_slot);
  input.map = nullptr;
  input.map_slot = -1;
  return sound;
}

// The next window of a map, or 0 past its usable bytes (the rest is read
// then, from where the map stopped). -1 when a window read before was
// mended (the file shrank while it was read): the input is lost there.
static long map_block(input_stream& input) {
  if (os_map_faulted(input.map_slot)) {
    unmap_input(input);
    return -1;
  }
  // The window read so far is done with (its bytes are used before the
  // next block is asked for).
  if (input.block >= input.map && input.block < input.map + input.map_length)
    os_map_done(input.block, static_cast<std::size_t>(input.map + input.map_taken - input.block));
  if (input.map_taken < input.map_usable) {
    std::size_t take = input.map_usable - input.map_taken;
    if (take > static_cast<std::size_t>(INPUT_MAP_WINDOW)) take = INPUT_MAP_WINDOW;
    const unsigned char* const at = input.map + input.map_taken;
    // A file that shrank fails this and is read from here: a read says
    // where it ends now. (The size is asked, not the pages read in ahead:
    // a page that holds the file's new end reads as zeros past it without
    // a fault, and reading the pages in by advice cost a select on a file
    // in the page cache a seventh more than the faults that map sixteen
    // pages each.)
    uint64_t size = 0;
    uint64_t offset = 0;
    const uint64_t window_end = input.map_offset + input.map_taken + take + BUFFER_SLACK;
    if (os_regular_extent(input.descriptor, size, offset) && size >= window_end) {
      input.block = at;
      input.map_taken += take;
      return static_cast<long>(take);
    }
  }
  const uint64_t resume = input.map_offset + input.map_taken;
  if (!unmap_input(input)) return -1;
  return os_seek(input.descriptor, resume) ? 0 : -1;
}

// The next block of the input: what one read hands over, or the next
// block of bytes in memory.
static long read_block(input_stream& input) {
  if (input.map == nullptr && input.may_map && !input.map_tried && input.bytes == nullptr && !input.in_place)
    try_map(input);
  if (input.map != nullptr) {
    const long got = map_block(input);
    if (got != 0) return got;
  }
  if (input.in_place) {
    const std::size_t take = input.size - input.taken;
    input.block = input.bytes;
    input.taken = input.size;
    return static_cast<long>(take);
  }
  input.block = input.own_block.get();
  if (input.bytes == nullptr) return os_read(input.descriptor, input.own_block.get(), INPUT_BLOCK_SIZE);
  std::size_t take = input.size - input.taken;
  if (take > static_cast<std::size_t>(INPUT_BLOCK_SIZE)) take = INPUT_BLOCK_SIZE;
  std::memcpy(input.own_block.get(), input.bytes + input.taken, take);
  input.taken += take;
  return static_cast<long>(take);
}

// Refills the block; false when the input has no more bytes. A read error is
// reported and ends this input; the run goes on and fails in the end.
static bool fill_block(run_record& run) {
  input_stream& input = run.input;
  if (input.ended || (input.descriptor < 0 && input.bytes == nullptr)) return false;
  // The read may wait for a writer; a terminal must show by then everything
  // written so far (the print of `n`, a `p` before `N`, the line before the
  // look-ahead for the last line).
  if (run.channels.standard_output_terminal) flush_standard_output(run);
  if (!input.in_place && input.own_block == nullptr) {
    input.own_block = make_aligned_bytes(INPUT_BLOCK_SIZE + BUFFER_SLACK);
    if (input.own_block == nullptr) {
      input.ended = true;
      run_out_of_memory(run);
      return false;
    }
  }
  const long got = read_block(input);
  if (got <= 0) {
    input.ended = true;
    if (got < 0) {
      warn(run, "read error on %s\n", input.name);
      mark_run_failed(run);
    }
    return false;
  }
  input.position = 0;
  input.end = static_cast<int>(got);
  input.read_total += static_cast<uint64_t>(got);
  input.nul_at = -1;
  return true;
}

// An input that is one of the outputs would be read while it is written:
// every line read is written again, and the file grows without end. Only a
// regular file can do that; devices, pipes and terminals are never refused.
static bool input_is_an_output(run_record& run) {
  const file_identity identity = os_identify(run.input.descriptor);
  if (!identity.regular) return false;
  for (int i = 0; i < run.script.output_file_count; ++i) {
    const channel* out = output_channel(run, i);
    if (out != nullptr && same_file(identity, out->identity)) return true;
  }
  return false;
}

static void start_input(input_stream& input) {
  input.may_map = input.map_tried = false;
  input.map = nullptr;
  input.map_slot = -1;
  input.block = nullptr;
  input.position = input.end = 0;
  input.nul_at = -1;
  input.ended = false;
  input.in_place = false;
  input.read_total = 0;
  input.bytes = nullptr;
  input.size = input.taken = 0;
}

int open_input(run_record& run, const char* name) {
  input_stream& input = run.input;
  start_input(input);
  input.standard = false;
  input.descriptor = os_open_read(name);
  input.name = name;
  input.may_map = run.options.map_inputs;
  if (input.descriptor < 0) return INPUT_UNOPENED;
  if (!input_is_an_output(run)) return INPUT_OPENED;
  close_input(run);
  return INPUT_IS_OUTPUT;
}

int open_standard_input(run_record& run, int descriptor, const unsigned char* bytes, std::size_t size) {
  input_stream& input = run.input;
  start_input(input);
  input.standard = true;
  input.name = "-";
  input.descriptor = descriptor;
  input.may_map = run.options.map_inputs;
  if (descriptor < 0) {
    // Bytes in memory: never one of the outputs.
    input.bytes = bytes;
    input.size = size;
    return INPUT_OPENED;
  }
  if (!input_is_an_output(run)) return INPUT_OPENED;
  input.descriptor = -1;
  input.standard = false;
  return INPUT_IS_OUTPUT;
}

void open_piece_input(run_record& run, const unsigned char* bytes, std::size_t size, const char* name) {
  input_stream& input = run.input;
  start_input(input);
  input.standard = false;
  input.descriptor = -1;
  input.name = name;
  input.bytes = bytes;
  input.size = size;
  input.in_place = true;
}

// Standard input is shared with whatever runs after rix, as in
// "{ rix 1q; cat; } < file": when it is a regular file, the bytes read ahead
// into the block but not used (the look-ahead's included) are given back by
// moving the file offset to just after the last line used. A pipe or a
// terminal cannot take bytes back; what was read from it is gone. A run
// that ended on a failure leaves the offset where it is.
static void give_back_unread_input(run_record& run) {
  input_stream& input = run.input;
  const int unread = input.end - input.position;
  if (unread == 0 || input.descriptor < 0 || run.stop == RUN_FAILED || run.stop == RUN_BOUNDED) return;
  uint64_t size = 0;
  uint64_t offset = 0;
  if (!os_regular_extent(input.descriptor, size, offset) || offset < static_cast<uint64_t>(unread)) return;
  if (os_seek(input.descriptor, offset - static_cast<uint64_t>(unread))) input.position = input.end;
}

// Ends the map of the run's input; one mended while it was read lost
// bytes, and the run says so and fails.
static void end_map(run_record& run) {
  input_stream& input = run.input;
  if (unmap_input(input)) return;
  warn(run, "read error on %s\n", input.name);
  mark_run_failed(run);
}

// A map's place in the file becomes the descriptor's offset, as reads
// would have left it.
static void leave_map(run_record& run) {
  input_stream& input = run.input;
  const uint64_t at = input.map_offset + input.map_taken;
  end_map(run);
  os_seek(input.descriptor, at);
}

void release_input_map(run_record& run) {
  if (run.input.map != nullptr) end_map(run);
}

void close_input(run_record& run) {
  input_stream& input = run.input;
  if (input.map != nullptr) leave_map(run);
  if (input.standard) {
    give_back_unread_input(run);
  } else if (input.descriptor >= 0) {
    os_close(input.descriptor);
  }
  input.descriptor = -1;
  input.bytes = nullptr;
  input.standard = false;
}

bool input_at_end(run_record& run) { return run.input.position == run.input.end && !fill_block(run); }

// The line ends in the block: one search for its newline, one copy, and
// the NUL test is a comparison with the block's first NUL.
static int read_line_in_block(run_record& run, unsigned char* text, int length) {
  input_stream& input = run.input;
  const int start = input.position;
  const int nul = nul_ahead(input);
  input.position += length + 1;
  if (nul < start + length) {
    // The text ends at the NUL; the rest of the line is lost and the line
    // counts as having no newline.
    length = nul - start;
    run.cycle.line_had_newline = false;
  } else {
    run.cycle.line_had_newline = true;
  }
  copy_line(text, input.block + start, static_cast<std::size_t>(length));
  text[length] = 0;
  return length;
}

// A line that runs past the block, or past `room` characters.
static int read_line_across_blocks(run_record& run, unsigned char* text, int room) {
  input_stream& input = run.input;
  int stored = 0;
  bool newline = false;
  while (stored < room) {
    if (input.position == input.end && !fill_block(run)) break;
    int take = input.end - input.position;
    if (take > room - stored) take = room - stored;
    const unsigned char* from = input.block + input.position;
    const void* found = std::memchr(from, '\n', static_cast<std::size_t>(take));
    if (found != nullptr) take = static_cast<int>(static_cast<const unsigned char*>(found) - from) + 1;
    std::memcpy(text + stored, from, static_cast<std::size_t>(take));
    stored += take;
    input.position += take;
    if (found != nullptr) {
      newline = true;
      break;
    }
  }
  // The text ends at the first newline or NUL; after a NUL the rest of what
  // was read is lost and the line counts as having no newline.
  int length = newline ? stored - 1 : stored;
  const void* nul = std::memchr(text, 0, static_cast<std::size_t>(length));
  if (nul != nullptr) {
    length = static_cast<int>(static_cast<const unsigned char*>(nul) - text);
    newline = false;
  }
  text[length] = 0;
  run.cycle.line_had_newline = newline;
  return length;
}

// Newlines in the `length` bytes at `from`, sixteen bytes at a time (32
// where the processor has AVX2: counting is most of passing lines in bulk,
// and of a piece of a parallel run before its edit): each lane of a byte
// counter counts its newlines for up to 255 blocks, then the lanes are
// added up. Four blocks a step while they last: one load a step left the
// loop waiting on each load in turn, at half the speed of a search for a
// byte over the same block.
template <typename lanes_type>
static inline int count_newlines_in_lanes(const unsigned char* from, int length) {
  constexpr int width = static_cast<int>(sizeof(lanes_type));
  int count = 0;
  int i = 0;
  while (length - i >= width) {
    lanes_type lanes = {};
    int blocks = 0;
    for (; blocks <= 255 - 4 && length - i >= 4 * width; blocks += 4, i += 4 * width) {
      for (int k = 0; k < 4; ++k) {
        lanes_type bytes;
        std::memcpy(&bytes, from + i + k * width, sizeof bytes);
        lanes -= bytes == '\n';
      }
    }
    for (; blocks < 255 && length - i >= width; ++blocks, i += width) {
      lanes_type bytes;
      std::memcpy(&bytes, from + i, sizeof bytes);
      lanes -= bytes == '\n';  // a match is -1 in its lane
    }
    for (int lane = 0; lane < width; ++lane) count += lanes[lane];
  }
  for (; i < length; ++i) count += from[i] == '\n' ? 1 : 0;
  return count;
}

typedef unsigned char byte_lanes __attribute__((vector_size(16)));

#if RIX_WIDE_SCANS_AVX2
typedef unsigned char wide_byte_lanes __attribute__((vector_size(32)));

__attribute__((target("avx2"))) static int count_newlines_wide(const unsigned char* from, int length) {
  return count_newlines_in_lanes<wide_byte_lanes>(from, length);
}
#endif

int count_newlines(const unsigned char* from, int length) {
#if RIX_WIDE_SCANS_AVX2
  if (avx2_scans()) return count_newlines_wide(from, length);
#endif
  return count_newlines_in_lanes<byte_lanes>(from, length);
}

const unsigned char* input_ahead(run_record& run, int& length) {
  input_stream& input = run.input;
  if (input.position == input.end && !fill_block(run)) {
    length = 0;
    return nullptr;
  }
  length = input.end - input.position;
  return input.block + input.position;
}

int passable_bytes(const run_record& run) {
  const input_stream& input = run.input;
  // A line whose newline is the block's last byte may be the last line of
  // the input: only the look-ahead can tell, so it is not passed over;
  // unless the block ends where a piece of the input ends that is not its
  // last, and then the piece's last line is not the input's last either.
  const bool piece_goes_on = run.border.input_continues && input.bytes != nullptr && input.taken == input.size;
  int limit = piece_goes_on ? input.end : input.end - 1;
  // A run that is to yield passes the lines that its loop would read before
  // it yields, and no more: up to the line that holds its last byte. (So
  // the lines passed are the same however the input is cut.)
  if (run.border.yield_after > 0) {
    const uint64_t used = input_used(run);
    if (used >= run.border.yield_after) return 0;
    const uint64_t rest = run.border.yield_after - used;
    if (rest < static_cast<uint64_t>(limit - input.position)) {
      const int last = input.position + static_cast<int>(rest) - 1;
      const void* newline = std::memchr(input.block + last, '\n', static_cast<std::size_t>(limit - last));
      if (newline != nullptr) limit = static_cast<int>(static_cast<const unsigned char*>(newline) - input.block) + 1;
    }
  }
  return limit > input.position ? limit - input.position : 0;
}

int pass_lines(run_record& run, int64_t most, int span, bool print, const unsigned char*& passed) {
  input_stream& input = run.input;
  const unsigned char* const block = input.block;
  const int passable = passable_bytes(run);
  int limit = input.position + (span < passable ? span : passable);
  // A printed line with a NUL byte would not be printed as it stands.
  if (print && nul_ahead(input) < limit) limit = input.nul_at;
  if (most <= 0 || input.position >= limit) return 0;
  // Most often the stretch ends inside the first line: a forward search
  // says so at once, where the walk back from the limit would cross it.
  if (std::memchr(block + input.position, '\n', static_cast<std::size_t>(limit - input.position)) == nullptr)
    return 0;
  int end = line_start_before(block, input.position, limit);  // just after the last newline before the limit
  const unsigned char* from = block + input.position;
  // Counted first: the count reads the stretch in order, the way memory
  // brings it in fastest, where the look for long lines below steps
  // through it every SPACE_MAX bytes and, first, would wait on every page.
  int lines = count_newlines(from, end - input.position);
  // A line of SPACE_MAX characters or more is read as several lines, each
  // with a number of its own: passing stops where such a line begins.
  int checked = input.position;
  const int short_end = long_line_start(block, checked, end);
  if (short_end != end) {
    end = short_end;
    if (end == input.position) return 0;
    lines = count_newlines(from, end - input.position);
  }
  if (lines > most) {
    // Fewer lines than the stretch holds: walk them.
    end = input.position;
    for (lines = 0; lines < most; ++lines)
      end = static_cast<int>(static_cast<const unsigned char*>(
                std::memchr(block + end, '\n', static_cast<std::size_t>(limit - end)))
                - block) + 1;
  }
  passed = from;
  const int bytes = end - input.position;
  input.position = end;
  run.cycle.line_number += lines;
  run.counters.lines_passed += lines;
  return bytes;
}

int read_input_line(run_record& run, int at, int size) {
  input_stream& input = run.input;
  if (input.position == input.end && !fill_block(run)) return REF_NONE;
  unsigned char* text = run.pattern_space + at;
  const int room = size - 1;
  int available = input.end - input.position;
  if (available > room) available = room;
  const unsigned char* from = input.block + input.position;
  const unsigned char* newline = find_byte(from, static_cast<std::size_t>(available), '\n');
  const int length = newline != nullptr ? read_line_in_block(run, text, static_cast<int>(newline - from))
                                        : read_line_across_blocks(run, text, room);
  // A line read in place from a map that was mended meanwhile may hold the
  // zeros that stood for what the file lost: it is not the file's.
  if (input.map != nullptr && os_map_faulted(input.map_slot)) {
    input.position = input.end;
    input.ended = true;
    end_map(run);
    return REF_NONE;
  }
  ++run.cycle.line_number;

  if (run.script.uses_last_line && run.arguments_left == 0 && !run.border.input_continues && input_at_end(run))
    run.cycle.last_line = true;
  return at + length;
}
