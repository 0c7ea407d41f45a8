// Formatting of messages: every text rix tells the user is built here,
// whole, before it is written, so that one message is one write.
#pragma once

#include <cstdarg>
#include <string>

// Appends the format, formatted with its arguments, to `out`; false when
// `out` could not grow (memory.h), and it is as it was.
[[gnu::format(printf, 2, 3)]] bool append_message(std::string& out, const char* format, ...);
bool append_message_list(std::string& out, const char* format, va_list arguments);

// A script error found while compiling: the message exactly as the command
// line writes it to standard error. Once `failed`, every compile step
// returns at once, and the message stays the first one.
struct script_error {
  bool failed = false;
  std::string text;
};

// Records the script error: "rix: ", the format with `line` (the script
// line being compiled) for its %s, and a newline; a format without %s
// ignores the line. Returns POSITION_FAIL, for the caller to hand on.
int report_script_error(script_error& error, const char* format, const unsigned char* line);
