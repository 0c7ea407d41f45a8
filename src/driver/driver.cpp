// The command line and the run sequence: option scan, the order in which
// script sources are compiled, the input files, and every end of the run.
#include "driver/driver.h"

#include <cstdlib>
#include <cstring>

#include "compiler/script.h"
#include "executor/cycle.h"
#include "pattern/pattern.h"

int no_autoprint = 0;
int global_by_default = 0;
int arguments_left = 0;
char** argument_cursor = nullptr;
int exit_status = EXIT_OK;

#ifdef RIX_FUZZ
std::jmp_buf* fuzz_exit_point = nullptr;
int fuzz_exit_status = 0;
long fuzz_commands_run = 0;
#endif

std::FILE* open_script_file(const char* path, const char* mode) {
#ifdef RIX_FUZZ
  (void)path;
  return std::fopen("/dev/null", mode);
#else
  return std::fopen(path, mode);
#endif
}

void note_failure() { exit_status = EXIT_FAILURE_STATUS; }

void report_script_error(const char* format) {
  std::fputs("rix: ", stderr);
  std::fprintf(stderr, format, reinterpret_cast<const char*>(pattern_space));
  std::fputs("\n", stderr);
  end_run(EXIT_FAILURE_STATUS);
}

// Flushes one stream; on failure says so once, naming the path as the script
// wrote it.
static int flush_stream(std::FILE* stream, const unsigned char* path) {
  if (std::fflush(stream) == 0 && !std::ferror(stream)) return EXIT_OK;
  std::fprintf(stderr, "rix: write error on %s\n", reinterpret_cast<const char*>(path));
  std::clearerr(stream);
  return EXIT_FAILURE_STATUS;
}

int flush_all_output() {
  int status = EXIT_OK;
  // The presets are standard output and standard error; the other entries are
  // the files the script opened.
  for (int i = 0; i < output_file_count; ++i) {
    if (output_files[i].stream == stderr) continue;
    if (flush_stream(output_files[i].stream, output_files[i].path) != EXIT_OK)
      status = EXIT_FAILURE_STATUS;
  }
  return status;
}

void end_run(int status) {
  if (flush_all_output() != EXIT_OK) status = EXIT_FAILURE_STATUS;
  if (exit_status != EXIT_OK) status = exit_status;
#ifdef RIX_FUZZ
  if (fuzz_exit_point != nullptr) {
    fuzz_exit_status = status;
    std::longjmp(*fuzz_exit_point, 1);
  }
#endif
  std::exit(status);
}

// Compiles the next command-line argument as script text. The text of an -e
// option may go on in the -e that follows it; the implicit script may not.
static void compile_argument_script(bool from_option) {
  script_source = SOURCE_NEW_ARGUMENT;
  argument_may_continue = from_option;
  compile_script();
  argument_may_continue = false;
  script_source = SOURCE_FILE;
}

// Runs one option; returns EXIT_OK, or the status with which the run ends.
static int run_option(const char* option) {
  switch (option[1]) {
    case 'e':
      compile_argument_script(true);
      return EXIT_OK;
    case 'f': {
      if (arguments_left <= 1) return EXIT_FAILURE_STATUS;
      ++argument_cursor;
      --arguments_left;
      std::FILE* file = std::fopen(*argument_cursor, "r");
      if (file == nullptr) {
        std::fprintf(stderr, "cannot open command-file %s", *argument_cursor);
        return EXIT_FAILURE_STATUS;
      }
      script_file = file;
      compile_script();
      std::fclose(file);
      script_file = nullptr;
      return EXIT_OK;
    }
    case 'g':
      global_by_default = 1;
      return EXIT_OK;
    case 'n':
      no_autoprint = 1;
      return EXIT_OK;
    default:
      // A lone '-' lands here too: its second character is the terminator.
      // The message goes to standard error so that it never mixes with the
      // edited text, and the run is marked as failed.
      std::fprintf(stderr, "unknown flag %c\n", option[1]);
      note_failure();
      return EXIT_OK;
  }
}

int rix_main(int argument_count, char** argument_vector) {
  setup_output();
  if (argument_count <= 1) return EXIT_OK;

  // arguments_left counts the argument at the cursor and all after it.
  argument_cursor = argument_vector;
  arguments_left = argument_count;

  bool exhausted = false;
  for (;;) {
    if (arguments_left <= 1) {
      exhausted = true;
      break;
    }
    ++argument_cursor;
    --arguments_left;
    if ((*argument_cursor)[0] != '-') break;
    int status = run_option(*argument_cursor);
    if (status != EXIT_OK) return status;
  }

  // Input files start after the argument at the cursor, unless the scan
  // stopped at a non-option argument with a script already compiled: then
  // that argument is the first input.
  bool implicit = next_command == 0;
  if (implicit) {
    --argument_cursor;
    ++arguments_left;
    compile_argument_script(false);
  }
  char** first_input = argument_cursor + 1;
  int input_count = arguments_left - 1;
  if (exhausted && !implicit) input_count = 0;
  if (!exhausted && !implicit) {
    first_input = argument_cursor;
    input_count = arguments_left;
  }

  if (brace_depth != 0) report_script_error("too many {'s");
  label_table[0].target = next_command;
  resolve_labels();

  if (input_count == 0) {
    arguments_left = 0;
    run_input(nullptr);
  } else {
    arguments_left = input_count;
    for (int i = 0; i < input_count; ++i) {
      --arguments_left;
      run_input(first_input[i]);
    }
  }
  return EXIT_OK;
}

void reset_all_state() {
  no_autoprint = 0;
  global_by_default = 0;
  arguments_left = 0;
  argument_cursor = nullptr;
  exit_status = EXIT_OK;
#ifdef RIX_FUZZ
  fuzz_commands_run = 0;
#endif
  reset_compiler_state();
  reset_pattern_state();
  reset_executor_state();
}
