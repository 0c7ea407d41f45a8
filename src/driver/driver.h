// The driver: the command line, the order of compiling and input, exit
// statuses, and the one routine through which script errors end the run.
#pragma once

#include <cstdio>

// Run-wide options.
extern int no_autoprint;       // -n, or a first script line beginning "#n"
extern int global_by_default;  // -g: later `s` commands have g inverted

// While options are scanned: arguments not yet consumed. In the input phase:
// input files still to come after the one being read.
extern int arguments_left;
extern char** argument_cursor;  // the argument being looked at

// 0 until a failure that lets the run go on (an unknown option, an input or
// output file that cannot be opened, a read error); then 2. Every end of the
// run reports it.
extern int exit_status;

// Marks the run as failed without ending it.
void note_failure();

// Writes "rix: ", the format with the current script line for its %s, and a
// newline to standard error, then ends the run with status 2.
[[noreturn]] void report_script_error(const char* format);

// Ends the process: flushes every output stream, reports a write error on any
// of them ("rix: write error on %s"), and exits with `status`, or with 2 when
// anything failed. Every end of the run goes through here.
[[noreturn]] void end_run(int status);

// Flushes every output stream and reports write errors as end_run does;
// returns 0, or 2 when a stream failed.
int flush_all_output();

// The whole program: option scan, compile, input phase. Returns the exit
// status (or does not return, when the run ends inside).
int rix_main(int argument_count, char** argument_vector);

// Puts every global of every subsystem back to its start value, so that one
// process can run the program more than once (the fuzz harness does).
void reset_all_state();

// Opens a file that the script names (for `w` and `r`). In the fuzz build
// every such file is /dev/null, so that generated scripts can neither write
// over files nor read devices that never end.
std::FILE* open_script_file(const char* path, const char* mode);

#ifdef RIX_FUZZ
// In the fuzz build end_run returns control to the harness instead of
// exiting: the harness sets this jump point before calling rix_main.
#include <csetjmp>
extern std::jmp_buf* fuzz_exit_point;
extern int fuzz_exit_status;
// A generated script may loop forever on purpose (":a;ba"); the fuzz build
// ends a run after this many executed commands.
inline constexpr long FUZZ_COMMAND_LIMIT = 10000;
extern long fuzz_commands_run;
#endif
