// The command line as the library takes it: the option scan, the order in
// which script sources are compiled, the input files, and the runs of the
// compiled program with their standard streams.
#include <cstring>
#include <string_view>

#include "base/channel.h"
#include "base/messages.h"
#include "base/platform.h"
#include "compiler/compiler.h"
#include "driver/compile_work.h"
#include "driver/driver.h"

namespace {

// The next source starts: its name is kept for the messages of the runs
// and for the place of an error, and its lines are counted from 1.
void begin_source(compile_state& c, const char* name) {
  c.source_index = static_cast<int>(c.out.source_names.size());
  c.out.source_names.emplace_back(name);
  c.next_line_number = 1;
}

// Compiles the next command-line argument as script text. The text of an -e
// option may go on in the -e that follows it; the implicit script may not.
// The arguments are the lines of one source named "-e", as if joined with
// newlines, so that the place of an error tells which argument holds it.
bool compile_argument_script(compile_state& c, bool from_option) {
  if (c.argument_source < 0) {
    begin_source(c, "-e");
    c.argument_source = c.source_index;
  } else {
    c.source_index = c.argument_source;
    c.next_line_number = c.argument_next_line;
  }
  c.script_source = SOURCE_NEW_ARGUMENT;
  c.argument_may_continue = from_option;
  const bool compiled = compile_script(c);
  c.argument_may_continue = false;
  c.script_source = SOURCE_FILE;
  c.argument_next_line = c.next_line_number;
  return compiled;
}

// Compiles the script file named by the argument after -f.
bool compile_script_file(compile_state& c, compile_work& work) {
  std::string& diagnostics = work.compiled.diagnostics;
  // -f as the last argument: the command line ends with status 2 and no
  // message.
  if (c.arguments_left <= 1) {
    fail_script(c.error, SCRIPT_ERROR_MISSING_ARGUMENT);
    return false;
  }
  ++c.argument_cursor;
  --c.arguments_left;
  const char* name = *c.argument_cursor;
  // The reader's block is large: it lives on the heap, not the stack.
  // It is the work's, so that its descriptor is closed however the compile
  // ends.
  work.file = std::make_unique<script_file_reader>();
  script_file_reader* file = work.file.get();
  file->descriptor = os_open_read(name);
  file->name = name;
  begin_source(c, name);
  if (file->descriptor < 0) {
    if (!append_message(diagnostics, "cannot open command-file %s", name)) c.error.memory_lost = true;
    fail_script(c.error, SCRIPT_ERROR_CANNOT_OPEN_SCRIPT);
    if (!append_message(c.error.text, "cannot open command-file %s", name)) c.error.memory_lost = true;
    c.error.placed = true;
    return false;
  }
  c.script_file = file;
  const bool compiled = compile_script(c);
  os_close(file->descriptor);
  file->descriptor = -1;
  c.script_file = nullptr;
  return compiled;
}

// Runs one option; false when the command line ends here.
bool run_option(compile_state& c, const char* option, compile_work& work) {
  switch (option[1]) {
    case 'e':
      return compile_argument_script(c, true);
    case 'f':
      return compile_script_file(c, work);
    case 'g':
      c.global_by_default = 1;
      return true;
    case 'n':
      c.out.no_autoprint = true;
      return true;
    default:
      // A lone '-' lands here too: its second character is the terminator.
      // The message goes to standard error so that it never mixes with the
      // edited text, and the run is marked as failed.
      if (!append_message(work.compiled.diagnostics, "unknown flag %c\n", option[1])) c.error.memory_lost = true;
      work.result->options_failed = true;
      return true;
  }
}

// Scans the options and compiles the script; false when the command line
// ends while it is compiled.
bool scan_command_line(compile_state& c, compile_work& work) {
  rix::Program& result = *work.result;
  std::vector<char*>& words = work.words;
  // arguments_left counts the argument at the cursor and all after it; the
  // cursor starts at the program's name.
  c.argument_cursor = words.data();
  c.arguments_left = static_cast<int>(words.size());
  bool exhausted = false;
  for (;;) {
    if (c.arguments_left <= 1) {
      exhausted = true;
      break;
    }
    ++c.argument_cursor;
    --c.arguments_left;
    if ((*c.argument_cursor)[0] != '-') break;
    if (!run_option(c, *c.argument_cursor, work)) return false;
  }

  // Input files start after the argument at the cursor, unless the scan
  // stopped at a non-option argument with a script already compiled: then
  // that argument is the first input.
  const bool implicit = c.next_command == 0;
  if (implicit) {
    --c.argument_cursor;
    ++c.arguments_left;
    if (!compile_argument_script(c, false)) return false;
  }
  char* const* first_input = c.argument_cursor + 1;
  int input_count = c.arguments_left - 1;
  if (exhausted && !implicit) input_count = 0;
  if (!exhausted && !implicit) {
    first_input = c.argument_cursor;
    input_count = c.arguments_left;
  }
  for (int i = 0; i < input_count; ++i) result.inputs.push_back(first_input[i]);
  return finish_compiling(c);
}

// Fills in the first error of a compile that ended, or of one that made a
// program after an unknown option.
void describe_error(rix::Compiled& compiled, compile_state& c, bool unknown_option) {
  script_error& error = c.error;
  if (!error.failed) {
    if (!unknown_option) return;
    compiled.error = rix::ErrorCode::unknown_option;
    const std::size_t end = compiled.diagnostics.find('\n');
    compiled.error_message = compiled.diagnostics.substr(0, end);
    return;
  }
  compiled.error = static_cast<rix::ErrorCode>(error.code);
  std::string_view message = error.text;
  if (message.substr(0, 5) == "rix: ") message.remove_prefix(5);
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  compiled.error_message = message;
  if (error.code == SCRIPT_ERROR_MISSING_ARGUMENT) return;
  place_error_here(c);
  const std::vector<std::string>& names = c.out.source_names;
  if (error.source >= 0 && static_cast<std::size_t>(error.source) < names.size())
    compiled.error_source = names[static_cast<std::size_t>(error.source)];
  compiled.error_line = error.line;
  compiled.error_column = error.column;
}

void open_standard_channel(channel& out, const rix::Output& to, int capacity, const char* path) {
  channel_open(out, to.buffer_ != nullptr ? -1 : to.fd_, to.buffer_, capacity);
  out.path = path;
}

// A traced run: the caller's observer, and the program whose commands it
// names.
struct trace_relay {
  rix::TraceObserver observer;
  void* context;
  const program* script;
};

void relay_trace_step(void* context, const trace_step& step) {
  const trace_relay& relay = *static_cast<const trace_relay*>(context);
  rix::TraceStep told;
  told.command = step.command;
  const command_position& position = relay.script->positions[step.command];
  told.source = relay.script->source_names[static_cast<std::size_t>(position.source)];
  told.line = position.line;
  told.column = position.column;
  told.line_number = step.line_number;
  told.pattern_space = {reinterpret_cast<const char*>(step.pattern_space), static_cast<std::size_t>(step.pattern_length)};
  told.hold_space = {reinterpret_cast<const char*>(step.hold_space), static_cast<std::size_t>(step.hold_length)};
  relay.observer(relay.context, told);
}

}  // namespace

