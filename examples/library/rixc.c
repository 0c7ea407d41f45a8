/* rixc: runs a rix script on standard input through the C interface.

     rixc [-n] [-g] [--sandbox] [--steps N] [--seconds S] [--threads N] SCRIPT

   Standard input is read whole and edited by SCRIPT; the output goes to
   standard output, and after it, for each `w` file kept in memory, a line
   "== NAME" and the file's bytes. A script error is one line on standard
   error, "error CODE LINE:COLUMN MESSAGE"; the run's own messages follow
   its output there. The exit status is the run's. --sandbox opens no file
   of the host: `r` reads nothing and `w` files stay in memory.

   Built against an installed rix with pkg-config (C99 or later):
     cc -std=c99 rixc.c $(pkg-config --cflags --libs rix) -o rixc */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <rix/rix_c.h>

static int usage(void) {
  fputs("usage: rixc [-n] [-g] [--sandbox] [--steps N] [--seconds S] [--threads N] SCRIPT\n", stderr);
  return 2;
}

/* Standard input, whole, in memory of malloc's; NULL when it cannot be read. */
static char* read_all(size_t* length) {
  size_t size = 0;
  size_t capacity = 65536;
  char* bytes = malloc(capacity);
  if (bytes == NULL) return NULL;
  for (;;) {
    size_t got;
    if (size == capacity) {
      char* bigger = realloc(bytes, capacity * 2);
      if (bigger == NULL) {
        free(bytes);
        return NULL;
      }
      bytes = bigger;
      capacity *= 2;
    }
    got = fread(bytes + size, 1, capacity - size, stdin);
    size += got;
    if (got == 0) break;
  }
  if (ferror(stdin)) {
    free(bytes);
    return NULL;
  }
  *length = size;
  return bytes;
}

/* The message on one line: a script line quoted in it may hold newlines. */
static void print_error(const rix_error* error) {
  const char* c;
  fprintf(stderr, "error %s %d:%d ", rix_error_name(error->code), error->line, error->column);
  for (c = error->message != NULL ? error->message : ""; *c != 0; ++c) fputc(*c == '\n' ? ' ' : *c, stderr);
  fputc('\n', stderr);
}

int main(int argc, char** argv) {
  unsigned flags = 0;
  rix_run_options options;
  const char* script = NULL;
  int i;
  rix_error error;
  rix_program* program;
  rix_result result;
  char* input;
  size_t length = 0;
  size_t f;

  rix_run_options_init(&options);
  for (i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (strcmp(arg, "-n") == 0) {
      flags |= RIX_NO_AUTOPRINT;
    } else if (strcmp(arg, "-g") == 0) {
      flags |= RIX_GLOBAL;
    } else if (strcmp(arg, "--sandbox") == 0) {
      options.file_access = RIX_FILES_NONE;
    } else if (i + 1 < argc && strcmp(arg, "--steps") == 0) {
      options.step_limit = strtoll(argv[++i], NULL, 10);
    } else if (i + 1 < argc && strcmp(arg, "--seconds") == 0) {
      options.seconds_limit = strtod(argv[++i], NULL);
    } else if (i + 1 < argc && strcmp(arg, "--threads") == 0) {
      options.max_threads = atoi(argv[++i]);
    } else if (arg[0] == '-' || script != NULL) {
      return usage();
    } else {
      script = arg;
    }
  }
  if (script == NULL) return usage();

  program = rix_compile(script, strlen(script), flags, &error);
  if (program == NULL) {
    print_error(&error);
    rix_error_free(&error);
    return 2;
  }
  input = read_all(&length);
  if (input == NULL) {
    fputs("rixc: cannot read standard input\n", stderr);
    rix_program_free(program);
    return 2;
  }
  rix_run(program, input, length, &options, &result);
  fwrite(result.out, 1, result.out_length, stdout);
  for (f = 0; f < result.file_count; ++f) {
    printf("== %s\n", result.files[f].name);
    fwrite(result.files[f].data, 1, result.files[f].length, stdout);
  }
  fflush(stdout);
  fwrite(result.err, 1, result.err_length, stderr);
  i = result.status;
  rix_result_free(&result);
  free(input);
  rix_program_free(program);
  return i;
}
