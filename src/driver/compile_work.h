// What one compile owns, held by the caller's frame in compile_guard.cpp.
// The compile is built without exceptions, and a throw from an allocator
// (a caller's operator new, or the C++ runtime's when memory runs out)
// leaves its frames without running their cleanups. So everything that
// must be let go on such a throw lives here, in a frame that does run its
// cleanups: the program being made, the compile record, the script file
// being read (its descriptor is closed there) and the result.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "driver/driver.h"

struct compile_work {
  rix::Compiled compiled;
  std::shared_ptr<rix::Program> result;
  std::unique_ptr<compile_state> state;
  std::unique_ptr<script_file_reader> file;
  std::vector<char*> words;
  // The compile found it could not have memory without a throw (a message
  // that could not be formatted): it ends as out of memory all the same.
  bool out_of_memory = false;
};

// The compiles themselves (api.cpp). Each fills `work.compiled`; either may
// end in a throw of std::bad_alloc from an allocation.
void compile_command_line(const std::vector<std::string>& arguments, compile_work& work);
void compile_sources(const std::vector<rix::Source>& sources, const rix::ScriptOptions& options, compile_work& work);

// The result of a compile that ran out of memory: no program, status 2,
// ErrorCode::out_of_memory and "rix: out of memory". It asks for no memory
// but for the diagnostics' text, which is left empty when even that is
// refused. The descriptor of a script file still open is closed.
rix::Compiled compile_out_of_memory(compile_work& work) noexcept;
