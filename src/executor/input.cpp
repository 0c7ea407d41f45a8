// The input stream: inputs are read in large blocks into a buffer of rix's
// own, and lines are cut out of it. The look-ahead for the last line only
// asks whether another byte exists, so no push-back is needed.
//
// A refill is one read(2) of up to a block, taking what is there: a regular
// file fills the block at once, while a pipe or a terminal hands over what
// has arrived, so a line is processed as soon as its newline is in.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fuzz_hooks.h"
#include "executor/executor.h"

namespace {
struct input_stream {
  int descriptor = -1;
  bool standard = false;   // the descriptor is standard input's
  const char* name = "-";  // as messages show it
  int position = 0;        // next unread byte in block
  int end = 0;             // bytes in block
  bool ended = false;      // end of file or read error seen
  // The first NUL in the block at or after `position`, or `end` when there
  // is none: the block is searched for NUL once, not every line.
  int nul_at = 0;
  alignas(64) unsigned char block[INPUT_BLOCK_SIZE + BUFFER_SLACK];
};
input_stream input;
}  // namespace

// The first NUL of the block from `from` on, or the block's end.
static int find_nul(int from) {
  const void* nul = std::memchr(input.block + from, 0, static_cast<std::size_t>(input.end - from));
  return nul == nullptr ? input.end : static_cast<int>(static_cast<const unsigned char*>(nul) - input.block);
}

// Refills the block; false when the input has no more bytes. A read error is
// reported and ends this input; the run goes on and fails in the end.
static bool fill_block() {
  if (input.ended || input.descriptor < 0) return false;
  // The read may wait for a writer; a terminal must show by then everything
  // written so far (the print of `n`, a `p` before `N`, the line before the
  // look-ahead for the last line).
  if (shared.standard_output_terminal) flush_standard_output();
  ssize_t got;
  do {
    got = ::read(input.descriptor, input.block, INPUT_BLOCK_SIZE);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    input.ended = true;
    if (got < 0) {
      warn("read error on %s\n", input.name);
      mark_run_failed();
    }
    return false;
  }
  input.position = 0;
  input.end = static_cast<int>(got);
  input.nul_at = find_nul(0);
  return true;
}