// The command line's compile: rix::compile (compile_guard.cpp) calls it.
void compile_command_line(const std::vector<std::string>& arguments, compile_work& work) {
  rix::Compiled& compiled = work.compiled;
  // No arguments: nothing to do, and success.
  if (arguments.empty()) return;

  work.result = std::make_shared<rix::Program>();
  rix::Program& result = *work.result;
  result.words.reserve(arguments.size() + 1);
  result.words.push_back("rix");
  result.words.insert(result.words.end(), arguments.begin(), arguments.end());
  work.words.reserve(result.words.size());
  for (std::string& word : result.words) work.words.push_back(word.data());

  // Default-initialised, not zeroed: what the compile does not write (the
  // index of patterns by pool offset, past the pool in use) is never read,
  // and a start need not write it.
  result.compiled = std::unique_ptr<program>(new program);
  // The compile record holds a script line and its slack: the heap, not the
  // stack, which a thread of a caller's may have little of.
  work.state = std::make_unique<compile_state>(*result.compiled);
  compile_state& state = *work.state;
  state.judge_output_files = true;
  state.notices = &compiled.diagnostics;
  const bool scanned = scan_command_line(state, work);
  if (state.error.memory_lost) {
    work.out_of_memory = true;
    return;
  }
  if (!scanned) {
    // The message of a script file that cannot be opened is told already.
    if (state.error.code != SCRIPT_ERROR_CANNOT_OPEN_SCRIPT) compiled.diagnostics += state.error.text;
    compiled.status = EXIT_FAILURE_STATUS;
    describe_error(compiled, state, result.options_failed);
    return;
  }
  describe_error(compiled, state, result.options_failed);
  // A command dropped for its file loses that file's output in every run.
  if (state.outputs_dropped) result.options_failed = true;
  if (result.options_failed) compiled.status = EXIT_FAILURE_STATUS;
  compiled.program = std::move(work.result);
}

