// Output services: the standard output buffer, the `l` and `L` listings, the
// queue of `a` and `r` output deferred to the end of the cycle, and the
// truncation notices.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "base/fuzz_hooks.h"
#include "executor/executor.h"

// glibc's unlocked stream calls skip a lock per call; rix has one thread.
#if defined(__GLIBC__)
#define RIX_FWRITE fwrite_unlocked
#define RIX_FERROR ferror_unlocked
#else
#define RIX_FWRITE std::fwrite
#define RIX_FERROR std::ferror
#endif

// Writes to a stream other than standard output.
static void write_file_bytes(std::FILE* stream, const void* bytes, std::size_t length) {
  if (length == 0) return;
  RIX_FWRITE(bytes, 1, length, stream);
  // The stream's buffer was written out during this call when it filled: a
  // failure then is told now, once for the file, and the run goes on.
  if (RIX_FERROR(stream) == 0) return;
  std::clearerr(stream);
  for (int i = 0; i < shared.output_file_count; ++i)
    if (output_files[i].stream == stream && output_files[i].same_as == i) report_write_error(output_files[i]);
}

void write_bytes(std::FILE* stream, const void* bytes, std::size_t length) {
  if (stream == stdout)
    write_standard_output(bytes, length);
  else
    write_file_bytes(stream, bytes, length);
}

void write_byte(std::FILE* stream, int byte) {
  const unsigned char c = static_cast<unsigned char>(byte);
  write_bytes(stream, &c, 1);
}

// Standard output is written through one large block (base/text.h). To a
// file or a pipe it is flushed when full and at the end of the run, not per
// line. To a terminal, where someone watches the lines come, it is flushed
// at the end of every cycle and before the input is waited for.
void setup_output() { shared.standard_output_terminal = ::isatty(STDOUT_FILENO) != 0; }

void list_line(const unsigned char* text, int length, std::FILE* stream) {
  static const char hex_digits[] = "0123456789abcdef";
  // Every byte becomes at most three characters.
  unsigned char listing[3 * SPACE_MAX + 1];
  int at = 0;
  for (int i = 0; i < length; ++i) {
    unsigned char c = text[i];
    char escape = 0;
    switch (c) {
      case 0x08: escape = 'b'; break;
      case 0x09: escape = 't'; break;
      case 0x0A: escape = 'n'; break;
      case 0x0D: escape = 'r'; break;
      case 0x1B: escape = 'e'; break;
      default: break;
    }
    if (escape != 0) {
      listing[at++] = '\\';
      listing[at++] = static_cast<unsigned char>(escape);
    } else if (c >= 0x20 && c <= 0x7E) {
      listing[at++] = c;
    } else {
      listing[at++] = '\\';
      listing[at++] = static_cast<unsigned char>(hex_digits[c >> 4]);
      listing[at++] = static_cast<unsigned char>(hex_digits[c & 15]);
    }
  }
  listing[at++] = '\n';
  write_bytes(stream, listing, static_cast<std::size_t>(at));
}

void hex_list_line(const unsigned char* text, int length, std::FILE* stream) {
  static const char hex_digits[] = "0123456789abcdef";
  unsigned char listing[2 * SPACE_MAX + 3];
  int at = 0;
  for (int i = 0; i < length; ++i) {
    listing[at++] = static_cast<unsigned char>(hex_digits[text[i] >> 4]);
    listing[at++] = static_cast<unsigned char>(hex_digits[text[i] & 15]);
  }
  // The listing ends with the code of a newline, then a newline.
  listing[at++] = '0';
  listing[at++] = 'a';
  listing[at++] = '\n';
  write_bytes(stream, listing, static_cast<std::size_t>(at));
}

// Requests waiting for the end of the cycle; the slot after the last one
// holds REF_NONE.
static int append_queue[APPEND_QUEUE_SIZE] = {REF_NONE};


