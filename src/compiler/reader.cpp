// The script line reader: delivers the script one line at a time from an
// argument's text or from a script file into the line buffer. A backslash
// always travels with the character after it, so an escaped newline stays
// inside the line.
#include "base/messages.h"
#include "base/platform.h"
#include "compiler/compiler.h"

namespace {

// A script line must fit the line buffer, like any other text. A longer one
// is refused with a script error in the manner of the table limits; the
// message quotes the part that fit.
bool store(compile_state& c, unsigned char* buffer, int& length, int character) {
  if (length == SPACE_MAX) {
    buffer[length] = 0;
    script_error_here(c, "script line too long: %s");
    return false;
  }
  buffer[length++] = static_cast<unsigned char>(character);
  return true;
}

// The text of the -e that directly follows the current argument, consumed
// here, or null when there is none. Shells and tools that cannot put a
// newline inside one argument write "-e '1i\' -e 'header'", so an -e text
// that ends in a lone backslash goes on in the next one, as if the two were
// one text joined by a newline. "Directly follows" means: the very next
// argument is an option whose second character is 'e' (what the option scan
// takes for -e, "-expr" included) and a script text comes after it. Anything
// else between them (-n, an input file, an -e with nothing after it) ends the
// text where it is, and the option scan goes on from there as before.
const char* take_following_option_text(compile_state& c) {
  if (!c.argument_may_continue || c.arguments_left < 3) return nullptr;
  const char* option = c.argument_cursor[1];
  if (option[0] != '-' || option[1] != 'e') return nullptr;
  c.argument_cursor += 2;
  c.arguments_left -= 2;
  return *c.argument_cursor;
}

// Copies the next line of the current argument. A backslash as the very last
// character of the argument continues the line in the next -e text when one
// follows; otherwise it stays the last character of the line.
int copy_argument_line(compile_state& c, unsigned char* buffer) {
  const char* p = c.argument_rest;
  int length = 0;
  for (;;) {
    unsigned char ch = static_cast<unsigned char>(*p++);
    if (ch == 0) {
      buffer[length] = 0;
      c.argument_rest = nullptr;
      return 1;
    }
    if (ch == '\n') {
      buffer[length] = 0;
      c.argument_rest = p;
      return 1;
    }
    if (!store(c, buffer, length, ch)) return -1;
    if (ch != '\\') continue;
    if (*p != 0) {
      if (!store(c, buffer, length, static_cast<unsigned char>(*p++))) return -1;
      continue;
    }
    const char* following = take_following_option_text(c);
    if (following == nullptr) continue;
    // The newline joins the backslash as its pair, just as an escaped line
    // end inside one argument does.
    if (!store(c, buffer, length, '\n')) return -1;
    p = following;
  }
}

// The next byte of the script file, or -1 at its end or on a failed read.
int next_file_byte(script_file_reader& file) {
  if (file.memory != nullptr) return file.memory_taken < file.memory_size ? file.memory[file.memory_taken++] : -1;
  if (file.position == file.end) {
    if (file.ended) return -1;
    const long got = os_read(file.descriptor, file.block, sizeof file.block);
    if (got <= 0) {
      file.ended = true;
      file.failed = got < 0;
      return -1;
    }
    file.position = 0;
    file.end = static_cast<int>(got);
  }
  return file.block[file.position++];
}

// The end of the script file, or a failed read: a script that was only
// partly read must not run, so a read error ends the run before any input.
int end_of_file_line(compile_state& c, unsigned char* buffer, int length) {
  if (c.script_file->failed) {
    fail_script(c.error, SCRIPT_ERROR_READ_ERROR);
    if (!append_message(c.error.text, "rix: read error on %s\n", c.script_file->name)) c.error.memory_lost = true;
    return -1;
  }
  buffer[length] = 0;
  return length > 0 ? 1 : -1;
}

// Reads the next line of the script file. A last line without a newline is
// delivered like every other; so is a backslash right before the end.
int read_file_line(compile_state& c, unsigned char* buffer) {
  script_file_reader& file = *c.script_file;
  int length = 0;
  for (;;) {
    int ch = next_file_byte(file);
    if (ch < 0) return end_of_file_line(c, buffer, length);
    if (ch == '\n') {
      buffer[length] = 0;
      return 1;
    }
    if (!store(c, buffer, length, ch)) return -1;
    if (ch == '\\') {
      int next = next_file_byte(file);
      // The backslash is stored, so the line is delivered.
      if (next < 0) return end_of_file_line(c, buffer, length);
      if (!store(c, buffer, length, next)) return -1;
    }
  }
}

}  // namespace

int read_script_line(compile_state& c, unsigned char* buffer) {
  if (failed(c)) return -1;
  switch (c.script_source) {
    case SOURCE_NEW_ARGUMENT:
      c.script_source = SOURCE_IN_ARGUMENT;
      // -e as the last argument: the run ends with status 2 and no message.
      if (c.arguments_left <= 1) {
        fail_script(c.error, SCRIPT_ERROR_MISSING_ARGUMENT);
        return -1;
      }
      ++c.argument_cursor;
      --c.arguments_left;
      c.argument_rest = *c.argument_cursor;
      return copy_argument_line(c, buffer);
    case SOURCE_IN_ARGUMENT:
      if (c.argument_rest == nullptr) return -1;
      return copy_argument_line(c, buffer);
    default:
      return read_file_line(c, buffer);
  }
}
