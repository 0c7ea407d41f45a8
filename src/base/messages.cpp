// Formatting of messages (messages.h).
#include "base/messages.h"

#include <cstdio>

#include "base/memory.h"

#include "rix_limits.h"

bool append_message_list(std::string& out, const char* format, va_list arguments) {
  // Most messages fit a line; a longer one (it quotes a script line of up to
  // 4,000 characters) is formatted again at its full length.
  char line[256];
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(line, sizeof line, format, arguments);
  bool grown = true;
  if (length < 0) {
    // A format that cannot be formatted: no message, and nothing lost.
  } else if (static_cast<std::size_t>(length) < sizeof line) {
    grown = string_append(out, line, static_cast<std::size_t>(length));
  } else {
    const std::size_t at = out.size();
    grown = string_resize(out, at + static_cast<std::size_t>(length) + 1);
    if (grown) {
      std::vsnprintf(out.data() + at, static_cast<std::size_t>(length) + 1, format, again);
      out.resize(at + static_cast<std::size_t>(length));
    }
  }
  va_end(again);
  return grown;
}

bool append_message(std::string& out, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const bool grown = append_message_list(out, format, arguments);
  va_end(arguments);
  return grown;
}

int report_script_error(script_error& error, const char* format, const unsigned char* line) {
  if (error.failed) return POSITION_FAIL;
  error.failed = true;
  error.text = "rix: ";
  // The format is one of the compiler's fixed messages, each with at most
  // one %s: the script line.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  append_message(error.text, format, reinterpret_cast<const char*>(line));
#pragma GCC diagnostic pop
  error.text += '\n';
  return POSITION_FAIL;
}