// A script's compile: rix::compile_script (compile_guard.cpp) calls it.
void compile_sources(const std::vector<rix::Source>& sources, const rix::ScriptOptions& options, compile_work& work) {
  rix::Compiled& compiled = work.compiled;
  work.result = std::make_shared<rix::Program>();
  work.result->compiled = std::unique_ptr<program>(new program);
  work.state = std::make_unique<compile_state>(*work.result->compiled);
  compile_state& c = *work.state;
  if (options.no_autoprint) c.out.no_autoprint = true;
  if (options.global) c.global_by_default = 1;
  // Each text is read as a script file's would be, from memory.
  bool compiled_all = true;
  for (const rix::Source& source : sources) {
    begin_source(c, source.name.c_str());
    work.file = std::make_unique<script_file_reader>();
    script_file_reader* text = work.file.get();
    text->name = source.name.c_str();
    text->memory = reinterpret_cast<const unsigned char*>(source.text.data());
    text->memory_size = source.text.size();
    c.script_source = SOURCE_FILE;
    c.script_file = text;
    compiled_all = ::compile_script(c);
    c.script_file = nullptr;
    if (!compiled_all) break;
  }
  const bool finished = compiled_all && finish_compiling(c);
  if (c.error.memory_lost) {
    work.out_of_memory = true;
    return;
  }
  if (!finished) {
    compiled.diagnostics = c.error.text;
    compiled.status = EXIT_FAILURE_STATUS;
    describe_error(compiled, c, false);
    return;
  }
  compiled.program = std::move(work.result);
}

