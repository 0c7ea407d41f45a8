// The compiled script: fixed tables written while the script is compiled and
// only read afterwards (except each command's range bit and the streams).
//
// References are integers: an offset into text_pool for compiled texts, an
// index into command_table for commands and an index into label_table for
// labels. REF_NONE (rix_limits.h) is the absent reference.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/text.h"
#include "pattern/pattern.h"
#include "rix_limits.h"

// Command codes: the low seven bits of a command_codes entry.
// ORDER CODE: every table and switch that must follow this list carries this
// tag: command_codes (entry_for in script.cpp), compile_arguments for the
// commands with arguments, and execute_command. A new command gets an entry
// or a case in each.
enum : uint8_t {
  CODE_END = 0,  // end of the script; also ':' and '}', which leave no record
  CODE_LINE_NUMBER = 1,    // =
  CODE_APPEND = 2,         // a
  CODE_BRANCH = 3,         // b, and { (a branch past its block)
  CODE_CHANGE = 4,         // c
  CODE_DELETE = 5,         // d
  CODE_DELETE_FIRST = 6,   // D
  CODE_GET = 7,            // g
  CODE_GET_APPEND = 8,     // G
  CODE_HOLD = 9,           // h
  CODE_HOLD_APPEND = 10,   // H
  CODE_INSERT = 11,        // i
  CODE_LIST = 12,          // l
  CODE_NEXT = 13,          // n
  CODE_NEXT_APPEND = 14,   // N
  CODE_PRINT = 15,         // p
  CODE_PRINT_FIRST = 16,   // P
  CODE_QUIT = 17,          // q
  CODE_READ = 18,          // r
  CODE_SUBSTITUTE = 19,    // s
  CODE_TEST = 20,          // t
  CODE_TEST_NOT = 21,      // T
  CODE_WRITE = 22,         // w
  CODE_WRITE_FIRST = 23,   // W
  CODE_EXCHANGE = 24,      // x
  CODE_TRANSLATE = 25,     // y
  CODE_HEX_LIST = 32,      // L
};

// Bit 7 of a command_codes entry: the command has arguments.
inline constexpr uint8_t CODE_HAS_ARGUMENTS = 0x80;
inline constexpr uint8_t CODE_MASK = 0x7F;

// command_codes covers the characters from '8' to '~'.
inline constexpr int COMMAND_CODES_FIRST = '8';
inline constexpr int COMMAND_CODES_LAST = '~';
extern const uint8_t command_codes[COMMAND_CODES_LAST - COMMAND_CODES_FIRST + 1];

// flags of a command.
inline constexpr uint16_t FLAG_NEGATED = 0x01;
inline constexpr uint16_t FLAG_GLOBAL = 0x02;
inline constexpr uint16_t FLAG_PRINT = 0x04;
inline constexpr uint16_t FLAG_PRINT_FIRST = 0x08;
inline constexpr uint16_t FLAG_IN_RANGE = 0x10;
inline constexpr uint16_t FLAG_READ_FAILED = 0x20;  // `r`: its read error has been reported
inline constexpr uint16_t FLAG_PRINT_MODE = FLAG_PRINT | FLAG_PRINT_FIRST;

// The address forms RE_LINE and RE_LAST are laid out with the byte code in
// pattern.h.

struct script_command {
  int address1 = REF_NONE;     // pool offset of the first address
  int address2 = REF_NONE;     // pool offset of the second address of a range
  int argument = REF_NONE;     // by command: text, pattern, table, or command
  uint8_t code = CODE_END;
  int replacement = REF_NONE;  // `s`: pool offset of the template
  int output_entry = REF_NONE; // w, W, s///w, lw, Lw: the output_files entry named
  std::FILE* output = nullptr; // its stream, once the files are opened
  uint16_t flags = 0;
  int16_t occurrence = 0;      // `s`: N of an N flag, 0 when not given
};

struct script_label {
  int name = REF_NONE;     // pool offset of the NUL-terminated name
  int pending = REF_NONE;  // first command waiting for this label
  int target = REF_NONE;   // command index where the label stands
};

extern script_command command_table[COMMAND_TABLE_SIZE];
extern script_label label_table[LABEL_TABLE_SIZE];
extern int32_t line_number_table[LINE_NUMBER_TABLE_SIZE];
extern int brace_stack[BRACE_STACK_SIZE];  // indexes of open `{` commands

inline constexpr int text_pool_end = TEXT_POOL_SIZE;

// Where read_script_line takes the next line from.
inline constexpr int SOURCE_FILE = 0;
inline constexpr int SOURCE_NEW_ARGUMENT = 1;
inline constexpr int SOURCE_IN_ARGUMENT = -1;

// The compiler's counters and its place in the script sources.
struct compiler_state {
  int next_command = 0;          // slot being compiled; afterwards the end mark
  int next_label = 1;            // next free label entry
  int text_pool_next = 0;        // next free pool byte
  int last_pattern = REF_NONE;   // last non-empty address or `s` pattern
  int brace_depth = 0;
  int line_number_count = 0;
  int uses_last_line = 0;        // some address is $
  int script_source = SOURCE_FILE;
  std::FILE* script_file = nullptr;
  const char* script_file_name = nullptr;  // as the -f argument gave it
  const char* argument_rest = nullptr;  // rest of the current argument, or null
  // Set while the text of an -e option is compiled: only such a text may go
  // on in the -e that follows it. An implicit script argument is followed by
  // input files, which are never script text.
  bool argument_may_continue = false;
};
extern compiler_state compiler;

// A replacement template is a NUL-terminated byte string in which every byte
// stands for itself except TEMPLATE_ESCAPE: followed by '0' to '9' it inserts
// the whole match or a group, and doubled it stands for itself. So every byte
// value of the replacement text, 0x80 to 0xFF included, comes out unchanged.
inline constexpr unsigned char TEMPLATE_ESCAPE = 0x80;

// Results of compile_arguments.
inline constexpr int ARGS_COMPLETE = 0;
inline constexpr int ARGS_CONTINUE_LINE = 1;

// read_script_line: 1 when a line was stored in `buffer`, -1 when the source
// has no more lines.
int read_script_line(unsigned char* buffer);

// compile_script: compiles the lines of the current source; returns -1.
int compile_script();

// compile_address: the offset after the written address form, `destination`
// itself for an empty pattern, REF_NONE when no address stands at the
// cursor, or POSITION_FAIL when the pattern is malformed.
int compile_address(int destination);

// read_text: copies the rest of the line into the pool at `destination`;
// returns the offset after the stored NUL.
int read_text(int destination);

// find_label: an earlier label entry with the same name as `entry`, or REF_NONE.
int find_label(int entry);

// resolve_labels: links every branch to its label; ends the run on an
// undefined one.
void resolve_labels();

// compile_arguments: compiles what follows the command letter `letter`.
int compile_arguments(unsigned char letter);

// compile_replacement / compile_transliteration: the end of what was stored,
// or POSITION_FAIL.
int compile_replacement(int destination, unsigned char delimiter);
int compile_transliteration(int destination, unsigned char delimiter);

// Moves to the next command slot; "too many commands" when the table is full.
void advance_command_slot();

// Skips blanks (space and tab) at the cursor.
void skip_blanks();

void reset_compiler_state();
