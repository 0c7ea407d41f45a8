// The script line reader: delivers the script one line at a time from an
// argument's text or from a script file into the line buffer. A backslash
// always travels with the character after it, so an escaped newline stays
// inside the line.
#include <cstdio>

#include "base/run.h"
#include "base/text.h"
#include "compiler/script.h"

// A script line must fit the line buffer, like any other text. A longer one
// is refused with a script error in the manner of the table limits; the
// message quotes the part that fit.
static void store(unsigned char* buffer, int& length, int character) {
  if (length == SPACE_MAX) {
    buffer[length] = 0;
    report_script_error("script line too long: %s");
  }
  buffer[length++] = static_cast<unsigned char>(character);
}

// Copies the next line of the current argument. A backslash as the very last
// character of the argument stays the last character of the line.
static int copy_argument_line(unsigned char* buffer) {
  const char* p = compiler.argument_rest;
  int length = 0;
  for (;;) {
    unsigned char c = static_cast<unsigned char>(*p++);
    if (c == 0) {
      buffer[length] = 0;
      compiler.argument_rest = nullptr;
      return 1;
    }
    if (c == '\n') {
      buffer[length] = 0;
      compiler.argument_rest = p;
      return 1;
    }
    store(buffer, length, c);
    if (c == '\\' && *p != 0) store(buffer, length, static_cast<unsigned char>(*p++));
  }
}

// The end of the script file, or a failed read: a script that was only
// partly read must not run, so a read error ends the run before any input.
static int end_of_file_line(unsigned char* buffer, int length) {
  if (std::ferror(compiler.script_file)) {
    warn("read error on %s\n", compiler.script_file_name);
    end_run(EXIT_FAILURE_STATUS);
  }
  buffer[length] = 0;
  return length > 0 ? 1 : -1;
}

// Reads the next line of the script file. A last line without a newline is
// delivered like every other; so is a backslash right before the end.
static int read_file_line(unsigned char* buffer) {
  int length = 0;
  for (;;) {
    int c = std::getc(compiler.script_file);
    if (c == EOF) return end_of_file_line(buffer, length);
    if (c == '\n') {
      buffer[length] = 0;
      return 1;
    }
    store(buffer, length, c);
    if (c == '\\') {
      int next = std::getc(compiler.script_file);
      // The backslash is stored, so the line is delivered.
      if (next == EOF) return end_of_file_line(buffer, length);
      store(buffer, length, next);
    }
  }
}

int read_script_line(unsigned char* buffer) {
  switch (compiler.script_source) {
    case SOURCE_NEW_ARGUMENT:
      compiler.script_source = SOURCE_IN_ARGUMENT;
      if (run.arguments_left <= 1) end_run(EXIT_FAILURE_STATUS);
      ++run.argument_cursor;
      --run.arguments_left;
      compiler.argument_rest = *run.argument_cursor;
      return copy_argument_line(buffer);
    case SOURCE_IN_ARGUMENT:
      if (compiler.argument_rest == nullptr) return -1;
      return copy_argument_line(buffer);
    default:
      return read_file_line(buffer);
  }
}
