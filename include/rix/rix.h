// rix as a library: compile a script (or a whole command line) once, then
// run it over any number of inputs, from any number of threads at once.
// This header needs C++17 or later; the library asks its caller for no
// exceptions and no RTTI. C and other languages have rix/rix_c.h.
//
//   rix::ScriptOptions quiet;
//   quiet.no_autoprint = true;  // -n
//   rix::Compiled c = rix::compile_script("s/cat/dog/p", quiet);
//   if (!c.program) { std::fputs(c.diagnostics.c_str(), stderr); return c.status; }
//   std::string out, err;
//   rix::Result r = rix::run(*c.program, rix::Input::bytes("a cat\n"),
//                            rix::Output::buffer(&out), rix::Output::buffer(&err));
//   // out == "a dog\n", r.status == 0
//
// or, as the command line takes it: rix::compile({"-n", "s/cat/dog/p"}).
//
// Every run gives exactly what the rix command gives for the same command
// line and the same standard input: the same bytes on standard output and
// standard error, the same files written, the same exit status.
//
// Which calls may run at once: compile() may be called from any thread,
// any number of times at once. A Program never changes once compiled, so
// run() may be called on one Program from any number of threads at once,
// each call with its own outputs (two runs that write one buffer, or one
// file the script names, interfere as two processes would). Nothing in the
// library is shared between calls: it keeps no global state, but for two
// things on Windows, both behind a lock:
//  - the line-end state of the reads of each descriptor (a CR at the end of
//    one read waits for the LF of the next), in a table by descriptor
//    number. Only the run reading a descriptor uses its entry, and the run
//    empties it when it ends, so a later run on a descriptor of the same
//    number starts afresh. Two runs must not read one descriptor at once
//    (they could not on any system).
//  - with the msvcrt runtime, the runtime's invalid-parameter handler, which
//    is set to one that returns for the moment each descriptor is looked up
//    and then put back: so a descriptor that is not open is a read or write
//    error, and never ends the process. Another thread of the program that
//    passes the runtime a bad parameter in that moment gets the runtime's
//    error return rather than its handler. (With the universal runtime the
//    handler is the calling thread's own, and nothing is shared.)
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rix/version.h"

#include "rix/counters.h"

