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

// The text of the -e that directly follows the current argument, consumed
// here, or null when there is none. Shells and tools that cannot put a
// newline inside one argument write "-e '1i\' -e 'header'", so an -e text
// that ends in a lone backslash goes on in the next one, as if the two were
// one text joined by a newline. "Directly follows" means: the very next
// argument is an option whose second character is 'e' (what the option scan
// takes for -e, "-expr" included) and a script text comes after it. Anything
// else between them (-n, an input file, an -e with nothing after it) ends the
// text where it is, and the option scan goes on from there as before.
static const char* take_following_option_text() {
  if (!compiler.argument_may_continue || run.arguments_left < 3) return nullptr;
  const char* option = run.argument_cursor[1];
  if (option[0] != '-' || option[1] != 'e') return nullptr;
  run.argument_cursor += 2;
  run.arguments_left -= 2;
  return *run.argument_cursor;
}

// Copies the next line of the current argument. A backslash as the very last
// character of the argument continues the line in the next -e text when one
// follows; otherwise it stays the last character of the line.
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
    if (c != '\\') continue;
    if (*p != 0) {
      store(buffer, length, static_cast<unsigned char>(*p++));
      continue;
    }
    const char* following = take_following_option_text();
    if (following == nullptr) continue;
    // The newline joins the backslash as its pair, just as an escaped line
    // end inside one argument does.
    store(buffer, length, '\n');
    p = following;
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
