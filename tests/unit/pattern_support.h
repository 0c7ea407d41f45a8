// Driving the pattern engine directly: a pattern is compiled from the script
// line in pattern_space, as the parser leaves it, and matched against a text
// put into the same buffer afterwards.
#pragma once

#include <cstring>
#include <string>

#include "compiler/script.h"
#include "driver/driver.h"
#include "executor/executor.h"
#include "pattern/pattern.h"

namespace pattern_support {

// Makes `line` the script line and compiles the pattern at its start, ended
// by `delimiter`, into the pool at compiler.text_pool_next. Returns what
// compile_pattern returns.
inline int compile_line(const std::string& line, unsigned char delimiter = '/') {
  std::memcpy(pattern_space, line.data(), line.size());
  pattern_space[line.size()] = 0;
  shared.compile_cursor = pattern_space;
  return compile_pattern(compiler.text_pool_next, delimiter);
}

// The same for a pattern text that the delimiter closes.
inline int compile_text(const std::string& pattern, unsigned char delimiter = '/') {
  return compile_line(pattern + static_cast<char>(delimiter), delimiter);
}

// Makes `text` the current text, as the editing cycle would.
inline void set_text(const std::string& text) {
  std::memcpy(pattern_space, text.data(), text.size());
  pattern_space[text.size()] = 0;
  shared.pattern_end = static_cast<int>(text.size());
}

// A POSIX extended regular expression that matches `text` literally.
inline std::string literally(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace pattern_support
