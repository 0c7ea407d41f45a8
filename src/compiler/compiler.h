// The script compiler: reads the script sources line by line, parses
// addresses and commands, compiles arguments, texts, replacement templates
// and translation tables into a program's text pool, and links labels and
// blocks. Everything it keeps while compiling lives in one compile record;
// a script error is recorded there (script_error) and every step returns,
// so the caller decides what becomes of the run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/messages.h"
#include "compiler/program.h"
#include "pattern/pattern.h"
#include "rix_limits.h"

// Where read_script_line takes the next line from.
inline constexpr int SOURCE_FILE = 0;
inline constexpr int SOURCE_NEW_ARGUMENT = 1;
inline constexpr int SOURCE_IN_ARGUMENT = -1;

// A script file, read a block at a time; or a script text in memory, read
// as a file would be.
struct script_file_reader {
  const unsigned char* memory = nullptr;  // the text, when not a file
  std::size_t memory_size = 0;
  std::size_t memory_taken = 0;
  int descriptor = -1;
  const char* name = nullptr;  // as the -f argument gave it
  int position = 0;
  int end = 0;
  bool ended = false;
  bool failed = false;  // a read failed
  unsigned char block[SCRIPT_FILE_BLOCK_SIZE];
};

struct compile_state {
  explicit compile_state(program& into) : out(into) {}

  program& out;
  script_error error;

  // The compile-state variables.
  int next_command = 0;          // slot being compiled; afterwards the end mark
  int next_label = 1;            // next free label entry
  int text_pool_next = 0;        // next free pool byte
  int last_pattern = REF_NONE;   // last non-empty address or `s` pattern
  int brace_depth = 0;
  int brace_stack[BRACE_STACK_SIZE] = {};  // indexes of open `{` commands
  int group_count = 0;           // groups of the last non-empty pattern compiled
  int global_by_default = 0;     // -g: later `s` commands have g inverted

  // The script line being parsed, and the parse position in it.
  unsigned char line[SPACE_SIZE + BUFFER_SLACK] = {};
  const unsigned char* compile_cursor = line;

  // The sources. While options are scanned, arguments_left counts the
  // argument at the cursor and all after it.
  char* const* argument_cursor = nullptr;
  int arguments_left = 0;
  int script_source = SOURCE_FILE;
  script_file_reader* script_file = nullptr;
  const char* argument_rest = nullptr;  // rest of the current argument, or null
  // Set while the text of an -e option is compiled: only such a text may go
  // on in the -e that follows it. An implicit script argument is followed by
  // input files, which are never script text.
  bool argument_may_continue = false;

  // Where the script line stands: the index of its source (an entry of the
  // program's source_names), the source line the buffer starts with, and
  // the one the next line read starts with. Before each source the caller
  // sets the index and starts the count at 1.
  int source_index = 0;
  int line_number = 0;
  int next_line_number = 1;
  // The script arguments of a command line (every -e, and the implicit
  // script) are one source, whose lines run on from one argument to the
  // next: its index once the first one is compiled, and where the next
  // one starts.
  int argument_source = -1;
  int argument_next_line = 1;

  // Set for a command line, whose output files are files of the host:
  // whether each new one can be created is judged as it is named, and a
  // command whose file cannot be is dropped then. The message that says so
  // ("cannot create %s") goes to `notices`, in the order of the messages
  // that do not end compiling; when any command was dropped, every run of
  // the program fails.
  bool judge_output_files = false;
  std::string* notices = nullptr;
  bool outputs_dropped = false;
};

inline bool failed(const compile_state& c) { return c.error.failed; }

// Where the cursor stands in the source: its line and column, counted from
// 1, across the escaped newlines that the script line holds.
command_position position_here(const compile_state& c);

// Gives the error the place of the cursor, unless it has one already.
void place_error_here(compile_state& c);
// Gives the error the place of command `command`.
void place_error_at_command(compile_state& c, int command);

// Reports a script error with the current script line for %s; POSITION_FAIL.
inline int script_error_here(compile_state& c, const char* format) {
  return report_script_error(c.error, format, c.line);
}

// Results of compile_arguments.
inline constexpr int ARGS_COMPLETE = 0;
inline constexpr int ARGS_CONTINUE_LINE = 1;
// The command is dropped, since its output file cannot be created: it
// takes no slot, and the rest of its line has been read.
inline constexpr int ARGS_COMMAND_DROPPED = 2;

// read_script_line: 1 when a line was stored in `buffer`, -1 when the source
// has no more lines (or a failure was recorded).
int read_script_line(compile_state& c, unsigned char* buffer);

// compile_script: compiles the lines of the current source; false when a
// script error was recorded.
bool compile_script(compile_state& c);

// compile_address: the offset after the written address form, `destination`
// itself for an empty pattern, REF_NONE when no address stands at the
// cursor, or POSITION_FAIL when the pattern is malformed.
int compile_address(compile_state& c, int destination);

// read_text: copies the rest of the line into the pool at `destination`;
// returns the offset after the stored NUL.
int read_text(compile_state& c, int destination);

// find_label: an earlier label entry with the same name as `entry`, or REF_NONE.
int find_label(const compile_state& c, int entry);

// finish_compiling: after the last source: no block may be open, the end
// label stands at the end mark, every branch is linked to its label, every
// pattern is analysed and the fast paths are planned. False on an error.
bool finish_compiling(compile_state& c);

// resolve_labels: links every branch to its label; an undefined one is the
// error "undefined label %s".
bool resolve_labels(compile_state& c);

// compile_arguments: compiles what follows the command letter `letter`.
int compile_arguments(compile_state& c, unsigned char letter);

// compile_replacement / compile_transliteration: the end of what was stored,
// or POSITION_FAIL.
int compile_replacement(compile_state& c, int destination, unsigned char delimiter);
int compile_transliteration(compile_state& c, int destination, unsigned char delimiter);

// The pattern source for a pattern at the cursor of `c`; after compiling,
// hand its cursor back with take_cursor.
pattern_source pattern_source_of(compile_state& c);
void take_cursor(compile_state& c, const pattern_source& source);

// Moves to the next command slot; "too many commands" when the table is full.
bool advance_command_slot(compile_state& c);

// Skips blanks (space and tab) at the cursor.
void skip_blanks(compile_state& c);

// Fails with "too much text: %s" unless `count` bytes from `at` fit the
// pool's storage.
bool pool_reserve(compile_state& c, int at, int count);