// An input that is one of the outputs would be read while it is written:
// every line read is written again, and the file grows without end. Only a
// regular file can do that; devices, pipes and terminals are never refused.
static bool input_is_an_output() {
  struct stat status;
  if (::fstat(input.descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return output_writing_to(status.st_dev, status.st_ino) != REF_NONE;
}

int open_input(const char* name) {
  input.position = input.end = 0;
  input.ended = false;
  if (name == nullptr) {
    input.descriptor = STDIN_FILENO;
    input.standard = true;
    input.name = "-";
  } else {
    input.standard = false;
    do {
      input.descriptor = ::open(name, O_RDONLY);
    } while (input.descriptor < 0 && errno == EINTR);
    input.name = name;
    if (input.descriptor < 0) return INPUT_UNOPENED;
  }
  if (!input_is_an_output()) return INPUT_OPENED;
  close_input();
  return INPUT_IS_OUTPUT;
}

// Where each output writes, as the files stand before any is opened: the
// preset streams as identified, the named paths by what they name now.
struct file_identity {
  dev_t device;
  ino_t inode;
};

static bool same_as_an_output(const struct stat& status, const file_identity* outputs, int count) {
  if (!S_ISREG(status.st_mode)) return false;
  for (int i = 0; i < count; ++i)
    if (outputs[i].device == status.st_dev && outputs[i].inode == status.st_ino) return true;
  return false;
}

bool inputs_are_outputs(char* const* names, int count) {
  file_identity outputs[OUTPUT_FILE_TABLE_SIZE];
  int known = 0;
  for (int i = 0; i < shared.output_file_count; ++i) {
    const output_file& entry = output_files[i];
    struct stat status;
    if (entry.opened) {
      if (entry.regular) outputs[known++] = {entry.device, entry.inode};
    } else if (stat(fuzz_script_path(reinterpret_cast<const char*>(entry.path)), &status) == 0 &&
               S_ISREG(status.st_mode)) {
      outputs[known++] = {status.st_dev, status.st_ino};
    }
  }
  bool any = false;
  struct stat status;
  if (count == 0) {
    if (::fstat(STDIN_FILENO, &status) == 0 && same_as_an_output(status, outputs, known)) {
      warn("input file %s is also an output\n", "-");
      any = true;
    }
    return any;
  }
  for (int i = 0; i < count; ++i) {
    if (::stat(names[i], &status) != 0 || !same_as_an_output(status, outputs, known)) continue;
    warn("input file %s is also an output\n", names[i]);
    any = true;
  }
  return any;
}

// Standard input is shared with whatever runs after rix, as in
// "{ rix 1q; cat; } < file": when it is a regular file, the bytes read ahead
// into the block but not used (the look-ahead's included) are given back by
// moving the file offset to just after the last line used. A pipe or a
// terminal cannot take bytes back; what was read from it is gone.
static void give_back_unread_input() {
  int unread = input.end - input.position;
  if (unread == 0) return;
  struct stat status;
  if (::fstat(input.descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return;
  if (::lseek(input.descriptor, -static_cast<off_t>(unread), SEEK_CUR) >= 0) input.position = input.end;
}

void close_input() {
  if (input.standard) {
    give_back_unread_input();
  } else if (input.descriptor >= 0) {
    ::close(input.descriptor);
  }
  input.descriptor = -1;
  input.standard = false;
}

bool input_at_end() { return input.position == input.end && !fill_block(); }

// The line ends in the block: one search for its newline, one copy, and
// the NUL test is a comparison with the block's first NUL.
static int read_line_in_block(unsigned char* text, int length) {
  const int start = input.position;
  input.position += length + 1;
  if (input.nul_at < start + length) {
    // The text ends at the NUL; the rest of the line is lost and the line
    // counts as having no newline.
    length = input.nul_at - start;
    input.nul_at = find_nul(input.position);
    cycle.line_had_newline = false;
  } else {
    cycle.line_had_newline = true;
  }
  copy_line(text, input.block + start, static_cast<std::size_t>(length));
  text[length] = 0;
  return length;
}

// A line that runs past the block, or past `room` characters.
static int read_line_across_blocks(unsigned char* text, int room) {
  int stored = 0;
  bool newline = false;
  while (stored < room) {
    if (input.position == input.end && !fill_block()) break;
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
  if (input.nul_at < input.position) input.nul_at = find_nul(input.position);
  text[length] = 0;
  cycle.line_had_newline = newline;
  return length;
}

// Newlines in the `length` bytes at `from`, sixteen bytes at a time: each
// lane of a byte counter counts its newlines for up to 255 blocks, then the
// lanes are added up.
typedef unsigned char byte_lanes __attribute__((vector_size(16)));

static int count_newlines(const unsigned char* from, int length) {
  int count = 0;
  int i = 0;
  while (length - i >= 16) {
    byte_lanes lanes = {};
    for (int blocks = 0; blocks < 255 && length - i >= 16; ++blocks, i += 16) {
      byte_lanes bytes;
      std::memcpy(&bytes, from + i, sizeof bytes);
      lanes -= bytes == '\n';  // a match is -1 in its lane
    }
    for (int lane = 0; lane < 16; ++lane) count += lanes[lane];
  }
  for (; i < length; ++i) count += from[i] == '\n' ? 1 : 0;
  return count;
}

const unsigned char* input_ahead(int& length) {
  if (input.position == input.end && !fill_block()) {
    length = 0;
    return nullptr;
  }
  length = input.end - input.position;
  return input.block + input.position;
}

int pass_lines(int64_t most, int span, bool print, const unsigned char*& passed) {
  // A line whose newline is the block's last byte may be the last line of
  // the input: only the look-ahead can tell, so it is never passed over.
  int limit = input.end - 1;
  if (input.position + span < limit) limit = input.position + span;
  // A printed line with a NUL byte would not be printed as it stands.
  if (print && input.nul_at < limit) limit = input.nul_at;
  if (most <= 0 || input.position >= limit) return 0;
  // Most often the stretch ends inside the first line: a forward search
  // says so at once, where the walk back from the limit would cross it.
  if (std::memchr(input.block + input.position, '\n', static_cast<std::size_t>(limit - input.position)) == nullptr)
    return 0;
  int end = limit;  // just after the last newline before the limit
  while (end > input.position && input.block[end - 1] != '\n') --end;
  // A line of SPACE_MAX characters or more is read as several lines, each
  // with a number of its own: passing stops where such a line begins.
  // Stepping from line start to the last newline within SPACE_MAX bytes
  // finds one, at the cost of a short search every SPACE_MAX bytes.
  int checked = input.position;
  while (end - checked > SPACE_MAX) {
    int next = checked + SPACE_MAX;
    while (next > checked && input.block[next - 1] != '\n') --next;
    if (next == checked) break;
    checked = next;
  }
  if (end - checked > SPACE_MAX) end = checked;
  if (end == input.position) return 0;
  const unsigned char* from = input.block + input.position;
  int lines = count_newlines(from, end - input.position);
  if (lines > most) {
    // Fewer lines than the stretch holds: walk them.
    end = input.position;
    for (lines = 0; lines < most; ++lines)
      end = static_cast<int>(static_cast<const unsigned char*>(
                std::memchr(input.block + end, '\n', static_cast<std::size_t>(limit - end)))
                - input.block) + 1;
  }
  passed = from;
  const int bytes = end - input.position;
  input.position = end;
  cycle.line_number += lines;
  if (input.nul_at < input.position) input.nul_at = find_nul(input.position);
  return bytes;
}

int read_input_line(int at, int size) {
  if (input.position == input.end && !fill_block()) return REF_NONE;
  unsigned char* text = pattern_space + at;
  const int room = size - 1;
  int available = input.end - input.position;
  if (available > room) available = room;
  const unsigned char* from = input.block + input.position;
  const unsigned char* newline = find_byte(from, static_cast<std::size_t>(available), '\n');
  const int length = newline != nullptr ? read_line_in_block(text, static_cast<int>(newline - from))
                                        : read_line_across_blocks(text, room);
  ++cycle.line_number;

  if (compiler.uses_last_line && run.arguments_left == 0 && input_at_end()) cycle.last_line = true;
  return at + length;
}

void reset_input_state() {
  close_input();
  input.position = input.end = 0;
  input.ended = false;
  input.name = "-";
}
