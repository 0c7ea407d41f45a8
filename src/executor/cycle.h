// The executor: the editing cycle over the input lines, address selection,
// the commands, substitution, listings and the output deferred to the end of
// a cycle. Its state is shared by all of them and lives for the whole run.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/run.h"
#include "base/text.h"
#include "compiler/script.h"
#include "pattern/pattern.h"
#include "rix_limits.h"

// The pattern space (base/text.h) and two buffers of the same size.
extern unsigned char hold_space[SPACE_SIZE];
extern unsigned char work_buffer[SPACE_SIZE];

// Which of the two texts a truncation notice is about.
enum text_space : int { PATTERN_SPACE = 0, HOLD_SPACE = 1 };

// The executor's state between lines and commands.
struct cycle_state {
  int hold_end = 0;                // offset of the terminator of the hold space
  int32_t line_number = 0;         // lines read over all inputs
  bool last_line = false;          // the line read is the last of the last input
  bool line_had_newline = false;   // the line read ended with a newline
  bool pattern_deleted = false;    // end the cycle now, without the print
  bool jump_pending = false;       // continue at the executed command's argument
  bool substituted = false;        // result of the most recent `s`
  int resume_command = REF_NONE;   // `n` or `N` waiting for the next input
  int append_fill = 0;             // requests in append_queue
  int32_t last_notice_line = 0;    // line of the last truncation notice
  int build_at = 0;                // write position in work_buffer while `s` builds
  bool said_too_long = false;      // this build has said "line too long"
  int32_t gave_up_line = 0;        // line of the last "pattern search gave up"
};
extern cycle_state cycle;

// run_input: runs the editing cycle over one input: the file `name`, or
// standard input when `name` is null.
void run_input(const char* name);

// match_line: match_pattern on the current line. A search that ran out of
// steps counts as no match; it is told once per input line and fails the run.
int match_line(int pattern, int mode);

// address_selects: whether the command at `command` applies to the line.
bool address_selects(int command);

// read_input_line: reads the next line into pattern_space at offset `at`,
// storing at most size - 1 characters; returns the offset of the terminator,
// or REF_NONE when the input has no further line.
int read_input_line(int at, int size);

// Input streams. rix reads its inputs in large blocks into a buffer of its
// own; looking at the next byte (the look-ahead for the last line) needs no
// stream push-back.
bool open_input(const char* name);  // false when the file cannot be opened
void close_input();
bool input_at_end();  // no byte left in the current input (reads ahead)

// execute_command: performs the command at index `command`.
void execute_command(int command);

// substitute: 1 when the `s` command replaced at least one match.
int substitute(int command);
void build_substitution(int template_offset);
int copy_span(int destination, int from, int to);

// Output services.
void list_line(const unsigned char* text, int length, std::FILE* stream);
void hex_list_line(const unsigned char* text, int length, std::FILE* stream);
void add_to_append_queue(int command);
void flush_append_queue();
bool append_queue_empty();
void truncation_notice(text_space which);

// Writes `length` bytes to `stream`.
void write_bytes(std::FILE* stream, const void* bytes, std::size_t length);
void write_byte(std::FILE* stream, int byte);
// Sets up the standard output buffer; called once before any output.
void setup_output();

void reset_executor_state();
void reset_input_state();
