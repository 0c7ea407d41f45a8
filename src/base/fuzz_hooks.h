// The fuzz build's hooks: the one place where the fuzz build of the library
// differs from the real program. In the real program every hook is an empty
// inline function that the compiler removes; the fuzz build (RIX_FUZZ)
// compiles fuzz_hooks.cpp, which bounds each run and hands control back to
// the harness instead of ending the process.
#pragma once

#ifdef RIX_FUZZ
#include <csetjmp>

// The harness sets this jump point before it runs the program; the end of
// the run jumps back to it with the exit status in fuzz_exit_status.
extern std::jmp_buf* fuzz_exit_point;
extern int fuzz_exit_status;
extern long fuzz_commands_run;
extern long fuzz_work_done;

// Counts an executed command; true once a run has executed more than
// FUZZ_COMMAND_LIMIT, since a generated script may loop forever on purpose
// (":a;ba").
bool fuzz_command_limit_passed();
// Counts `characters` written by a substitution or looked at by a search;
// true once a run has done more than FUZZ_WORK_LIMIT of them.
bool fuzz_work_limit_passed(long characters);
// Called by the end of the run: returns to the harness when one waits.
void fuzz_leave_run(int status);
// Every file a generated script names is /dev/null, so that scripts can
// neither write over files nor read devices that never end.
const char* fuzz_script_path(const char* path);
// Puts the hooks' own counters back for the next run.
void fuzz_reset();
#else
inline constexpr bool fuzz_command_limit_passed() { return false; }
inline constexpr bool fuzz_work_limit_passed(long) { return false; }
inline void fuzz_leave_run(int) {}
inline const char* fuzz_script_path(const char* path) { return path; }
inline void fuzz_reset() {}
#endif
