// The command line and the run sequence: option scan, the order in which
// script sources are compiled and the input files.
#include "driver/driver.h"

#include <cstdlib>
#include <cstring>

#include "base/fuzz_hooks.h"
#include "executor/executor.h"

// Compiles the next command-line argument as script text. The text of an -e
// option may go on in the -e that follows it; the implicit script may not.
static void compile_argument_script(bool from_option) {
  compiler.script_source = SOURCE_NEW_ARGUMENT;
  compiler.argument_may_continue = from_option;
  compile_script();
  compiler.argument_may_continue = false;
  compiler.script_source = SOURCE_FILE;
}

// Runs one option; returns EXIT_OK, or the status with which the run ends.
static int run_option(const char* option) {
  switch (option[1]) {
    case 'e':
      compile_argument_script(true);
      return EXIT_OK;
    case 'f': {
      if (run.arguments_left <= 1) return EXIT_FAILURE_STATUS;
      ++run.argument_cursor;
      --run.arguments_left;
      std::FILE* file = std::fopen(*run.argument_cursor, "r");
      if (file == nullptr) {
        std::fprintf(stderr, "cannot open command-file %s", *run.argument_cursor);
        return EXIT_FAILURE_STATUS;
      }
      compiler.script_file = file;
      compiler.script_file_name = *run.argument_cursor;
      compile_script();
      std::fclose(file);
      compiler.script_file = nullptr;
      return EXIT_OK;
    }
    case 'g':
      run.global_by_default = 1;
      return EXIT_OK;
    case 'n':
      run.no_autoprint = 1;
      return EXIT_OK;
    default:
      // A lone '-' lands here too: its second character is the terminator.
      // The message goes to standard error so that it never mixes with the
      // edited text, and the run is marked as failed.
      std::fprintf(stderr, "unknown flag %c\n", option[1]);
      mark_run_failed();
      return EXIT_OK;
  }
}

int rix_main(int argument_count, char** argument_vector) {
  hold_standard_streams();
  setup_output();
  if (argument_count <= 1) return EXIT_OK;

  // run.arguments_left counts the argument at the cursor and all after it.
  run.argument_cursor = argument_vector;
  run.arguments_left = argument_count;

  bool exhausted = false;
  for (;;) {
    if (run.arguments_left <= 1) {
      exhausted = true;
      break;
    }
    ++run.argument_cursor;
    --run.arguments_left;
    if ((*run.argument_cursor)[0] != '-') break;
    int status = run_option(*run.argument_cursor);
    if (status != EXIT_OK) return status;
  }

  // Input files start after the argument at the cursor, unless the scan
  // stopped at a non-option argument with a script already compiled: then
  // that argument is the first input.
  bool implicit = compiler.next_command == 0;
  if (implicit) {
    --run.argument_cursor;
    ++run.arguments_left;
    compile_argument_script(false);
  }
  char** first_input = run.argument_cursor + 1;
  int input_count = run.arguments_left - 1;
  if (exhausted && !implicit) input_count = 0;
  if (!exhausted && !implicit) {
    first_input = run.argument_cursor;
    input_count = run.arguments_left;
  }

  if (compiler.brace_depth != 0) report_script_error("too many {'s");
  label_table[0].target = compiler.next_command;
  resolve_labels();

  // Nothing is written before the run is known to be sound: the script has
  // compiled, and no input is one of the outputs.
  if (inputs_are_outputs(first_input, input_count)) end_run(EXIT_FAILURE_STATUS);
  open_output_files();
  plan_line_skipping();

  if (input_count == 0) {
    run.arguments_left = 0;
    run_input(nullptr);
  } else {
    run.arguments_left = input_count;
    for (int i = 0; i < input_count; ++i) {
      --run.arguments_left;
      run_input(first_input[i]);
    }
  }
  return EXIT_OK;
}

void reset_all_state() {
  fuzz_reset();
  reset_compiler_state();
  reset_pattern_state();
  reset_executor_state();
  reset_text_state();
  reset_run_state();
}