namespace rix {

// The version of the library linked, as "MAJOR.MINOR.PATCH"; the macros
// RIX_VERSION_MAJOR, _MINOR and _PATCH (rix/version.h) give the one this
// header belongs to.
RIX_API const char* version();

// What went wrong while a script compiled: one code for every message the
// compiler can give (the message itself is in Compiled::diagnostics).
enum class ErrorCode {
  none = 0,
  missing_argument,          // -e or -f as the last argument (no message)
  cannot_open_script,        // cannot open command-file NAME
  script_read_error,         // read error on NAME (a script file)
  script_line_too_long,      // script line too long: LINE
  no_such_command,           // no such command as LINE
  trailing_garbage,          // command "LINE" has trailing garbage
  garbled_address,           // garbled address LINE
  garbled_command,           // garbled command LINE
  empty_first_pattern,       // first RE must be non-null
  pattern_not_terminated,    // RE not terminated: LINE
  pattern_too_long,          // RE too long: LINE
  unknown_character_class,   // unknown character class: LINE
  no_addresses_allowed,      // no addresses allowed for LINE
  only_one_address_allowed,  // only one address allowed for LINE
  duplicate_label,           // duplicate label LINE
  undefined_label,           // undefined label NAME
  unclosed_block,            // too many {'s
  unopened_block,            // too many }'s
  too_many_nested_blocks,    // too many nested {'s: LINE
  too_many_commands,         // too many commands, last was LINE
  too_many_labels,           // too many labels: LINE
  too_many_line_numbers,     // too many line numbers
  too_many_w_files,          // too many w files
  too_much_text,             // too much text: LINE
  unknown_option,            // unknown flag X (the program is made; its runs end with 2)
  internal,                  // internal command error, N
  out_of_memory,             // out of memory (the compile could not have the memory it asked for)
};

// The name of a code as written above, e.g. "trailing_garbage".
RIX_API const char* error_name(ErrorCode code);

// A compiled command line: the script, its options and the input files it
// names. Opaque; made by compile().
class Program;

// What compiling a command line gives.
struct Compiled {
  // The program to run, or null when the command line ends while it is
  // compiled: a script error, a script file that cannot be opened, -e or
  // -f without its argument (status 2), or no arguments at all (status 0).
  std::shared_ptr<const Program> program;
  // What the command line writes to standard error while compiling: the
  // message of a script error exactly as the program prints it, the
  // messages of unknown options, and "cannot create FILE" for each command
  // dropped because its output file cannot be created (judged without
  // touching the file; compile_script judges none).
  std::string diagnostics;
  // The exit status of the command line if it ended here: 0, or 2 (also
  // with a program, after an unknown option or a dropped command: its runs
  // then end with 2; a dropped command is no error below).
  int status = 0;
  // The first error: its code, the message alone (without "rix: " and the
  // newline), and where it stands: the name of the source (a Source's
  // name; on a command line "-e" for a script argument, or the script
  // file's name), its line and column, both counted from 1 (0 when the
  // error has no place, as a missing argument). The script arguments of a
  // command line are the lines of one source "-e", counted on from one
  // argument to the next as if they were joined with newlines: an error in
  // the second of {"-e", "p", "-e", "q q"} is on line 2.
  ErrorCode error = ErrorCode::none;
  std::string error_message;
  std::string error_source;
  int error_line = 0;
  int error_column = 0;
};

// Compiles a command line: `arguments` are what the program takes after
// its name (options, script, input files). Script files named by -f are
// read now; input files are read by each run.
// Memory that a compile cannot have (also when the program's own operator
// new throws) gives no program, status 2, ErrorCode::out_of_memory, the
// message "out of memory" and the diagnostics "rix: out of memory\n" (or
// none, when even that text's memory is refused). Nothing is thrown out of
// compile() or compile_script(), and no script file is left open.
RIX_API Compiled compile(const std::vector<std::string>& arguments);

// A script text with the name its errors are told by (a file name, say).
struct Source {
  std::string name;
  std::string text;
};

// The options a script compiles with, as the command line's -n and -g.
struct ScriptOptions {
  bool no_autoprint = false;  // -n: no automatic print at the end of a cycle
  bool global = false;        // -g: every `s` is global unless it says g
};

// Compiles a script: the sources one after another, as the texts of -f
// files would be, and no input files, so that a run edits its standard
// input. Nothing is read from files; no text is taken for an option.
RIX_API Compiled compile_script(const std::vector<Source>& sources, const ScriptOptions& options = ScriptOptions());
RIX_API Compiled compile_script(std::string_view text, const ScriptOptions& options = ScriptOptions());

// Where a run's standard input comes from: bytes in memory, which must
// stay in place until the run returns, or a file descriptor, which the
// run reads but does not close. Without input files on the command line
// it is what the script edits.
class RIX_API Input {
 public:
  static Input bytes(std::string_view data);
  static Input descriptor(int fd);

  std::string_view data_;
  int fd_ = -1;
};

// Where a run's standard output or standard error goes: appended to a
// string of the caller's, or written to a file descriptor, which the run
// does not close.
class RIX_API Output {
 public:
  static Output buffer(std::string* into);
  static Output descriptor(int fd);

