// The C interface (include/rix/rix_c.h): a thin layer over the C++ one.
// Every text it hands over is copied into memory of malloc's, which the C
// caller frees through the calls of the header, whatever runtime it has.
// Built with exceptions: nothing may be thrown out of a call of C, and the
// copies of a compile's texts ask the C++ runtime for memory, which throws
// std::bad_alloc when it runs out; the compile itself throws nothing.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "rix/rix.h"
#include "rix/rix_c.h"
#include "rix_limits.h"

static_assert(static_cast<int>(rix::ErrorCode::internal) == RIX_ERROR_INTERNAL);
static_assert(static_cast<int>(rix::ErrorCode::out_of_memory) == RIX_ERROR_OUT_OF_MEMORY);
static_assert(static_cast<int>(rix::ErrorCode::unknown_option) == RIX_ERROR_UNKNOWN_OPTION);
static_assert(static_cast<int>(rix::ErrorCode::trailing_garbage) == RIX_ERROR_TRAILING_GARBAGE);
static_assert(static_cast<int>(rix::ErrorCode::undefined_label) == RIX_ERROR_UNDEFINED_LABEL);
static_assert(static_cast<int>(rix::FileAccess::none) == RIX_FILES_NONE &&
              static_cast<int>(rix::FileAccess::reads_only) == RIX_FILES_READS_ONLY);

struct rix_program {
  std::shared_ptr<const rix::Program> program;
};

struct rix_cancel {
  std::atomic<bool> raised{false};
};