void add_to_append_queue(int command) {
  if (cycle.append_fill == APPEND_QUEUE_SIZE - 1) {
    if (command_table[command].code == CODE_APPEND)
      warn("too many appends after line %lld\n", static_cast<long long>(cycle.line_number));
    else
      warn("too many reads after line %lld\n", static_cast<long long>(cycle.line_number));
    return;
  }
  append_queue[cycle.append_fill++] = command;
  append_queue[cycle.append_fill] = REF_NONE;
}

// Copies the file of the `r` command at `index` to standard output; a file
// that cannot be opened is skipped without a word. One that opens but cannot
// be read (a directory, say) is told once per command and fails the run.
static void copy_file(int index) {
  script_command& command = command_table[index];
  const char* path = reinterpret_cast<const char*>(text_pool + command.argument);
  std::FILE* file = open_script_file(path, "r");
  if (file == nullptr) return;
  unsigned char block[INPUT_BLOCK_SIZE];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) write_bytes(stdout, block, got);
  if (std::ferror(file)) {
    mark_run_failed();
    if ((command.flags & FLAG_READ_FAILED) == 0) warn("read error on %s\n", path);
    command.flags |= FLAG_READ_FAILED;
  }
  std::fclose(file);
}

void flush_append_queue() {
  for (int i = 0; append_queue[i] != REF_NONE; ++i) {
    const script_command& command = command_table[append_queue[i]];
    const char* text = reinterpret_cast<const char*>(text_pool + command.argument);
    if (command.code == CODE_APPEND) {
      write_bytes(stdout, text, std::strlen(text));
      write_byte(stdout, '\n');
    } else {
      copy_file(append_queue[i]);
    }
  }
  cycle.append_fill = 0;
  append_queue[0] = REF_NONE;
}

void truncation_notice(text_space which) {
  if (cycle.line_number == cycle.last_notice_line) return;
  cycle.last_notice_line = cycle.line_number;
  if (which == PATTERN_SPACE)
    warn("line %lld truncated to %d characters\n", static_cast<long long>(cycle.line_number), SPACE_MAX);
  else
    warn("hold space truncated to %d characters\n", SPACE_MAX);
}

// Opens the entry `index` of output_files, once: a path of a file that is
// already open (./out beside out, or standard output redirected to it)
// shares that stream, since two streams would overwrite each other's lines.
// Returns the entry that writes, or REF_NONE when the file cannot be created.
static int open_output_entry(int index) {
  output_file& entry = output_files[index];
  if (entry.opened) return entry.stream == nullptr ? REF_NONE : entry.same_as;
  entry.opened = true;
  const char* path = reinterpret_cast<const char*>(entry.path);
  struct stat status;
  if (stat(fuzz_script_path(path), &status) == 0 && S_ISREG(status.st_mode)) {
    const int same = output_writing_to(status.st_dev, status.st_ino);
    if (same != REF_NONE) {
      entry.stream = output_files[same].stream;
      entry.same_as = same;
      return same;
    }
  }
  entry.stream = open_script_file(path, "w");
  if (entry.stream == nullptr) return REF_NONE;
  entry.same_as = index;
  identify_output(entry);
  return index;
}

// A command whose file cannot be created never runs: without an address and
// negated, it selects no line (and it is no end mark, its code stays).
static void drop_command(script_command& command) {
  const uint8_t code = command.code;
  command = script_command{};
  command.code = code;
  command.flags = FLAG_NEGATED;
}

void open_output_files() {
  for (int i = 0; i < compiler.next_command; ++i) {
    script_command& command = command_table[i];
    if (command.output_entry == REF_NONE) continue;
    const int entry = open_output_entry(command.output_entry);
    if (entry != REF_NONE) {
      command.output = output_files[entry].stream;
      continue;
    }
    // The lost output makes the run fail, but the run goes on. Every command
    // that names the file says so, in script order.
    std::fprintf(stderr, "cannot create %s\n", reinterpret_cast<const char*>(output_files[command.output_entry].path));
    mark_run_failed();
    drop_command(command);
  }
}
