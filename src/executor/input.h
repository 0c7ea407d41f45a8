// The input (input.cpp): opening the inputs, cutting their blocks into
// lines, and passing whole lines over in bulk.
#pragma once

#include "executor/run.h"

// open_input: INPUT_OPENED, INPUT_UNOPENED when the file cannot be opened,
// or INPUT_IS_OUTPUT when it is the same file as an output (it is not read).
inline constexpr int INPUT_OPENED = 0;
inline constexpr int INPUT_UNOPENED = 1;
inline constexpr int INPUT_IS_OUTPUT = 2;
int open_input(run_record& run, const char* name);
// Standard input, as a descriptor or as bytes in memory.
int open_standard_input(run_record& run, int descriptor, const unsigned char* bytes, std::size_t size);
// A piece of an input: `size` bytes in memory, read in place, with
// BUFFER_SLACK readable bytes behind them.
void open_piece_input(run_record& run, const unsigned char* bytes, std::size_t size, const char* name);
void close_input(run_record& run);
// Ends the reading through a map, with the block used up: what follows is
// read from the descriptor, whose offset the caller sets.
void release_input_map(run_record& run);
bool input_at_end(run_record& run);  // no byte left in the current input (reads ahead)
// The bytes of the input that lines have been cut from so far.
inline uint64_t input_used(const run_record& run) {
  return run.input.read_total - static_cast<uint64_t>(run.input.end - run.input.position);
}

// read_input_line: reads the next line into the pattern space at offset
// `at`, storing at most size - 1 characters; returns the offset of the
// terminator, or REF_NONE when the input has no further line.
int read_input_line(run_record& run, int at, int size);

// input_ahead: the bytes of the input block not read yet, and their number
// in `length` (0 and null at the end of the input).
const unsigned char* input_ahead(run_record& run, int& length);

// nul_ahead: the first NUL of the block at or after the read position, or
// the block's end; searched for when first asked after the position moved
// past the last one found (run.h).
int nul_ahead(input_stream& input);

// passable_bytes: the bytes ahead within which the newlines of lines that
// may be passed over lie: not the last line of the input (nor one that may
// be), nor past the line where a run that is to yield yields.
int passable_bytes(const run_record& run);

// pass_lines: passes over at most `most` whole lines that end within the
// next `span` bytes of the input block and cannot be the last line (with
// `print`, nor hold a NUL byte), counting them as read; returns the number
// of their bytes, which `passed` points to until the next read. The caller
// has ruled out that the script acts on them.
int pass_lines(run_record& run, int64_t most, int span, bool print, const unsigned char*& passed);

// The newlines among `length` bytes, sixteen bytes at a time.
int count_newlines(const unsigned char* from, int length);
