/* rix as a library, for C (C99 or later) and any language that calls C:
   compile a script once, then run it over any number of buffers, from any
   number of threads at once.

     rix_error error;
     rix_program* program = rix_compile("s/cat/dog/", 10, 0, &error);
     if (program == NULL) {
       fprintf(stderr, "%s at %d:%d\n", error.message, error.line, error.column);
       rix_error_free(&error);
       return 2;
     }
     rix_result result;
     rix_run(program, "a cat\n", 6, NULL, &result);
     ... result.out holds "a dog\n", result.out_length 6, result.status 0
     rix_result_free(&result);
     rix_program_free(program);

   Every run gives what the rix command gives for the same script, given
   by -e, and the same standard input. A program never changes once
   compiled: rix_run may be called on one program from several threads at
   once, each call with its own result. The library keeps no global state.
   Every text the library hands back is its own, allocated, and freed by
   the call that frees what holds it. */
#ifndef RIX_RIX_C_H
#define RIX_RIX_C_H

#include <stddef.h>
#include <stdint.h>

#include "rix/version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the library linked, as "MAJOR.MINOR.PATCH". */
RIX_API const char* rix_version(void);

/* What went wrong while a script compiled: one code per message of the
   compiler, in the order of rix::ErrorCode (rix/rix.h). */
typedef enum rix_error_code {
  RIX_ERROR_NONE = 0,
  RIX_ERROR_MISSING_ARGUMENT,
  RIX_ERROR_CANNOT_OPEN_SCRIPT,
  RIX_ERROR_SCRIPT_READ_ERROR,
  RIX_ERROR_SCRIPT_LINE_TOO_LONG,
  RIX_ERROR_NO_SUCH_COMMAND,
  RIX_ERROR_TRAILING_GARBAGE,
  RIX_ERROR_GARBLED_ADDRESS,
  RIX_ERROR_GARBLED_COMMAND,
  RIX_ERROR_EMPTY_FIRST_PATTERN,
  RIX_ERROR_PATTERN_NOT_TERMINATED,
  RIX_ERROR_PATTERN_TOO_LONG,
  RIX_ERROR_UNKNOWN_CHARACTER_CLASS,
  RIX_ERROR_NO_ADDRESSES_ALLOWED,
  RIX_ERROR_ONLY_ONE_ADDRESS_ALLOWED,
  RIX_ERROR_DUPLICATE_LABEL,
  RIX_ERROR_UNDEFINED_LABEL,
  RIX_ERROR_UNCLOSED_BLOCK,
  RIX_ERROR_UNOPENED_BLOCK,
  RIX_ERROR_TOO_MANY_NESTED_BLOCKS,
  RIX_ERROR_TOO_MANY_COMMANDS,
  RIX_ERROR_TOO_MANY_LABELS,
  RIX_ERROR_TOO_MANY_LINE_NUMBERS,
  RIX_ERROR_TOO_MANY_W_FILES,
  RIX_ERROR_TOO_MUCH_TEXT,
  RIX_ERROR_UNKNOWN_OPTION,
  RIX_ERROR_INTERNAL,
  RIX_ERROR_OUT_OF_MEMORY
} rix_error_code;

/* The name of a code, e.g. "trailing_garbage" for RIX_ERROR_TRAILING_GARBAGE. */
RIX_API const char* rix_error_name(int code);

/* The first error of a compile. `message` is the message alone, as
   "command \"q q\" has trailing garbage"; `diagnostics` the text the rix
   command writes to standard error for it, "rix: " and newline included;
   `source` the name of the source it stands in; `line` and `column` count
   from 1 (0 for an error with no place). A text is NULL when memory ran
   out for its copy. Free the texts with rix_error_free (which takes NULL,
   and an error zeroed by a compile that succeeded). */
typedef struct rix_error {
  int code;
  int line;
  int column;
  char* source;
  char* message;
  char* diagnostics;
} rix_error;

RIX_API void rix_error_free(rix_error* error);

/* A compiled script; opaque. */
typedef struct rix_program rix_program;

