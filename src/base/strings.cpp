// The growth of strings (memory.h). This one file is built with exceptions:
// a string may be a caller's, and its allocator (the caller's operator new)
// may throw; the throw ends here, so that it never passes through code
// built without exceptions, whose frames it would leave without their
// cleanups: threads still running, memory and files left behind. A build
// without exceptions anywhere (the WebAssembly page) has no allocator that
// throws: one that fails ends the program.
#include "base/memory.h"

namespace {

// Runs `work`; false when a request of memory in it threw.
template <typename Work>
bool caught(Work work) noexcept {
#if defined(__cpp_exceptions)
  try {
    work();
    return true;
  } catch (...) {
    return false;
  }
#else
  work();
  return true;
#endif
}

}  // namespace

bool string_append(std::string& into, const void* bytes, std::size_t length) noexcept {
  return caught([&] { into.append(static_cast<const char*>(bytes), length); });
}

bool string_resize(std::string& text, std::size_t size) noexcept {
  return caught([&] { text.resize(size); });
}

std::string* add_named_string(named_strings& files, const char* name, std::size_t most) noexcept {
  const bool added = caught([&] {
    if (files.capacity() < most) files.reserve(most);
    files.emplace_back(name, std::string());
  });
  return added ? &files.back().second : nullptr;
}
