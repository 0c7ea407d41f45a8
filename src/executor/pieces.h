// The pieces of a parallel run: what the threads that edit them and the
// thread that writes them share. Only the two files of parallel runs
// include it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/memory.h"
#include "base/platform.h"
#include "executor/run.h"

// What the edit of one piece left, for the writer.
struct piece_result {
  std::string bytes;  // the piece's input, then BUFFER_SLACK bytes
  std::size_t length = 0;  // of the piece's input
  // Standard output: the block, which grows to the piece's whole output,
  // after whatever did not fit in it (`out`, mostly empty).
  std::string out;
  aligned_bytes out_block;
  std::size_t out_capacity = 0;
  std::size_t out_fill = 0;
  std::string err;
  std::string files[OUTPUT_FILE_TABLE_SIZE];
  int stop = RUN_GOING;
  int exit_status = EXIT_OK;
  bool flag = false;          // the flag of the last `s` at the piece's end ...
  bool flag_settled = false;  // ... when the piece set it
  bool read_unsettled_flag = false;
  bool read_error = false;
  bool ranges_before[COMMAND_TABLE_SIZE] = {};  // the bits of the ranges the piece started with
  bool ranges_after[COMMAND_TABLE_SIZE] = {};   // ... and ended with
  uint64_t start = 0;         // offset of the piece in the input
  int64_t first_line = 0;     // lines of the input before the piece ...
  bool numbered = true;       // ... or 0 for now, when the script reads no number
  int64_t lines = 0;          // lines of the piece the edit read
  bool final = false;         // the piece ends where the input ends
  uint64_t used = 0;          // bytes of the piece read when it stopped
  run_counters counters;
  bool done = false;
};

struct pieces {
  pieces(run_record& m, uint64_t at, uint64_t length) : master(m), base(at), total(length) {}

  run_record& master;
  uint64_t base;   // offset of the input's first unread byte in its file
  uint64_t total;  // bytes from there to the end, as the file stood when last looked at
  // A stream (a pipe): the calling thread reads it and hands the pieces
  // over as they form, with their bytes, first line numbers and ends;
  // `count` is then the number handed over so far; a file's is the
  // number of pieces once its last is cut, and INT64_MAX before.
  bool streaming = false;
  // A file's pieces: the border after the last piece cut, and the bytes
  // read to find the borders.
  uint64_t cut = 0;
  uint64_t border_bytes = 0;
  uint64_t piece_bytes = PARALLEL_PIECE_BYTES;
  int64_t count = 0;
  int in_flight = 0;

  std::mutex lock;
  // The threads that edit wait on the first (for a piece to take) and the
  // second (for the number of their piece's first line), the thread that
  // writes on the third: a wake for all at every piece would wake them a
  // thousand times a second for nothing.
  std::condition_variable workers_wake;
  std::condition_variable count_wake;  // threads waiting for the number of a piece's first line
  int count_waiters = 0;
  int idle_workers = 0;  // threads waiting for a piece to take
  std::condition_variable writer_wake;
  int64_t next = 0;          // the next piece a thread takes
  int64_t written = 0;       // pieces written so far
  int64_t counted = 0;       // pieces whose first line number is known
  checked_array<int64_t> lines;       // lines of each counted piece
  checked_array<int64_t> first_line;  // lines before each piece
  checked_array<std::unique_ptr<piece_result>> results;
  // Results written already, kept with their memory for the next pieces:
  // fresh memory of a piece's size costs a page fault every few bytes.
  checked_array<std::unique_ptr<piece_result>> spare;
  bool stopping = false;
  // A thread that edits could not have the memory of a piece: it has
  // stopped, and the writer ends the run as out of memory.
  bool out_of_memory = false;
};

// The threads that edit pieces beside the calling thread.
struct helper_threads {
  os_thread threads[PARALLEL_THREADS_MAX];
  int count = 0;
};

// The memory of failed attempts of a thread's searches, lent to the run of
// each piece it edits: it is a few megabytes, made zeroed, and made anew
// for every piece it cost more than the edit. It holds nothing that one
// search leaves for another (its stamps tell the searches apart), so the
// pieces of a thread share it as the lines of one run do.
struct kept_memory {
  std::unique_ptr<memo_memory, memo_memory_free> memo;
  uint64_t clock = 0;
  uint64_t era = 0;
  uint8_t chunks[PATTERN_MAX] = {};
};

// What the writing of the pieces carries from one piece to the next: the
// flag of the last `s` and the bits of the ranges as the pieces written so
// far left them, and where a `q` left the input.
struct piece_writer {
  int64_t line = 0;  // lines before the next piece
  bool flag = false;
  bool ranges[COMMAND_TABLE_SIZE] = {};
  kept_memory memory;
  bool stopped = false;
  uint64_t stopped_at = 0;
};

// The input's end as the file stands now (a file that grew has its new
// bytes read), and the end of the piece that starts at `from`, where the
// reader starts a line (borders.cpp). With the lock held, in order.
void look_at_end(pieces& work);
uint64_t cut_after(pieces& work, uint64_t from, bool& final, bool& failed);

// The lines of `length` bytes as the reader cuts them.
int64_t lines_in(const char* at, std::size_t length);

// The bits of the ranges as the lines before a piece most likely left them.
void guess_ranges(const program& script, int64_t lines_before, bool* bits);

// Edits one piece in a run record of its own, its outputs in memory; false
// when the memory for it could not be had.
bool edit_piece(const pieces& work, piece_result& result, kept_memory& kept, bool flag, bool flag_known);

// A thread's work: take the next piece, edit it, until there is none.
void edit_pieces(pieces& work);

// Writes the next piece in input order, editing it again first when its
// guesses at the border proved wrong; false when the run stops there.
// Empties the result for reuse.
bool write_next_piece(pieces& work, piece_writer& writer, std::unique_ptr<piece_result>& result);

// Waits for the oldest piece not yet written to be edited, writes it and
// keeps its memory for the next pieces; false when the run stops there
// (also when a thread that edits ran out of memory: the run then ends so).
bool write_oldest_piece(pieces& work, piece_writer& writer);

// Starts up to `count` threads that edit pieces, and returns how many the
// system started (none, when it starts none: the run then goes on as one);
// stops them, once the pieces written are all that will be. Every way out
// of a run in pieces stops them first: they use its records.
int start_helpers(pieces& work, int count, helper_threads& helpers);
void stop_helpers(pieces& work, helper_threads& helpers);

// Whether the input may be edited in pieces, as far as the run and the
// script can tell; the threads it may use.
bool pieces_allowed(const run_record& run);
int threads_for(const run_record& run);

// The bytes the run has written so far, to standard output and its files.
uint64_t bytes_written(run_record& run);

// The input, a stream, edited in pieces (stream.cpp).
void run_stream_in_pieces(run_record& run, int threads);
