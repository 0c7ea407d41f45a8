// The shared text: the buffers that more than one part of rix reads and
// writes. The pattern space holds the script line being compiled, then each
// input line; text_pool holds everything the compiler produces; the output
// stream table holds every stream the script writes to.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <cstring>

#include "base/bytes.h"
#include "rix_limits.h"

// The current text: at most SPACE_MAX characters and a NUL, then the slack
// that copy_line may write into. While the script is compiled it holds the
// script line being parsed.
extern unsigned char pattern_space[SPACE_SIZE + BUFFER_SLACK];

// Compiled text of every kind; offsets into it are the references of the
// compiled script (TEXT_POOL_SIZE usable bytes, then the margin described in
// rix_limits.h).
extern unsigned char text_pool[TEXT_POOL_STORAGE];

// An output stream and the path the script named it by. The first
// OUTPUT_FILE_PRESETS entries are standard output and standard error.
struct output_file {
  const unsigned char* path = nullptr;  // NUL-terminated
  std::FILE* stream = nullptr;
  // Which file the stream writes to, when that is a regular file: two paths
  // may name one file, and an input must never be one of the outputs.
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
  bool write_failed = false;  // its write error has been reported
  // Set once the file has been opened, or tried: a path that cannot be
  // created is tried again for every command that names it.
  bool opened = false;
  // The entry whose stream this one shares (two paths of one file), or the
  // entry itself.
  int same_as = REF_NONE;
};
extern output_file output_files[OUTPUT_FILE_TABLE_SIZE];

// Standard output's own block: rix writes it with write(2) itself, so that
// every flush is checked at once.
extern unsigned char standard_output_block[OUTPUT_BLOCK_SIZE + BUFFER_SLACK];

struct text_state {
  int pattern_end = 0;                       // offset of the terminator of the current text
  int standard_output_fill = 0;              // bytes waiting in standard_output_block
  bool standard_output_terminal = false;     // standard output is a terminal
  unsigned char* compile_cursor = pattern_space;  // parse position in the script line
  int output_file_count = OUTPUT_FILE_PRESETS;
};
extern text_state shared;

// Fails with "too much text: %s" unless `count` bytes from `at` lie inside
// the pool's storage: the last guard behind the margin (rix_limits.h).
void pool_reserve(int at, int count);

// Opens a file that the script names (for `w` and `r`).
std::FILE* open_script_file(const char* path, const char* mode);

// Makes descriptors 0 to 2 usable as what they are: one that is closed at the
// start is taken by a stand-in that fails every read and write, so that no
// file rix opens can take its place, and the preset output entries learn
// which files they write to. Called once before anything is opened.
void hold_standard_streams();

// Records in `entry` which file its stream writes to.
void identify_output(output_file& entry);

// The output entry whose stream writes to the regular file (device, inode),
// or REF_NONE.
int output_writing_to(dev_t device, ino_t inode);

// Writes the block of standard output; a write that fails says "rix: write
// error on /dev/stdout" and ends the run with status 2 at once, since every
// later line would be lost too.
void flush_standard_output();

// Adds bytes to standard output.
void write_standard_output_block(const void* bytes, std::size_t length);
inline void write_standard_output(const void* bytes, std::size_t length) {
  if (length <= OUTPUT_BLOCK_SIZE - static_cast<std::size_t>(shared.standard_output_fill)) {
    std::memcpy(standard_output_block + shared.standard_output_fill, bytes, length);
    shared.standard_output_fill += static_cast<int>(length);
    return;
  }
  write_standard_output_block(bytes, length);
}

// A write to the output file `entry` failed: says "rix: write error on %s"
// the first time for that file, and the run fails in the end.
void report_write_error(output_file& entry);

// Adds the text of the pattern space to standard output, and when `newline`
// a newline, in one copy.
inline void write_pattern_line(std::size_t length, bool newline) {
  // The newline is stored even when it does not count, so the room test
  // includes it either way.
  const unsigned char* text = pattern_space;
  if (length < OUTPUT_BLOCK_SIZE - static_cast<std::size_t>(shared.standard_output_fill)) {
    unsigned char* to = standard_output_block + shared.standard_output_fill;
    copy_line(to, text, length);
    to[length] = '\n';
    shared.standard_output_fill += static_cast<int>(length + (newline ? 1 : 0));
    return;
  }
  write_standard_output_block(text, length);
  if (newline) write_standard_output_block("\n", 1);
}

// Flushes every output stream and reports write errors ("rix: write error on
// %s"); returns EXIT_OK, or EXIT_FAILURE_STATUS when the run has failed.
int flush_all_output();

// Empties the buffers and closes the files the script opened.
void reset_text_state();
