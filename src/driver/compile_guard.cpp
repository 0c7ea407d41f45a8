// The library's compiles, and where what their memory throws ends. This
// file is built with exceptions (as strings.cpp is): the compile asks for
// its memory through the ordinary containers, whose allocator (a caller's
// operator new, or the C++ runtime's) throws std::bad_alloc when memory
// runs out. The throw passes through the compile's frames, built without
// exceptions and so without cleanups, and is caught here. That is sound
// because a compile shares nothing: it makes a program of its own, holds
// no lock, starts no thread and writes no file; all it owns that matters
// (the program, its record, a script file's descriptor) is held by the
// compile_work of the frame below, which does run its cleanups. What the
// compile's own frames held at that moment (a temporary string or table
// of some bytes) is lost with them. Only std::bad_alloc is caught: any
// other throw is no failure of memory, and goes on as it would have.
#include <new>

#include "base/platform.h"
#include "driver/compile_work.h"

rix::Compiled compile_out_of_memory(compile_work& work) noexcept {
  if (work.file != nullptr && work.file->descriptor >= 0) {
    os_close(work.file->descriptor);
    work.file->descriptor = -1;
  }
  rix::Compiled compiled;
  compiled.status = EXIT_FAILURE_STATUS;
  compiled.error = rix::ErrorCode::out_of_memory;
#if defined(__cpp_exceptions)
  try {
    // Short enough to stand in the string itself, with no request.
    compiled.error_message = "out of memory";
    compiled.diagnostics = "rix: out of memory\n";
  } catch (const std::bad_alloc&) {
    compiled.diagnostics.clear();
  }
#else
  compiled.error_message = "out of memory";
  compiled.diagnostics = "rix: out of memory\n";
#endif
  return compiled;
}

namespace {

// Runs the compile `how` with the work held here; its result, or the
// out-of-memory one.
template <typename Compile>
rix::Compiled guarded(Compile how) {
  compile_work work;
#if defined(__cpp_exceptions)
  try {
    how(work);
  } catch (const std::bad_alloc&) {
    return compile_out_of_memory(work);
  }
#else
  // Built without exceptions anywhere (the WebAssembly page): an allocator
  // that fails ends the program.
  how(work);
#endif
  if (work.out_of_memory) return compile_out_of_memory(work);
  return std::move(work.compiled);
}

}  // namespace

namespace rix {

Compiled compile(const std::vector<std::string>& arguments) {
  return guarded([&](compile_work& work) { compile_command_line(arguments, work); });
}

Compiled compile_script(const std::vector<Source>& sources, const ScriptOptions& options) {
  return guarded([&](compile_work& work) { compile_sources(sources, options, work); });
}

Compiled compile_script(std::string_view text, const ScriptOptions& options) {
  // The copy of the text is a request too: it is made inside the guard.
  return guarded([&](compile_work& work) { compile_sources({Source{"script", std::string(text)}}, options, work); });
}

}  // namespace rix
