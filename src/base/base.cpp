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

alignas(64) unsigned char pattern_space[SPACE_SIZE + BUFFER_SLACK];
alignas(64) unsigned char standard_output_block[OUTPUT_BLOCK_SIZE + BUFFER_SLACK];
unsigned char text_pool[TEXT_POOL_STORAGE];
output_file output_files[OUTPUT_FILE_TABLE_SIZE];
text_state shared;

static const unsigned char stdout_path[] = "/dev/stdout";
static const unsigned char stderr_path[] = "/dev/stderr";

// The two preset entries need the standard streams, which are not
// constants; set them before anything can be written.
static void set_presets() {
  output_files[0] = output_file{};
  output_files[0].path = stdout_path;
  output_files[0].stream = stdout;
  output_files[1] = output_file{};
  output_files[1].path = stderr_path;
  output_files[1].stream = stderr;
  for (int i = 0; i < OUTPUT_FILE_PRESETS; ++i) {
    output_files[i].opened = true;
    output_files[i].same_as = i;
  }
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

void flush_standard_output() {
  const unsigned char* from = standard_output_block;
  std::size_t left = static_cast<std::size_t>(shared.standard_output_fill);
  // Whatever happens, the block is empty afterwards: a failed write ends the
  // run, and the end of the run must not try the same bytes again.
  shared.standard_output_fill = 0;
  while (left > 0) {
    ssize_t wrote = write(STDOUT_FILENO, from, left);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      warn("write error on %s\n", reinterpret_cast<const char*>(output_files[0].path));
      end_run(EXIT_FAILURE_STATUS);
    }
    from += wrote;
    left -= static_cast<std::size_t>(wrote);
  }
}

void write_standard_output_block(const void* bytes, std::size_t length) {
  const auto* from = static_cast<const unsigned char*>(bytes);
  while (length > 0) {
    std::size_t room = OUTPUT_BLOCK_SIZE - static_cast<std::size_t>(shared.standard_output_fill);
    if (room == 0) {
      flush_standard_output();
      continue;
    }
    std::size_t take = length < room ? length : room;
    std::memcpy(standard_output_block + shared.standard_output_fill, from, take);
    shared.standard_output_fill += static_cast<int>(take);
    from += take;
    length -= take;
  }
}

void report_write_error(output_file& entry) {
  mark_run_failed();
  if (entry.write_failed) return;
  entry.write_failed = true;
  warn("write error on %s\n", reinterpret_cast<const char*>(entry.path));
}

int flush_all_output() {
  flush_standard_output();
  // Entry 0 is standard output, entry 1 standard error (unbuffered); the
  // other entries are the files the script opened.
  for (int i = OUTPUT_FILE_PRESETS; i < shared.output_file_count; ++i) {
    output_file& entry = output_files[i];
    // A second path of a file flushes and reports through the first.
    if (entry.stream == nullptr || entry.stream == stderr || entry.same_as != i) continue;
    if (std::fflush(entry.stream) != 0 || std::ferror(entry.stream)) report_write_error(entry);
  }
  return run.exit_status;
}

void reset_text_state() {
  std::memset(pattern_space, 0, sizeof pattern_space);
  std::memset(text_pool, 0, sizeof text_pool);
  // The files the script opened are closed, so that a reset leaks no stream.
  for (int i = OUTPUT_FILE_PRESETS; i < shared.output_file_count; ++i)
    if (output_files[i].stream != nullptr && output_files[i].same_as == i) std::fclose(output_files[i].stream);
  for (auto& file : output_files) file = output_file{};
  set_presets();
  (void)presets_ready;
  shared = text_state{};
}
