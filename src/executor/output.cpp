// Output services: standard output's block and the failures of every
// channel, the `l` and `L` listings, the queue of `a` and `r` output deferred
// to the end of the cycle, and the truncation notices.
//
// Standard output is written through one large block. To a file or a pipe
// it is flushed when full and at the end of the run, not per line. To a
// terminal, where someone watches the lines come, it is flushed at the end
// of every cycle and before the input is waited for.
#include <cstring>

#include "base/platform.h"
#include "executor/output.h"
#include "executor/run.h"

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// The write error of a channel, told once: standard output's ends the run
// at once, a file's fails it in the end, and standard error's cannot be
// told, but what a `w` wrote to it is lost all the same: the run fails.
void tell_failure(run_record& run, channel& out) {
  if (!out.failed || out.reported) return;
  out.reported = true;
  if (out.out_of_memory) {
    run_out_of_memory(run);
    return;
  }
  mark_run_failed(run);
  if (&out == &run.channels.standard_error) return;
  warn(run, "write error on %s\n", out.path);
  if (&out == &run.channels.standard_output) stop_run(run, RUN_FAILED);
}

}  // namespace

channel* output_channel(run_record& run, int entry) {
  const int writes_to = run.channels.files[entry].writes_to;
  if (writes_to == REF_NONE) return nullptr;
  if (writes_to == 0) return &run.channels.standard_output;
  if (writes_to == 1) return &run.channels.standard_error;
  return &run.channels.files[writes_to].out;
}

void flush_standard_output(run_record& run) {
  if (!channel_flush(run.channels.standard_output)) tell_failure(run, run.channels.standard_output);
}

void write_standard_output_block(run_record& run, const void* bytes, std::size_t length) {
  channel_write(run.channels.standard_output, bytes, length);
  if (run.channels.standard_output.failed) tell_failure(run, run.channels.standard_output);
  output_limit_passed(run);
}

void write_bytes(run_record& run, channel& out, const void* bytes, std::size_t length) {
  if (&out == &run.channels.standard_output) {
    write_standard_output(run, bytes, length);
    return;
  }
  // After standard output failed, the run is over: nothing more is written.
  if (length == 0 || run.stop == RUN_FAILED) return;
  channel_write(out, bytes, length);
  // The block was written out during this call when it filled: a failure
  // then is told now, once for the file, and the run goes on.
  if (out.failed) tell_failure(run, out);
  output_limit_passed(run);
}

void write_byte(run_record& run, channel& out, int byte) {
  const unsigned char c = static_cast<unsigned char>(byte);
  write_bytes(run, out, &c, 1);
}

void finish_output(run_record& run) {
  if (run.stop != RUN_FAILED) flush_standard_output(run);
  // Entries 0 and 1 are standard output and standard error (unbuffered);
  // the others are the files the run opened, each flushed through the
  // entry that owns its channel.
  for (int i = OUTPUT_FILE_PRESETS; i < run.script.output_file_count; ++i) {
    output_entry& entry = run.channels.files[i];
    if (entry.writes_to != i) continue;
    if (!channel_close(entry.out)) tell_failure(run, entry.out);
  }
  output_limit_passed(run);
}

void list_line(run_record& run, const unsigned char* text, int length, channel& out) {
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
  write_bytes(run, out, listing, static_cast<std::size_t>(at));
}

void hex_list_line(run_record& run, const unsigned char* text, int length, channel& out) {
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
  write_bytes(run, out, listing, static_cast<std::size_t>(at));
}

void add_to_append_queue(run_record& run, int command) {
  cycle_state& cycle = run.cycle;
  if (cycle.append_fill == APPEND_QUEUE_SIZE - 1) {
    // The text or file refused is output lost: the run fails.
    mark_run_failed(run);
    const long long line = static_cast<long long>(cycle.line_number);
    if (run.script.command_table[command].code == CODE_APPEND)
      warn(run, "too many appends after line %lld\n", line);
    else
      warn(run, "too many reads after line %lld\n", line);
    return;
  }
  run.append_queue[cycle.append_fill++] = command;
  run.append_queue[cycle.append_fill] = REF_NONE;
}

// The output whose channel's identity is `identity` by `same`, as
// output_of_file tells it, or REF_NONE.
static int output_matching(const run_record& run, const file_identity& identity,
                           bool (*same)(const file_identity&, const file_identity&)) {
  if (same(identity, run.channels.standard_output.identity)) return 0;
  if (same(identity, run.channels.standard_error.identity)) return 1;
  for (int i = OUTPUT_FILE_PRESETS; i < run.script.output_file_count; ++i)
    if (run.channels.files[i].writes_to == i && same(identity, run.channels.files[i].out.identity)) return i;
  return REF_NONE;
}

