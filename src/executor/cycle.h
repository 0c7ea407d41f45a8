// The executor: the editing cycle over the input lines, address selection,
// the commands, substitution, listings and the output deferred to the end of
// a cycle. Its state is shared by all of them and lives for the whole run.
#pragma once

#include <cstdint>
#include <cstdio>

#include "rix_limits.h"

// The current text: at most SPACE_MAX characters and a NUL. While the script
// is compiled it holds the script line being parsed.
extern unsigned char pattern_space[SPACE_SIZE];
extern int pattern_end;  // offset of the terminator of the current text
extern unsigned char hold_space[SPACE_SIZE];
extern int hold_end;
extern unsigned char work_buffer[SPACE_SIZE];

extern int32_t line_number;     // lines read over all inputs
extern bool last_line;          // the line read is the last of the last input
extern bool line_had_newline;   // the line read ended with a newline
extern bool pattern_deleted;    // end the cycle now, without the print
extern bool jump_pending;       // continue at the executed command's argument
extern bool substituted;        // result of the most recent `s`
extern int resume_command;      // `n` or `N` waiting for the next input

// run_input: runs the editing cycle over one input: the file `name`, or
// standard input when `name` is null.
void run_input(const char* name);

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
void truncation_notice(int which);  // 0: pattern space, 1: hold space

// Writes `length` bytes to `stream`.
void write_bytes(std::FILE* stream, const void* bytes, std::size_t length);
void write_byte(std::FILE* stream, int byte);
// Sets up the standard output buffer; called once before any output.
void setup_output();
// Set by setup_output when standard output is a terminal. The callers test
// it themselves, so that output to a file or a pipe costs one branch per
// cycle and no call.
extern bool stdout_is_terminal;
void flush_terminal_output();  // writes out what standard output holds

void reset_executor_state();
void reset_input_state();
void reset_output_state();
