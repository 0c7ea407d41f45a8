// The page's way into the library: one call that compiles a script, runs it
// on an input in the sandbox, with the page's limits, and hands back what
// the run wrote, its files and its trace, packed in one block of bytes that
// the worker reads out of the module's memory.
//
// The block is a sequence of little-endian 32-bit words and byte strings (a
// word holding the length, then the bytes):
//   status, standard output, standard error,
//   the number of w files, then for each its name and its bytes,
//   the number of steps the run executed, the number of steps kept, then for
//   each kept step: command, line, column, input line number, the pattern
//   space, the hold space.
// It stays valid until the next call.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rix/rix.h"

namespace {

void put_word(std::string& block, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) block.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
}

void put_bytes(std::string& block, std::string_view bytes) {
  put_word(block, static_cast<std::uint32_t>(bytes.size()));
  block.append(bytes);
}

// The steps of a traced run: all are counted, the first `most` are kept,
// as long as their spaces fit in `room` bytes.
struct trace_record {
  std::uint32_t most = 0;
  std::size_t room = 0;
  std::uint32_t executed = 0;
  std::uint32_t kept = 0;
  std::string steps;
};

void keep_step(void* context, const rix::TraceStep& step) {
  trace_record& trace = *static_cast<trace_record*>(context);
  ++trace.executed;
  if (trace.kept >= trace.most) return;
  const std::size_t size = step.pattern_space.size() + step.hold_space.size() + 32;
  if (size > trace.room) {
    trace.most = trace.kept;
    return;
  }
  trace.room -= size;
  ++trace.kept;
  put_word(trace.steps, static_cast<std::uint32_t>(step.command));
  put_word(trace.steps, static_cast<std::uint32_t>(step.line));
  put_word(trace.steps, static_cast<std::uint32_t>(step.column));
  put_word(trace.steps, static_cast<std::uint32_t>(step.line_number));
  put_bytes(trace.steps, step.pattern_space);
  put_bytes(trace.steps, step.hold_space);
}

// Reads the files given for `r`: a word holding their number, then for
// each its name and its bytes.
std::vector<std::pair<std::string, std::string>> read_files(const unsigned char* at, std::size_t size) {
  std::vector<std::pair<std::string, std::string>> files;
  std::size_t position = 0;
  auto word = [&](std::uint32_t& value) {
    if (size - position < 4) return false;
    value = static_cast<std::uint32_t>(at[position]) | static_cast<std::uint32_t>(at[position + 1]) << 8 |
            static_cast<std::uint32_t>(at[position + 2]) << 16 | static_cast<std::uint32_t>(at[position + 3]) << 24;
    position += 4;
    return true;
  };
  auto bytes = [&](std::string& value) {
    std::uint32_t length = 0;
    if (!word(length) || size - position < length) return false;
    value.assign(reinterpret_cast<const char*>(at + position), length);
    position += length;
    return true;
  };
  std::uint32_t count = 0;
  if (at == nullptr || !word(count)) return files;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::pair<std::string, std::string> file;
    if (!bytes(file.first) || !bytes(file.second)) break;
    files.push_back(std::move(file));
  }
  return files;
}

std::string result_block;

}  // namespace

extern "C" {

// Flags: 1 for -n, 2 for -g. The limits: steps and seconds (0: none), the
// bytes a run may write in all, the steps of the trace kept and the bytes
// their spaces may take.
EMSCRIPTEN_KEEPALIVE const unsigned char* rix_web_run(const char* script, int script_length, const char* input,
                                                      int input_length, const unsigned char* files,
                                                      int files_length, int flags, double step_limit,
                                                      double seconds_limit, double output_limit, int trace_most,
                                                      double trace_room) {
  rix::ScriptOptions script_options;
  script_options.no_autoprint = (flags & 1) != 0;
  script_options.global = (flags & 2) != 0;
  const rix::Compiled compiled =
      rix::compile_script(std::string_view(script, static_cast<std::size_t>(script_length)), script_options);

  std::string out;
  std::string err = compiled.diagnostics;
  int status = compiled.status;
  std::vector<std::pair<std::string, std::string>> written;
  trace_record trace;
  trace.most = trace_most > 0 ? static_cast<std::uint32_t>(trace_most) : 0;
  trace.room = trace_room > 0 ? static_cast<std::size_t>(trace_room) : 0;
  if (compiled.program != nullptr) {
    rix::Options options;
    options.file_access = rix::FileAccess::none;
    options.files = read_files(files, static_cast<std::size_t>(files_length));
    options.step_limit = static_cast<std::int64_t>(step_limit);
    options.seconds_limit = seconds_limit;
    options.output_limit = static_cast<std::int64_t>(output_limit);
    // The page has one thread.
    options.max_threads = 1;
    if (trace.most > 0) {
      options.trace = keep_step;
      options.trace_context = &trace;
    }
    const rix::Result result =
        rix::run(*compiled.program, rix::Input::bytes(std::string_view(input, static_cast<std::size_t>(input_length))),
                 rix::Output::buffer(&out), rix::Output::buffer(&err), options);
    status = result.status;
    written = result.files;
  }

  result_block.clear();
  put_word(result_block, static_cast<std::uint32_t>(status));
  put_bytes(result_block, out);
  put_bytes(result_block, err);
  put_word(result_block, static_cast<std::uint32_t>(written.size()));
  for (const auto& file : written) {
    put_bytes(result_block, file.first);
    put_bytes(result_block, file.second);
  }
  put_word(result_block, trace.executed);
  put_word(result_block, trace.kept);
  result_block += trace.steps;
  return reinterpret_cast<const unsigned char*>(result_block.data());
}

EMSCRIPTEN_KEEPALIVE int rix_web_result_size() { return static_cast<int>(result_block.size()); }

}  // extern "C"