int output_of_file(const run_record& run, const file_identity& identity) {
  return output_matching(run, identity, same_file);
}

// Whether `identity` is a pipe that one of the run's outputs writes to.
static bool writes_to_pipe(const run_record& run, const file_identity& identity) {
  return identity.pipe && output_matching(run, identity, same_pipe) != REF_NONE;
}

// Copies the file of the `r` command at `index` to standard output; a file
// that does not exist is skipped without a word. One that exists but cannot
// be opened (no permission, no descriptor left), or opens but cannot be
// read (a directory, say), is told once per command and fails the run.
//
// A file that is one of the run's own outputs grows while it is copied,
// when it is standard output, and so would be copied without end: its copy
// is what the file holds when the copy begins, after the output's block has
// been written to it, and no more. A pipe that is one of the outputs holds
// nothing of the run's to copy: what was written to it is its reader's, and
// a read would take those bytes from the reader, or wait for ever for the
// run's own next ones. Its copy is empty.
static void copy_file(run_record& run, int index) {
  const char* path = pool_text(run.script, run.script.command_table[index].argument);
  // Without file access, `r` reads only the files the caller gave.
  if (run.options.file_access == FILE_ACCESS_NONE) {
    if (run.options.given_files == nullptr) return;
    for (const std::pair<std::string, std::string>& file : *run.options.given_files) {
      if (file.first != path) continue;
      write_standard_output(run, file.second.data(), file.second.size());
      return;
    }
    return;
  }
  const char* opened = opened_path(run, path);
  const int file = os_open_read(opened);
  if (file < 0) {
    if (!os_path_exists(opened)) return;
    mark_run_failed(run);
    if (!run.read_failed[index]) warn(run, "can't read %s\n", path);
    run.read_failed[index] = true;
    return;
  }
  const file_identity identity = os_identify(file);
  if (writes_to_pipe(run, identity)) {
    os_close(file);
    return;
  }
  // For one of the outputs: the end of what the file holds now.
  bool bounded = false;
  uint64_t end = 0;
  const int output = output_of_file(run, identity);
  if (output != REF_NONE) {
    channel& out = *output_channel(run, output);
    if (&out == &run.channels.standard_output)
      flush_standard_output(run);
    else if (!channel_flush(out))
      tell_failure(run, out);
    uint64_t offset = 0;
    bounded = true;
    if (!os_regular_extent(file, end, offset)) end = 0;
  }
  // The block lives in the run record, made at the first copy: it is too
  // big for the stack of a thread that a library caller may run rix on.
  if (run.copy_block == nullptr) run.copy_block = make_aligned_bytes(INPUT_BLOCK_SIZE);
  unsigned char* const block = run.copy_block.get();
  long got = 0;
  while (run.stop != RUN_FAILED) {
    got = bounded ? os_read_before(file, block, INPUT_BLOCK_SIZE, end) : os_read(file, block, INPUT_BLOCK_SIZE);
    if (got <= 0) break;
    write_standard_output(run, block, static_cast<std::size_t>(got));
  }
  if (got < 0) {
    mark_run_failed(run);
    if (!run.read_failed[index]) warn(run, "read error on %s\n", path);
    run.read_failed[index] = true;
  }
  os_close(file);
}

void flush_append_queue(run_record& run) {
  for (int i = 0; run.append_queue[i] != REF_NONE && run.stop != RUN_FAILED; ++i) {
    const script_command& command = run.script.command_table[run.append_queue[i]];
    if (command.code == CODE_APPEND) {
      const char* text = pool_text(run.script, command.argument);
      write_standard_output(run, text, std::strlen(text));
      write_standard_output(run, "\n", 1);
    } else {
      copy_file(run, run.append_queue[i]);
    }
  }
  run.cycle.append_fill = 0;
  run.append_queue[0] = REF_NONE;
}

void truncation_notice(run_record& run, text_space which) {
  cycle_state& cycle = run.cycle;
  // Text was cut, or a line could not be joined: the result is not what the
  // script asked for, and the run fails, though it goes on.
  mark_run_failed(run);
  if (cycle.line_number == cycle.last_notice_line) return;
  cycle.last_notice_line = cycle.line_number;
  if (which == PATTERN_SPACE)
    warn(run, "line %lld truncated to %d characters\n", static_cast<long long>(cycle.line_number), SPACE_MAX);
  else
    warn(run, "hold space truncated to %d characters\n", SPACE_MAX);
}
