// The command line as the library takes it: the option scan, the order in
// which script sources are compiled, the input files, and the runs of the
// compiled program with their standard streams.
#include <cstring>

#include "base/channel.h"
#include "base/messages.h"
#include "base/platform.h"
#include "compiler/compiler.h"
#include "driver/driver.h"

namespace {

// Compiles the next command-line argument as script text. The text of an -e
// option may go on in the -e that follows it; the implicit script may not.
bool compile_argument_script(compile_state& c, bool from_option) {
  c.script_source = SOURCE_NEW_ARGUMENT;
  c.argument_may_continue = from_option;
  const bool compiled = compile_script(c);
  c.argument_may_continue = false;
  c.script_source = SOURCE_FILE;
  return compiled;
}

// Compiles the script file named by the argument after -f.
bool compile_script_file(compile_state& c, std::string& diagnostics) {
  // -f as the last argument: the command line ends with status 2 and no
  // message.
  if (c.arguments_left <= 1) return false;
  ++c.argument_cursor;
  --c.arguments_left;
  const char* name = *c.argument_cursor;
  // The reader's block is large: it lives on the heap, not the stack.
  auto file = std::make_unique<script_file_reader>();
  file->descriptor = os_open_read(name);
  file->name = name;
  if (file->descriptor < 0) {
    append_message(diagnostics, "cannot open command-file %s", name);
    return false;
  }
  c.script_file = file.get();
  const bool compiled = compile_script(c);
  os_close(file->descriptor);
  c.script_file = nullptr;
  return compiled;
}

// Runs one option; false when the command line ends here.
bool run_option(compile_state& c, const char* option, rix::Program& result, std::string& diagnostics) {
  switch (option[1]) {
    case 'e':
      return compile_argument_script(c, true);
    case 'f':
      return compile_script_file(c, diagnostics);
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
      append_message(diagnostics, "unknown flag %c\n", option[1]);
      result.options_failed = true;
      return true;
  }
}

// Scans the options and compiles the script; false when the command line
// ends while it is compiled.
bool scan_command_line(compile_state& c, rix::Program& result, std::vector<char*>& words,
                       std::string& diagnostics) {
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
    if (!run_option(c, *c.argument_cursor, result, diagnostics)) return false;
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

void open_standard_channel(channel& out, const rix::Output& to, int capacity, const char* path) {
  channel_open(out, to.buffer_ != nullptr ? -1 : to.fd_, to.buffer_, capacity);
  out.path = path;
}

}  // namespace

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

Compiled compile(const std::vector<std::string>& arguments) {
  Compiled compiled;
  // No arguments: nothing to do, and success.
  if (arguments.empty()) return compiled;

  auto result = std::make_shared<Program>();
  result->words.reserve(arguments.size() + 1);
  result->words.push_back("rix");
  result->words.insert(result->words.end(), arguments.begin(), arguments.end());
  std::vector<char*> words;
  for (std::string& word : result->words) words.push_back(word.data());

  // Default-initialised, not zeroed: what the compile does not write (the
  // index of patterns by pool offset, past the pool in use) is never read,
  // and a start need not write it.
  result->compiled = std::unique_ptr<program>(new program);
  // The compile record holds a script line and its slack: the heap, not the
  // stack, which a thread of a caller's may have little of.
  auto state = std::make_unique<compile_state>(*result->compiled);
  if (!scan_command_line(*state, *result, words, compiled.diagnostics)) {
    compiled.diagnostics += state->error.text;
    compiled.status = EXIT_FAILURE_STATUS;
    return compiled;
  }
  if (result->options_failed) compiled.status = EXIT_FAILURE_STATUS;
  compiled.program = std::move(result);
  return compiled;
}

Result run(const Program& program, Input standard_input, Output standard_output, Output standard_error,
           const Options& options) {
  run_options given;
  given.fast_paths = options.fast_paths;
  return run_with(program, standard_input, standard_output, standard_error, given);
}

void hold_standard_descriptors() { os_hold_standard_descriptors(); }

}  // namespace rix

rix::Result run_with(const rix::Program& program, rix::Input standard_input, rix::Output standard_output,
                     rix::Output standard_error, const run_options& options) {
  // A run record holds the spaces and the matcher's tables: far too much
  // for a stack.
  auto run = std::make_unique<run_record>(*program.compiled, options);
  open_standard_channel(run->standard_output, standard_output, OUTPUT_BLOCK_SIZE, "/dev/stdout");
  open_standard_channel(run->standard_error, standard_error, 0, "/dev/stderr");
  run->standard_output_terminal = standard_output.buffer_ == nullptr && os_is_terminal(standard_output.fd_);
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
  result.counters.lines_passed = run->counters.lines_passed;
  result.counters.translations_by_arithmetic = run->counters.translations_by_arithmetic;
  result.counters.plain_string_substitutions = run->counters.plain_string_substitutions;
  result.counters.pieces_in_parallel = run->counters.pieces_in_parallel;
  result.counters.run_substitutions = run->counters.run_substitutions;
  result.counters.runs_packed = run->counters.runs_packed;
  result.counters.lines_selected = run->counters.lines_selected;
  result.counters.piece_border_bytes = run->counters.piece_border_bytes;
  return result;
}