namespace rix {

Input Input::bytes(std::string_view data) {
  Input input;
  input.data_ = data;
  return input;
}

Input Input::descriptor(int fd) {
  Input input;
  input.fd_ = fd;
  return input;
}

Output Output::buffer(std::string* into) {
  Output output;
  output.buffer_ = into;
  return output;
}

Output Output::descriptor(int fd) {
  Output output;
  output.fd_ = fd;
  return output;
}

#define RIX_TEXT_OF(x) #x
#define RIX_VERSION_OF(major, minor, patch) RIX_TEXT_OF(major) "." RIX_TEXT_OF(minor) "." RIX_TEXT_OF(patch)
const char* version() { return RIX_VERSION_OF(RIX_VERSION_MAJOR, RIX_VERSION_MINOR, RIX_VERSION_PATCH); }

const char* error_name(ErrorCode code) {
  // ORDER ERROR
  static const char* const names[] = {
      "none",
      "missing_argument",
      "cannot_open_script",
      "script_read_error",
      "script_line_too_long",
      "no_such_command",
      "trailing_garbage",
      "garbled_address",
      "garbled_command",
      "empty_first_pattern",
      "pattern_not_terminated",
      "pattern_too_long",
      "unknown_character_class",
      "no_addresses_allowed",
      "only_one_address_allowed",
      "duplicate_label",
      "undefined_label",
      "unclosed_block",
      "unopened_block",
      "too_many_nested_blocks",
      "too_many_commands",
      "too_many_labels",
      "too_many_line_numbers",
      "too_many_w_files",
      "too_much_text",
      "unknown_option",
      "internal",
      "out_of_memory",
  };
  static_assert(sizeof names / sizeof names[0] == SCRIPT_ERROR_CODES);
  static_assert(static_cast<int>(ErrorCode::internal) == SCRIPT_ERROR_INTERNAL);
  static_assert(static_cast<int>(ErrorCode::out_of_memory) == SCRIPT_ERROR_OUT_OF_MEMORY);
  static_assert(static_cast<int>(ErrorCode::too_much_text) == SCRIPT_ERROR_TOO_MUCH_TEXT);
  static_assert(static_cast<int>(ErrorCode::undefined_label) == SCRIPT_ERROR_UNDEFINED_LABEL);
  const int at = static_cast<int>(code);
  return at >= 0 && at < SCRIPT_ERROR_CODES ? names[at] : "unknown";
}

Result run(const Program& program, Input standard_input, Output standard_output, Output standard_error,
           const Options& options) {
  run_options given;
  given.fast_paths = options.fast_paths;
  static_assert(static_cast<int>(FileAccess::reads_only) == FILE_ACCESS_READS_ONLY &&
                static_cast<int>(FileAccess::none) == FILE_ACCESS_NONE);
  given.file_access = static_cast<int>(options.file_access);
  given.limits.steps = options.step_limit;
  given.limits.seconds = options.seconds_limit;
  given.limits.output_bytes = options.output_limit;
  given.limits.cancel = options.cancel;
  given.parallel_threads = options.max_threads;
  given.given_files = &options.files;
  trace_relay relay{options.trace, options.trace_context, program.compiled.get()};
  if (options.trace != nullptr) {
    given.fast_paths = false;
    given.parallel_threads = 1;
    given.trace = relay_trace_step;
    given.trace_context = &relay;
  }
  return run_with(program, standard_input, standard_output, standard_error, given);
}

void hold_standard_descriptors() { os_hold_standard_descriptors(); }

}  // namespace rix

rix::Result run_with(const rix::Program& program, rix::Input standard_input, rix::Output standard_output,
                     rix::Output standard_error, const run_options& options, run_counters* counters) {
  // A run record holds the spaces and the matcher's tables: far too much
  // for a stack.
  auto run = try_make<run_record>(*program.compiled, options);
  if (run == nullptr) {
    static constexpr char message[] = "rix: out of memory\n";
    if (standard_error.buffer_ != nullptr)
      string_append(*standard_error.buffer_, message, sizeof message - 1);
    else
      os_write_all(standard_error.fd_, message, sizeof message - 1);
    rix::Result failed;
    failed.status = EXIT_FAILURE_STATUS;
    return failed;
  }
  open_standard_channel(run->channels.standard_output, standard_output, OUTPUT_BLOCK_SIZE, "/dev/stdout");
  open_standard_channel(run->channels.standard_error, standard_error, 0, "/dev/stderr");
  run->channels.standard_output_terminal = standard_output.buffer_ == nullptr && os_is_terminal(standard_output.fd_);
  if (program.options_failed) mark_run_failed(*run);

  run_inputs inputs;
  inputs.names = program.inputs.data();
  inputs.count = static_cast<int>(program.inputs.size());
  inputs.standard_descriptor = standard_input.fd_;
  if (standard_input.fd_ < 0) {
    inputs.standard_bytes = reinterpret_cast<const unsigned char*>(standard_input.data_.data());
    inputs.standard_size = standard_input.data_.size();
  }
  rix::Result result;
  result.status = run_program(*run, inputs);
  // What the platform kept of the caller's descriptor is the run's: a later
  // run on a descriptor of that number starts afresh.
  os_release(standard_input.fd_);
#define RIX_COUNTER_COPY(name, meaning) result.counters.name = run->counters.name;
  RIX_COUNTERS(RIX_COUNTER_COPY)
#undef RIX_COUNTER_COPY
  result.files = std::move(run->channels.memory_files);
  if (counters != nullptr) *counters = run->counters;
  return result;
}
