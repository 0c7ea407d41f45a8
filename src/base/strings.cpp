// The growth of strings (memory.h). This one file is built with exceptions:
// a string may be a caller's, and its allocator (the caller's operator new)
// may throw; the throw ends here, so that it never passes through code
// built without exceptions, whose frames it would leave without their
// cleanups: threads still running, memory and files left behind. A build
// without exceptions anywhere (the WebAssembly page) has no allocator that
// throws: one that fails ends the program.
#include "base/memory.h"

bool string_append(std::string& into, const void* bytes, std::size_t length) noexcept {
#if defined(__cpp_exceptions)
  try {
    into.append(static_cast<const char*>(bytes), length);
    return true;
  } catch (...) {
    return false;
  }
#else
  into.append(static_cast<const char*>(bytes), length);
  return true;
#endif
}

bool string_resize(std::string& text, std::size_t size) noexcept {
#if defined(__cpp_exceptions)
  try {
    text.resize(size);
    return true;
  } catch (...) {
    return false;
  }
#else
  text.resize(size);
  return true;
#endif
}

std::string* add_named_string(named_strings& files, const char* name, std::size_t most) noexcept {
#if defined(__cpp_exceptions)
  try {
    if (files.capacity() < most) files.reserve(most);
    files.emplace_back(name, std::string());
    return &files.back().second;
  } catch (...) {
    return nullptr;
  }
#else
  if (files.capacity() < most) files.reserve(most);
  files.emplace_back(name, std::string());
  return &files.back().second;
#endif
}
