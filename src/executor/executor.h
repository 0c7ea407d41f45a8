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

// How a `y` table is applied: a table that moves one run of characters,
// low to low + span, by one distance is applied by arithmetic (commands.cpp).
struct translation_plan {
  int table = REF_NONE;  // pool offset of the table this plan is for
  bool identity = false;  // the table changes no byte
  bool one_run = false;
  unsigned char low = 0;
  unsigned char span = 0;
  unsigned char delta = 0;  // added modulo 256
};

// The plain string of an `s` command and the length of its expansion
// (substitute.cpp): the later matches of a global `s` by a plain string are
// found without the matcher.
struct string_plan {
  int command = REF_NONE;  // the command this plan is for
  bool searchable = false;  // the pattern is a plain string
  bool plain = false;       // and its expansion is worked out
  int expansion_length = 0;
  pattern_literal string;
};

// plan_translation: how to apply the 256-byte `y` table (translate.cpp).
translation_plan plan_translation(const unsigned char* table);
// apply_translation: translates the `end` bytes of `text`, a buffer of
// `capacity` bytes whose bytes past the text may be overwritten.
void apply_translation(unsigned char* text, int end, int capacity, const translation_plan& plan,
                       const unsigned char* table);

// The executor's state between lines and commands.
struct cycle_state {
  int hold_end = 0;                // offset of the terminator of the hold space
  int64_t line_number = 0;         // lines read over all inputs: never wraps
  bool last_line = false;          // the line read is the last of the last input
  bool line_had_newline = false;   // the line read ended with a newline
  bool pattern_deleted = false;    // end the cycle now, without the print
  bool jump_pending = false;       // continue at the executed command's argument
  bool substituted = false;        // result of the most recent `s`
  int resume_command = REF_NONE;   // `n` or `N` waiting for the next input
  int append_fill = 0;             // requests in append_queue
  int64_t last_notice_line = 0;    // line of the last truncation notice
  int build_at = 0;                // write position in work_buffer while `s` builds
  bool said_too_long = false;      // this build has said "line too long"
  translation_plan translation;    // of the `y` table used last
  string_plan strings;             // of the global `s` used last
  bool skips_lines = false;        // plan_line_skipping found lines can be passed over
  int pass_literals = 0;           // commands whose literals bound the lines passed over
  int pass_backoff = 0;            // lines to wait after an attempt that passed nothing
  int pass_wait = 0;               // lines still to wait before the next attempt
  pattern_literal pass_literal[LINE_PASS_PATTERNS_MAX];
  translation_plan pass_translation;  // what the `y` commands do to a passed line
  int64_t gave_up_line = 0;        // line of the last "pattern search gave up"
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

// input_ahead: the bytes of the input block not read yet, and their number
// in `length` (0 and null at the end of the input).
const unsigned char* input_ahead(int& length);

// pass_lines: passes over at most `most` whole lines that end within the
// next `span` bytes of the input block and cannot be the last line (with
// `print`, nor hold a NUL byte), counting them as read; returns the number
// of their bytes, which `passed` points to until the next read. The caller
// has ruled out that the script acts on them.
int pass_lines(int64_t most, int span, bool print, const unsigned char*& passed);

// plan_line_skipping: called once the script is compiled. When every
// command can act only on lines that its address selects (or, for an `s`
// without one, on lines holding its pattern's literal), the lines that no
// command can act on are passed over in bulk: counted, and printed as they
// stand unless the print of each line is off.
void plan_line_skipping();

// pass_unselected_lines: passes over the lines ahead that the script, as
// plan_line_skipping found, cannot act on.
void pass_unselected_lines();

// Input streams. rix reads its inputs in large blocks into a buffer of its
// own; looking at the next byte (the look-ahead for the last line) needs no
// stream push-back.
// open_input: INPUT_OPENED, INPUT_UNOPENED when the file cannot be opened,
// or INPUT_IS_OUTPUT when it is the same file as an output (it is not read).
inline constexpr int INPUT_OPENED = 0;
inline constexpr int INPUT_UNOPENED = 1;
inline constexpr int INPUT_IS_OUTPUT = 2;
int open_input(const char* name);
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
inline bool append_queue_empty() { return cycle.append_fill == 0; }
void truncation_notice(text_space which);

// open_output_files: opens the files that the commands name, in script
// order, once the script has compiled and no input is an output; a command
// whose file cannot be created says "cannot create %s" and is dropped.
void open_output_files();

// inputs_are_outputs: whether any of the `count` named inputs (standard
// input when there are none) is, as the files stand now, one of the files
// the script writes; each such input is told. Called before any output is
// opened, so that such a run is refused with every file as it was.
bool inputs_are_outputs(char* const* names, int count);

// Writes `length` bytes to `stream`: standard output through its own block,
// every other stream through the stream's buffer.
void write_bytes(std::FILE* stream, const void* bytes, std::size_t length);
void write_byte(std::FILE* stream, int byte);
// Learns whether standard output is a terminal; called once before any
// output. The callers test shared.standard_output_terminal themselves, so
// that output to a file or a pipe costs one branch per cycle and no call.
void setup_output();

void reset_executor_state();
void reset_input_state();