namespace {

// A copy of the bytes with a NUL after them; null when memory ran out.
char* copy_out(std::string_view bytes) {
  char* copy = static_cast<char*>(std::malloc(bytes.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, bytes.data(), bytes.size());
  copy[bytes.size()] = 0;
  return copy;
}

// A compile that ran out of memory, as rix::compile_script tells one.
rix_program* out_of_memory(rix_error* error) {
  if (error != nullptr) {
    *error = rix_error{};
    error->code = RIX_ERROR_OUT_OF_MEMORY;
    error->message = copy_out("out of memory");
    error->diagnostics = copy_out("rix: out of memory\n");
  }
  return nullptr;
}

rix_program* finish_compile(rix::Compiled compiled, rix_error* error) {
  // Its texts come from malloc, which a result of C++'s may have been
  // refused.
  if (compiled.error == rix::ErrorCode::out_of_memory) return out_of_memory(error);
  if (error != nullptr) {
    *error = rix_error{};
    if (compiled.program == nullptr) {
      error->code = static_cast<int>(compiled.error);
      error->line = compiled.error_line;
      error->column = compiled.error_column;
      error->source = copy_out(compiled.error_source);
      error->message = copy_out(compiled.error_message);
      error->diagnostics = copy_out(compiled.diagnostics);
    }
  }
  if (compiled.program == nullptr) return nullptr;
  auto* made = new (std::nothrow) rix_program;
  if (made == nullptr) return out_of_memory(error);
  made->program = std::move(compiled.program);
  return made;
}

rix::ScriptOptions script_options(unsigned flags) {
  rix::ScriptOptions options;
  options.no_autoprint = (flags & RIX_NO_AUTOPRINT) != 0;
  options.global = (flags & RIX_GLOBAL) != 0;
  return options;
}

}  // namespace

extern "C" {

const char* rix_version(void) { return rix::version(); }

const char* rix_error_name(int code) { return rix::error_name(static_cast<rix::ErrorCode>(code)); }

void rix_error_free(rix_error* error) {
  if (error == nullptr) return;
  std::free(error->source);
  std::free(error->message);
  std::free(error->diagnostics);
  *error = rix_error{};
}

rix_program* rix_compile(const char* script, size_t length, unsigned flags, rix_error* error) {
  const rix_source source = {"script", script, length};
  return rix_compile_sources(&source, 1, flags, error);
}

rix_program* rix_compile_sources(const rix_source* sources, size_t count, unsigned flags, rix_error* error) {
#if defined(__cpp_exceptions)
  try {
#endif
    std::vector<rix::Source> texts;
    texts.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      const rix_source& source = sources[i];
      texts.push_back({source.name != nullptr ? source.name : "",
                       source.text != nullptr ? std::string(source.text, source.length) : std::string()});
    }
    return finish_compile(rix::compile_script(texts, script_options(flags)), error);
#if defined(__cpp_exceptions)
  } catch (const std::bad_alloc&) {
    return out_of_memory(error);
  }
#endif
}

void rix_program_free(rix_program* program) { delete program; }

rix_cancel* rix_cancel_new(void) { return new (std::nothrow) rix_cancel; }
void rix_cancel_raise(rix_cancel* cancel) {
  if (cancel != nullptr) cancel->raised.store(true);
}
void rix_cancel_free(rix_cancel* cancel) { delete cancel; }

void rix_run_options_init(rix_run_options* options) {
  *options = rix_run_options{};
  options->file_access = RIX_FILES_ALL;
}

int rix_run(const rix_program* program, const char* input, size_t length, const rix_run_options* options,
            rix_result* result) {
  // Nothing to run, or nowhere to put what it gives: a failed run.
  if (result == nullptr) return EXIT_FAILURE_STATUS;
  *result = rix_result{};
  if (program == nullptr) {
    result->status = EXIT_FAILURE_STATUS;
    return result->status;
  }
  rix::Options given;
  if (options != nullptr) {
    if (options->file_access == RIX_FILES_READS_ONLY) given.file_access = rix::FileAccess::reads_only;
    // An access this header does not name gives the least.
    if (options->file_access != RIX_FILES_ALL && options->file_access != RIX_FILES_READS_ONLY)
      given.file_access = rix::FileAccess::none;
    given.step_limit = options->step_limit;
    given.seconds_limit = options->seconds_limit;
    given.output_limit = options->output_limit;
    if (options->cancel != nullptr) given.cancel = &options->cancel->raised;
    given.max_threads = options->max_threads;
    given.fast_paths = options->general_engine == 0;
  }
  std::string out;
  std::string err;
  const std::string_view bytes = input != nullptr ? std::string_view(input, length) : std::string_view();
  const rix::Result ran =
      rix::run(*program->program, rix::Input::bytes(bytes), rix::Output::buffer(&out), rix::Output::buffer(&err), given);
  result->status = ran.status;
  result->out = copy_out(out);
  result->out_length = result->out != nullptr ? out.size() : 0;
  result->err = copy_out(err);
  result->err_length = result->err != nullptr ? err.size() : 0;
  if (!ran.files.empty()) {
    result->files = static_cast<rix_file*>(std::calloc(ran.files.size(), sizeof(rix_file)));
    if (result->files != nullptr) {
      result->file_count = ran.files.size();
      for (size_t i = 0; i < ran.files.size(); ++i) {
        rix_file& file = result->files[i];
        file.name = copy_out(ran.files[i].first);
        file.data = copy_out(ran.files[i].second);
        file.length = file.data != nullptr ? ran.files[i].second.size() : 0;
      }
    }
  }
  // What could not be handed over is lost output: the run failed.
  bool lost = result->out == nullptr || result->err == nullptr || (!ran.files.empty() && result->files == nullptr);
  for (size_t i = 0; i < result->file_count; ++i)
    lost = lost || result->files[i].name == nullptr || result->files[i].data == nullptr;
  if (lost) result->status = EXIT_FAILURE_STATUS;
  return result->status;
}

void rix_result_free(rix_result* result) {
  if (result == nullptr) return;
  std::free(result->out);
  std::free(result->err);
  for (size_t i = 0; i < result->file_count; ++i) {
    std::free(result->files[i].name);
    std::free(result->files[i].data);
  }
  std::free(result->files);
  *result = rix_result{};
}

}  // extern "C"
