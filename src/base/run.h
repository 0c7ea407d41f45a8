// The run: what every part of rix shares about the run as a whole. The exit
// status and the routines that end the run or mark it as failed, the one
// warning routine, the run flags and the argument cursor.
#pragma once

#include "rix_limits.h"

struct run_state {
  // 0 until a failure that lets the run go on (an unknown option, an input
  // or output file that cannot be opened, a read error); then 2. Every end
  // of the run reports it.
  int exit_status = EXIT_OK;

  // Run-wide options.
  int no_autoprint = 0;       // -n, or a first script line beginning "#n"
  int global_by_default = 0;  // -g: later `s` commands have g inverted

  // While options are scanned: arguments not yet consumed. In the input
  // phase: input files still to come after the one being read.
  int arguments_left = 0;
  char** argument_cursor = nullptr;  // the argument being looked at
};
extern run_state run;

// Marks the run as failed without ending it.
void mark_run_failed();

// Writes "rix: " and the formatted message to standard error. Every message
// of rix that carries the prefix goes through here.
[[gnu::format(printf, 1, 2)]] void warn(const char* format, ...);

// Writes "rix: ", the format with the current script line for its %s, and a
// newline to standard error, then ends the run with status 2.
[[noreturn]] void report_script_error(const char* format);

// The internal error: a value that cannot occur (an opcode or a command code
// outside its list). Writes "rix: internal %s error, %o\n" with `what`
// ("RE" for the matcher) and ends the run with status 2.
[[noreturn]] void internal_error(const char* what, unsigned value);

// Ends the process: flushes every output stream, reports a write error on any
// of them ("rix: write error on %s"), and exits with `status`, or with 2 when
// anything failed. Every end of the run goes through here.
[[noreturn]] void end_run(int status);

void reset_run_state();
