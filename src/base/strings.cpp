// The growth of strings (memory.h). This one file is built with exceptions:
// a string may be a caller's, and its allocator (the caller's operator new)
// may throw; the throw ends here, so that it never passes through code
// built without exceptions, whose frames it would leave without their
// cleanups: threads still running, memory and files left behind.
#include "base/memory.h"

bool string_append(std::string& into, const void* bytes, std::size_t length) noexcept {
  try {
    into.append(static_cast<const char*>(bytes), length);
    return true;
  } catch (...) {
    return false;
  }
}

bool string_resize(std::string& text, std::size_t size) noexcept {
  try {
    text.resize(size);
    return true;
  } catch (...) {
    return false;
  }
}
