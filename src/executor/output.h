// Output (output.cpp): standard output's block, the script's files, the
// listings, the append queue and the notices of truncation.
#pragma once

#include <cstring>

#include "base/bytes.h"
#include "executor/run.h"

// The channel of output file `entry`, or null when it cannot be written.
channel* output_channel(run_record& run, int entry);

// Writes bytes to a channel: standard output through its own block, and
// every failure handled as that channel's failures are.
void write_bytes(run_record& run, channel& out, const void* bytes, std::size_t length);
void write_byte(run_record& run, channel& out, int byte);

// Standard output's slow path: the block is full, or the bytes do not fit.
void write_standard_output_block(run_record& run, const void* bytes, std::size_t length);
inline void write_standard_output(run_record& run, const void* bytes, std::size_t length) {
  channel& out = run.channels.standard_output;
  if (length <= static_cast<std::size_t>(out.capacity - out.fill)) {
    std::memcpy(out.block.get() + out.fill, bytes, length);
    out.fill += static_cast<int>(length);
    return;
  }
  write_standard_output_block(run, bytes, length);
}

// Adds the text of the pattern space to standard output, and when `newline`
// a newline, in one copy.
inline void write_pattern_line(run_record& run, std::size_t length, bool newline) {
  // The newline is stored even when it does not count, so the room test
  // includes it either way.
  channel& out = run.channels.standard_output;
  if (length < static_cast<std::size_t>(out.capacity - out.fill)) {
    unsigned char* to = out.block.get() + out.fill;
    copy_line(to, run.pattern_space, length);
    to[length] = '\n';
    out.fill += static_cast<int>(length + (newline ? 1 : 0));
    return;
  }
  write_standard_output_block(run, run.pattern_space, length);
  if (newline) write_standard_output_block(run, "\n", 1);
}

// Writes standard output's block; a write that fails says "rix: write
// error on /dev/stdout" and ends the run at once, since every later line
// would be lost too.
void flush_standard_output(run_record& run);

// Flushes every output and tells the write errors ("rix: write error on
// %s"), once per file; closes the files the run opened.
void finish_output(run_record& run);

void list_line(run_record& run, const unsigned char* text, int length, channel& out);
void hex_list_line(run_record& run, const unsigned char* text, int length, channel& out);
// The output (0 for standard output, 1 for standard error, else the entry
// of the file) whose file is `identity`, or REF_NONE.
int output_of_file(const run_record& run, const file_identity& identity);
void add_to_append_queue(run_record& run, int command);
void flush_append_queue(run_record& run);
inline bool append_queue_empty(const run_record& run) { return run.cycle.append_fill == 0; }
void truncation_notice(run_record& run, text_space which);