  std::string* buffer_ = nullptr;
  int fd_ = -1;
};

// One step of a traced run: a command the cycle executed, and the two
// spaces just after it. The views point into the run and hold only during
// the call to the observer.
struct TraceStep {
  int command = 0;                // the command's index in the script, from 0
  std::string_view source;        // the name of its source (as Compiled::error_source names one)
  int line = 0;                   // where it stands there: line and column, from 1
  int column = 0;
  std::int64_t line_number = 0;   // the input line number, as `=` prints it
  std::string_view pattern_space; // empty once the command has deleted it or ended the cycle without it
  std::string_view hold_space;
};
using TraceObserver = void (*)(void* context, const TraceStep& step);

// What a run may do with the files of the host.
//   all         input files, `r` and `w` as on the command line
//   reads_only  input files and `r` are read; `w` files are kept in memory
//   none        nothing is opened: `r` reads only the files of
//               Options::files, `w` files are kept in memory, and input
//               files are refused (the run writes
//               "rix: input file NAME refused: no file access" and ends
//               with 2 before it reads anything)
// Files kept in memory come back in Result::files. The paths /dev/stdout
// and /dev/stderr stay the run's own standard output and error. Script
// files named by -f are read by compile(), never by a run; an `r` of a
// file the run keeps in memory reads the host's file (reads_only) or
// nothing (none).
enum class FileAccess { all, reads_only, none };

struct Options {
  // The fast paths (lines passed over in bulk, translations by arithmetic,
  // plain strings found without the matcher, the matcher's shortcuts, one
  // input edited in pieces on several threads).
  // Off, every line goes through the general engine: the same bytes, more
  // slowly; the tests compare the two. With one exception: a search of a
  // pattern with back-references gives up after a number of steps (the
  // run then says "pattern search gave up at line N" and ends with status
  // 2), and the matcher's shortcuts skip steps, so the same search may give
  // up with the fast paths off and find its match, or its lack of one,
  // with them on. Nothing else differs; the counters are 0 when off.
  bool fast_paths = true;
  // The trace: called with `trace_context` after every command the run
  // executes, in order. Null (the default): no trace, and nothing is paid
  // for it. A traced run takes the general engine on one thread, as if
  // fast_paths were off, so that no line is passed over unseen; it gives
  // the same bytes.
  TraceObserver trace = nullptr;
  void* trace_context = nullptr;
  FileAccess file_access = FileAccess::all;
  // Limits of one run; 0 is no limit. A run that reaches one ends at once
  // with status 2, after what it wrote so far, and says which on standard
  // error: "rix: step limit reached" (more commands executed than
  // step_limit), "rix: time limit reached" (seconds_limit of wall-clock
  // time passed), "rix: output limit reached" (it would write more than
  // output_limit bytes in all, to standard output, standard error and its
  // files; exactly output_limit are written: the first the script wrote,
  // in the order it wrote them to any of these), "rix: run cancelled" (*cancel
  // became true; another thread may set it at any time). A run waiting for
  // a descriptor's next bytes sees its limits once they arrive. A run with
  // a step limit passes no line over in bulk: each line has its cycle, so
  // that the commands counted, and where the limit is reached, are the
  // same with the fast paths on and off.
  std::int64_t step_limit = 0;
  double seconds_limit = 0;
  std::int64_t output_limit = 0;
  const std::atomic<bool>* cancel = nullptr;
  // The most threads a run uses: 0, as many as the processors the process
  // may run on; 1, the calling thread alone (the run starts none). A run
  // starts threads only to edit one large input read from a file or a
  // descriptor (not bytes in memory) in pieces, and joins them before it
  // returns. A run with any limit above, or with cancel, edits in one
  // piece on the calling thread.
  int max_threads = 0;
  // The files `r` reads under FileAccess::none, by the name the script
  // gives, with their bytes; a name not here reads nothing, as a file that
  // does not exist. (Under the other accesses `r` reads the host's files.)
  std::vector<std::pair<std::string, std::string>> files;
};

// What the fast paths of one run did: one count per line of RIX_COUNTERS
// (rix/counters.h), which says what each counts.
struct Counters {
#define RIX_COUNTER_FIELD(name, meaning) std::int64_t name = 0;
  RIX_COUNTERS(RIX_COUNTER_FIELD)
#undef RIX_COUNTER_FIELD
};

struct Result {
  int status = 0;  // the exit status of the command line: 0, or 2
  Counters counters;
  // The `w` files kept in memory (FileAccess reads_only and none): by the
  // name the script gives, with the bytes written, in the order the run
  // opened them (script order; a file the run never wrote is empty).
  std::vector<std::pair<std::string, std::string>> files;
};

// Runs the program: its input files in order (files written by `w` are
// files too), or standard input when the command line names none.
// Memory that the run cannot have ends it with status 2 and "rix: out of
// memory" on standard error, the output so far being the first part of
// the whole: also when the program's own operator new throws, as for a
// string of an Output::buffer that cannot grow. Nothing is thrown out of
// run(), and no thread of the run goes on after it returns. A thread the
// system does not start leaves the run to those it did start, or to one.
RIX_API Result run(const Program& program, Input standard_input, Output standard_output, Output standard_error,
           const Options& options = Options());

// For a program that is a command line of its own, called before anything
// else: descriptors 0 to 2 that are closed at the start are taken by a
// stand-in that fails every read and write, so that no file a run opens
// can take their place.
RIX_API void hold_standard_descriptors();

}  // namespace rix
