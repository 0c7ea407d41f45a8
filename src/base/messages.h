// Formatting of messages: every text rix tells the user is built here,
// whole, before it is written, so that one message is one write.
#pragma once

#include <cstdarg>
#include <string>

// Appends the format, formatted with its arguments, to `out`; false when
// `out` could not grow (memory.h), and it is as it was.
[[gnu::format(printf, 2, 3)]] bool append_message(std::string& out, const char* format, ...);
bool append_message_list(std::string& out, const char* format, va_list arguments);

// The kinds of script error, one per message the compiler gives. ORDER
// ERROR: the order of rix::ErrorCode in include/rix/rix.h.
enum script_error_code : int {
  SCRIPT_ERROR_NONE = 0,
  SCRIPT_ERROR_MISSING_ARGUMENT,
  SCRIPT_ERROR_CANNOT_OPEN_SCRIPT,
  SCRIPT_ERROR_READ_ERROR,
  SCRIPT_ERROR_LINE_TOO_LONG,
  SCRIPT_ERROR_NO_SUCH_COMMAND,
  SCRIPT_ERROR_TRAILING_GARBAGE,
  SCRIPT_ERROR_GARBLED_ADDRESS,
  SCRIPT_ERROR_GARBLED_COMMAND,
  SCRIPT_ERROR_EMPTY_FIRST_PATTERN,
  SCRIPT_ERROR_PATTERN_NOT_TERMINATED,
  SCRIPT_ERROR_PATTERN_TOO_LONG,
  SCRIPT_ERROR_UNKNOWN_CHARACTER_CLASS,
  SCRIPT_ERROR_NO_ADDRESSES_ALLOWED,
  SCRIPT_ERROR_ONLY_ONE_ADDRESS_ALLOWED,
  SCRIPT_ERROR_DUPLICATE_LABEL,
  SCRIPT_ERROR_UNDEFINED_LABEL,
  SCRIPT_ERROR_UNCLOSED_BLOCK,
  SCRIPT_ERROR_UNOPENED_BLOCK,
  SCRIPT_ERROR_TOO_MANY_NESTED_BLOCKS,
  SCRIPT_ERROR_TOO_MANY_COMMANDS,
  SCRIPT_ERROR_TOO_MANY_LABELS,
  SCRIPT_ERROR_TOO_MANY_LINE_NUMBERS,
  SCRIPT_ERROR_TOO_MANY_W_FILES,
  SCRIPT_ERROR_TOO_MUCH_TEXT,
  SCRIPT_ERROR_UNKNOWN_OPTION,
  SCRIPT_ERROR_INTERNAL,
  SCRIPT_ERROR_OUT_OF_MEMORY,
  SCRIPT_ERROR_CODES
};

// A script error found while compiling: the message exactly as the command
// line writes it to standard error, and its kind. Once `failed`, every
// compile step returns at once, and the message stays the first one.
// `placed` once the compiler has said where the error stands.
struct script_error {
  bool failed = false;
  std::string text;
  int code = SCRIPT_ERROR_NONE;
  bool placed = false;
  int source = 0;  // the index of the source
  int line = 0;    // counted from 1
  int column = 0;  // counted from 1
  // A message of the compile (this one, or a notice) could not be formatted
  // for want of memory: the compile ends as out of memory, not with a text
  // cut short.
  bool memory_lost = false;
};

// Records an error of the given kind whose message is made otherwise
// (it names no script line); the text is left to the caller.
inline void fail_script(script_error& error, int code) {
  error.failed = true;
  error.code = code;
  error.text.clear();
}

// Records the script error: "rix: ", the format with `line` (the script
// line being compiled) for its %s, and a newline; a format without %s
// ignores the line. The kind is the one whose message the format is.
// Returns POSITION_FAIL, for the caller to hand on.
int report_script_error(script_error& error, const char* format, const unsigned char* line);