/* Flags of a compile: -n and -g of the command line. */
#define RIX_NO_AUTOPRINT 1u
#define RIX_GLOBAL 2u

/* A script text and the name its errors are told by. */
typedef struct rix_source {
  const char* name;
  const char* text;
  size_t length;
} rix_source;

/* Compiles the `length` bytes at `script` (a source named "script"), or
   `count` sources one after another, as the texts of script files. Gives
   the program, or NULL with the error in `*error` (when `error` is not
   NULL; it is zeroed when the script compiles). Memory that the compile
   cannot have (its own, some kilobytes from the C++ runtime, or the
   program's handle) gives NULL with RIX_ERROR_OUT_OF_MEMORY, the message
   "out of memory" and the diagnostics "rix: out of memory\n"; nothing is
   thrown out of the call, and no file is left open. `script` and a source's `text` may be
   NULL only with a length of 0, `sources` only with a count of 0.
   rix_program_free takes NULL. */
RIX_API rix_program* rix_compile(const char* script, size_t length, unsigned flags, rix_error* error);
RIX_API rix_program* rix_compile_sources(const rix_source* sources, size_t count, unsigned flags, rix_error* error);
RIX_API void rix_program_free(rix_program* program);

/* A flag that stops the runs it is given to: another thread may raise it
   at any time, and it stays raised (a run given a raised flag stops at
   once). NULL when memory ran out; raising or freeing NULL does nothing. */
typedef struct rix_cancel rix_cancel;
RIX_API rix_cancel* rix_cancel_new(void);
RIX_API void rix_cancel_raise(rix_cancel* cancel);
RIX_API void rix_cancel_free(rix_cancel* cancel);

/* What a run may do with the host's files (see rix::FileAccess). */
#define RIX_FILES_ALL 0
#define RIX_FILES_READS_ONLY 1
#define RIX_FILES_NONE 2

/* The options of a run; rix_run_options_init gives the defaults (every
   file, no limit, the fast paths, as many threads as processors). The
   limits are those of rix::Options: 0 is none, and one reached ends the
   run with status 2 and "rix: step limit reached", "rix: time limit
   reached", "rix: output limit reached" or "rix: run cancelled" on its
   standard error. */
typedef struct rix_run_options {
  int file_access;
  int64_t step_limit;
  double seconds_limit;
  int64_t output_limit;
  rix_cancel* cancel;
  /* The most threads a run may use (0: as many as processors; 1: the run
     starts no thread). A run edits a big input in pieces only when it reads
     it from a file or a descriptor: rix_run edits a buffer, in one piece on
     the calling thread, so it starts no thread whatever this says. */
  int max_threads;
  int general_engine; /* not 0: every fast path off (the same bytes, slower) */
} rix_run_options;

RIX_API void rix_run_options_init(rix_run_options* options);

/* A `w` file kept in memory (file access other than RIX_FILES_ALL). */
typedef struct rix_file {
  char* name;
  char* data;
  size_t length;
} rix_file;

/* What a run gives: its exit status (0 or 2), its standard output and
   standard error (each followed by a NUL that the length leaves out), and
   its files kept in memory, in the order it opened them. */
typedef struct rix_result {
  int status;
  char* out;
  size_t out_length;
  char* err;
  size_t err_length;
  rix_file* files;
  size_t file_count;
} rix_result;

/* Runs the program on the `length` bytes at `input` as its standard input
   (NULL with length 0: no input), with `options` (NULL: the defaults);
   fills `*result` and returns the exit status. A NULL program runs
   nothing: the result is empty, with status 2 (with a NULL result, only
   the status 2 is returned). Free the result with rix_result_free, also
   after a status of 2, which frees every text in it (free none of them
   alone). Output that could not be handed over for want of memory (a NULL
   text or file) makes the status 2. */
RIX_API int rix_run(const rix_program* program, const char* input, size_t length, const rix_run_options* options,
                    rix_result* result);
RIX_API void rix_result_free(rix_result* result);

#ifdef __cplusplus
}
#endif

#endif
