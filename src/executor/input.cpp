// The input stream: inputs are read in large blocks into a buffer of rix's
// own, and lines are cut out of it with memchr. The look-ahead for the last
// line only asks whether another byte exists, so no push-back is needed.
//
// Blocks are read with fread, which waits for a whole block or the end of
// the input: a line typed at a terminal is processed once the block fills
// or the input ends.
#include <cstring>

#include "executor/cycle.h"

namespace {
struct input_stream {
  std::FILE* file = nullptr;
  const char* name = "-";  // as messages show it
  int position = 0;        // next unread byte in block
  int end = 0;             // bytes in block
  bool ended = false;      // end of file or read error seen
  unsigned char block[INPUT_BLOCK_SIZE];
};
input_stream input;
}  // namespace

// Refills the block; false when the input has no more bytes. A read error is
// reported and ends this input; the run goes on and fails in the end.
static bool fill_block() {
  if (input.ended || input.file == nullptr) return false;
  std::size_t got = std::fread(input.block, 1, sizeof input.block, input.file);
  if (got == 0) {
    input.ended = true;
    if (std::ferror(input.file)) {
      warn("read error on %s\n", input.name);
      mark_run_failed();
    }
    return false;
  }
  input.position = 0;
  input.end = static_cast<int>(got);
  return true;
}

bool open_input(const char* name) {
  input.position = input.end = 0;
  input.ended = false;
  if (name == nullptr) {
    input.file = stdin;
    input.name = "-";
  } else {
    input.file = std::fopen(name, "r");
    input.name = name;
    if (input.file == nullptr) return false;
  }
  // The stream's own buffer would only copy every block once more.
  std::setvbuf(input.file, nullptr, _IONBF, 0);
  return true;
}

void close_input() {
  if (input.file != nullptr && input.file != stdin) std::fclose(input.file);
  input.file = nullptr;
}

bool input_at_end() { return input.position == input.end && !fill_block(); }

int read_input_line(int at, int size) {
  if (input.position == input.end && !fill_block()) return REF_NONE;
  unsigned char* text = pattern_space + at;
  int room = size - 1;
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
  ++cycle.line_number;

  // The text ends at the first newline or NUL; after a NUL the rest of what
  // was read is lost and the line counts as having no newline.
  int length = newline ? stored - 1 : stored;
  const void* nul = std::memchr(text, 0, static_cast<std::size_t>(length));
  if (nul != nullptr) {
    length = static_cast<int>(static_cast<const unsigned char*>(nul) - text);
    newline = false;
  }
  text[length] = 0;
  cycle.line_had_newline = newline;

  if (compiler.uses_last_line && run.arguments_left == 0 && input_at_end()) cycle.last_line = true;
  return at + length;
}

void reset_input_state() {
  close_input();
  input.position = input.end = 0;
  input.ended = false;
  input.name = "-";
}
