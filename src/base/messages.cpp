// Formatting of messages (messages.h).
#include "base/messages.h"

#include <cstdio>
#include <cstring>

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

namespace {

// The compiler's messages that name the script line, by kind.
struct error_format {
  int code;
  const char* format;
};
constexpr error_format error_formats[] = {
    {SCRIPT_ERROR_LINE_TOO_LONG, "script line too long: %s"},
    {SCRIPT_ERROR_NO_SUCH_COMMAND, "no such command as %s"},
    {SCRIPT_ERROR_TRAILING_GARBAGE, "command \"%s\" has trailing garbage"},
    {SCRIPT_ERROR_GARBLED_ADDRESS, "garbled address %s"},
    {SCRIPT_ERROR_GARBLED_COMMAND, "garbled command %s"},
    {SCRIPT_ERROR_EMPTY_FIRST_PATTERN, "first RE must be non-null"},
    {SCRIPT_ERROR_PATTERN_NOT_TERMINATED, "RE not terminated: %s"},
    {SCRIPT_ERROR_PATTERN_TOO_LONG, "RE too long: %s"},
    {SCRIPT_ERROR_UNKNOWN_CHARACTER_CLASS, "unknown character class: %s"},
    {SCRIPT_ERROR_NO_ADDRESSES_ALLOWED, "no addresses allowed for %s"},
    {SCRIPT_ERROR_ONLY_ONE_ADDRESS_ALLOWED, "only one address allowed for %s"},
    {SCRIPT_ERROR_DUPLICATE_LABEL, "duplicate label %s"},
    {SCRIPT_ERROR_UNCLOSED_BLOCK, "too many {'s"},
    {SCRIPT_ERROR_UNOPENED_BLOCK, "too many }'s"},
    {SCRIPT_ERROR_TOO_MANY_NESTED_BLOCKS, "too many nested {'s: %s"},
    {SCRIPT_ERROR_TOO_MANY_COMMANDS, "too many commands, last was %s"},
    {SCRIPT_ERROR_TOO_MANY_LABELS, "too many labels: %s"},
    {SCRIPT_ERROR_TOO_MANY_LINE_NUMBERS, "too many line numbers"},
    {SCRIPT_ERROR_TOO_MANY_W_FILES, "too many w files"},
    {SCRIPT_ERROR_TOO_MUCH_TEXT, "too much text: %s"},
};

int code_of_format(const char* format) {
  for (const error_format& known : error_formats)
    if (std::strcmp(known.format, format) == 0) return known.code;
  return SCRIPT_ERROR_INTERNAL;
}

}  // namespace

int report_script_error(script_error& error, const char* format, const unsigned char* line) {
  if (error.failed) return POSITION_FAIL;
  error.failed = true;
  error.code = code_of_format(format);
  error.text = "rix: ";
  // The format is one of the compiler's fixed messages, each with at most
  // one %s: the script line.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  if (!append_message(error.text, format, reinterpret_cast<const char*>(line))) error.memory_lost = true;
#pragma GCC diagnostic pop
  error.text += '\n';
  return POSITION_FAIL;
}
