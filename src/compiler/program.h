// The compiled script: everything compiling produces, in fixed tables that
// nothing changes once the script has compiled, so that any number of runs
// may read one program at once. What a run changes (the range bits, the
// open files, the hold space, ...) lives in the run's own record.
//
// References are integers: an offset into text_pool for compiled texts, an
// index into command_table for commands and an index into label_table for
// labels. REF_NONE (rix_limits.h) is the absent reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/plan.h"
#include "pattern/pattern.h"
#include "rix_limits.h"

// Command codes: the low seven bits of a command_codes entry.
// ORDER CODE: every table and switch that must follow this list carries this
// tag: command_codes (entry_for in script.cpp), compile_arguments for the
// commands with arguments, the classes of plan.cpp, and execute_command. A
// new command gets an entry or a case in each; until plan.cpp knows it, a
// script that holds it takes no fast path.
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

// flags of a command. Whether a range is open is the run's to know (its
// record holds a bit per command), not the program's.
inline constexpr uint16_t FLAG_NEGATED = 0x01;
inline constexpr uint16_t FLAG_GLOBAL = 0x02;
inline constexpr uint16_t FLAG_PRINT = 0x04;
inline constexpr uint16_t FLAG_PRINT_FIRST = 0x08;
inline constexpr uint16_t FLAG_PRINT_MODE = FLAG_PRINT | FLAG_PRINT_FIRST;

// The address forms RE_LINE and RE_LAST are laid out with the byte code in
// pattern.h.

struct script_command {
  int address1 = REF_NONE;     // pool offset of the first address
  int address2 = REF_NONE;     // pool offset of the second address of a range
  int argument = REF_NONE;     // by command: text, pattern, table, or command
  uint8_t code = CODE_END;
  int replacement = REF_NONE;  // `s`: pool offset of the template
  int output = REF_NONE;       // w, W, s///w, lw, Lw: the output_files entry
  uint16_t flags = 0;
  int16_t occurrence = 0;      // `s`: N of an N flag, 0 when not given
};

// Where a command stands in the script: the index of its source (an entry
// of source_names), and its line and column there, counted from 1.
struct command_position {
  int source = 0;
  int line = 0;
  int column = 0;
};

struct script_label {
  int name = REF_NONE;     // pool offset of the NUL-terminated name
  int pending = REF_NONE;  // first command waiting for this label
  int target = REF_NONE;   // command index where the label stands
};

// A replacement template is a NUL-terminated byte string in which every byte
// stands for itself except TEMPLATE_ESCAPE: followed by '0' to '9' it inserts
// the whole match or a group, and doubled it stands for itself. So every byte
// value of the replacement text, 0x80 to 0xFF included, comes out unchanged.
inline constexpr unsigned char TEMPLATE_ESCAPE = 0x80;

// The one reader of a template: its pieces in order, each a byte that
// stands for itself or a reference to the whole match (0) or to group 1 to
// 9. Every walk of a template, the compiler's and the executor's, goes
// through it:
//   for (template_walk w(t); w.next();) { w.reference < 0 ? w.byte : ... }
struct template_walk {
  explicit template_walk(const unsigned char* t) : at(t) {}
  const unsigned char* at;
  unsigned char byte = 0;   // the byte, when the piece is one
  int reference = -1;       // -1, or what the piece inserts: 0 the match, k group k
  bool next() {
    if (*at == 0) return false;
    if (*at != TEMPLATE_ESCAPE || at[1] == TEMPLATE_ESCAPE) {
      at += *at == TEMPLATE_ESCAPE ? 2 : 1;
      byte = at[-1];
      reference = -1;
      return true;
    }
    reference = at[1] - '0';
    at += 2;
    return true;
  }
};

struct program {
  script_command command_table[COMMAND_TABLE_SIZE];
  script_label label_table[LABEL_TABLE_SIZE];
  int32_t line_number_table[LINE_NUMBER_TABLE_SIZE] = {};
  unsigned char text_pool[TEXT_POOL_STORAGE] = {};

  // The end mark: the slot after the last command.
  int command_count = 0;
  int label_count = 1;
  int line_number_count = 0;

  // The output files, by the pool offset of their path; the first
  // OUTPUT_FILE_PRESETS entries are standard output and standard error,
  // whose paths are the preset names (output_path).
  int output_files[OUTPUT_FILE_TABLE_SIZE] = {REF_NONE, REF_NONE};
  int output_file_count = OUTPUT_FILE_PRESETS;

  bool uses_last_line = false;  // some address is $: the reader looks ahead
  bool no_autoprint = false;    // -n, or a first script line beginning "#n"

  // What every pattern needs of a text, found when compiling ended; by pool
  // offset, the index of the pattern's entry (REF_NONE for no pattern).
  std::vector<pattern_info> pattern_infos;
  int16_t pattern_index[TEXT_POOL_SIZE];

  // How the fast paths may run this script (plan.h).
  fast_path_plan plan;
  // The plan of a run with the fast paths off: an entry per command that
  // takes no fast path. Made with `plan`, so that a run asks for no memory
  // to have it.
  fast_path_plan general_plan;

  // Per command, where it stands; and the names of the sources, in the
  // order they were compiled.
  command_position positions[COMMAND_TABLE_SIZE];
  std::vector<std::string> source_names;
};

// The path of output file `entry`.
const char* output_path(const program& script, int entry);

// The analysis of the pattern at pool offset `pattern`.
inline const pattern_info& info_of(const program& script, int pattern) {
  return script.pattern_infos[static_cast<std::size_t>(script.pattern_index[pattern])];
}

inline const char* pool_text(const program& script, int offset) {
  return reinterpret_cast<const char*>(script.text_pool + offset);
}

// The address forms, told apart by their first byte.
inline bool is_pattern_address(const program& script, int address) {
  const unsigned char form = script.text_pool[address];
  return form != RE_LINE && form != RE_LAST;
}
