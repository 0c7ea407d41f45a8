// The ground floor: the run (its exit status, its flags, the warning routine
// and every end of the run) and the shared text (the pattern space, the text
// pool and the output streams). One file, since ending the run flushes the
// streams and a script error quotes the pattern space, while the streams and
// the pool report their own failures through the run's routines.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fuzz_hooks.h"
#include "base/run.h"
#include "base/text.h"

// ---- The run -----------------------------------------------------------------

run_state run;

void mark_run_failed() { run.exit_status = EXIT_FAILURE_STATUS; }

void warn(const char* format, ...) {
  std::fputs("rix: ", stderr);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
}

void report_script_error(const char* format) {
  // The format is one of the compiler's fixed messages, each with at most
  // one %s: the script line.
  warn(format, reinterpret_cast<const char*>(pattern_space));
  std::fputs("\n", stderr);
  end_run(EXIT_FAILURE_STATUS);
}

void internal_error(const char* what, unsigned value) {
  warn("internal %s error, %o\n", what, value);
  end_run(EXIT_FAILURE_STATUS);
}

void end_run(int status) {
  if (flush_all_output() != EXIT_OK) status = EXIT_FAILURE_STATUS;
  if (run.exit_status != EXIT_OK) status = run.exit_status;
  fuzz_leave_run(status);
  std::exit(status);
}

void reset_run_state() { run = run_state{}; }

// ---- The shared text ---------------------------------------------------------

unsigned char pattern_space[SPACE_SIZE];
unsigned char text_pool[TEXT_POOL_STORAGE];
output_file output_files[OUTPUT_FILE_TABLE_SIZE];
text_state shared;

static const unsigned char stdout_path[] = "/dev/stdout";
static const unsigned char stderr_path[] = "/dev/stderr";

// The two preset entries need the standard streams, which are not
// constants; set them before anything can be written.
static void set_presets() {
  output_files[0] = {stdout_path, stdout};
  output_files[1] = {stderr_path, stderr};
}
static bool presets_ready = (set_presets(), true);

void pool_reserve(int at, int count) {
  if (at < 0 || count < 0 || at + count > TEXT_POOL_STORAGE) report_script_error("too much text: %s");
}

std::FILE* open_script_file(const char* path, const char* mode) {
  return std::fopen(fuzz_script_path(path), mode);
}

void hold_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // A directory opened for reading fails every read (it is a directory)
    // and every write (it is not open for writing).
    int stand_in = open("/", O_RDONLY | O_DIRECTORY);
    if (stand_in < 0) continue;
    if (stand_in != fd) {
      dup2(stand_in, fd);
      close(stand_in);
    }
  }
  identify_output(output_files[0]);
  identify_output(output_files[1]);
}

void identify_output(output_file& entry) {
  struct stat status;
  entry.regular = fstat(fileno(entry.stream), &status) == 0 && S_ISREG(status.st_mode);
  if (!entry.regular) return;
  entry.device = status.st_dev;
  entry.inode = status.st_ino;
}

int output_writing_to(dev_t device, ino_t inode) {
  for (int i = 0; i < shared.output_file_count; ++i) {
    const output_file& entry = output_files[i];
    if (entry.regular && entry.device == device && entry.inode == inode) return i;
  }
  return REF_NONE;
}

// Flushes one stream; on failure says so once, naming the path as the script
// wrote it.
static int flush_stream(std::FILE* stream, const unsigned char* path) {
  if (std::fflush(stream) == 0 && !std::ferror(stream)) return EXIT_OK;
  warn("write error on %s\n", reinterpret_cast<const char*>(path));
  std::clearerr(stream);
  return EXIT_FAILURE_STATUS;
}

int flush_all_output() {
  int status = EXIT_OK;
  // The presets are standard output and standard error; the other entries are
  // the files the script opened.
  for (int i = 0; i < shared.output_file_count; ++i) {
    if (output_files[i].stream == stderr) continue;
    if (flush_stream(output_files[i].stream, output_files[i].path) != EXIT_OK) status = EXIT_FAILURE_STATUS;
  }
  return status;
}

void reset_text_state() {
  std::memset(pattern_space, 0, sizeof pattern_space);
  std::memset(text_pool, 0, sizeof text_pool);
  // The files the script opened are closed, so that a reset leaks no stream.
  for (int i = OUTPUT_FILE_PRESETS; i < shared.output_file_count; ++i)
    if (output_files[i].stream != nullptr) std::fclose(output_files[i].stream);
  for (auto& file : output_files) file = output_file{};
  set_presets();
  (void)presets_ready;
  shared = text_state{};
}
