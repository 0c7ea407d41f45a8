// The writing of the pieces of a parallel run (pieces.h): the calling
// thread takes each piece in input order, edits it again when what it
// guessed at its border proved wrong, and writes its output as one run
// would have, with its messages, its files and its counters.
#include <cstring>

#include "executor/output.h"
#include "executor/pieces.h"

namespace {

// Empties a written result for the next piece; its strings keep their memory.
void reuse(piece_result& result) {
  result.length = 0;
  result.out.clear();
  result.out_fill = 0;
  result.err.clear();
  for (std::string& file : result.files) file.clear();
  result.stop = RUN_GOING;
  result.exit_status = EXIT_OK;
  result.flag = result.flag_settled = result.read_unsettled_flag = result.read_error = false;
  std::memset(result.ranges_before, 0, sizeof result.ranges_before);
  std::memset(result.ranges_after, 0, sizeof result.ranges_after);
  result.start = result.used = 0;
  result.first_line = result.lines = 0;
  result.numbered = true;
  result.final = false;
  result.counters = run_counters{};
  result.done = false;
}

// Writes the output of one piece, as its run would have written it.
void write_piece(run_record& master, const piece_result& result) {
  if (!result.out.empty()) write_standard_output(master, result.out.data(), result.out.size());
  if (result.out_fill > 0) write_standard_output(master, result.out_block.get(), result.out_fill);
  for (int i = OUTPUT_FILE_PRESETS; i < master.script.output_file_count; ++i) {
    if (result.files[i].empty()) continue;
    channel* out = output_channel(master, i);
    if (out != nullptr) write_bytes(master, *out, result.files[i].data(), result.files[i].size());
  }
  if (!result.err.empty()) channel_write(master.channels.standard_error, result.err.data(), result.err.size());
  if (result.exit_status != EXIT_OK) mark_run_failed(master);
  add_counters(master.counters, result.counters);
  ++master.counters.pieces_in_parallel;
}

}  // namespace

bool write_next_piece(pieces& work, piece_writer& writer, std::unique_ptr<piece_result>& result) {
  run_record& run = work.master;
  if (result->read_error) {
    warn(run, "read error on %s\n", run.input.name);
    mark_run_failed(run);
    writer.stopped = true;
    writer.stopped_at = result->start;
    return false;
  }
  if ((result->read_unsettled_flag && writer.flag) ||
      std::memcmp(result->ranges_before, writer.ranges, sizeof writer.ranges) != 0 ||
      (!result->numbered && !result->err.empty() && writer.line != 0)) {
    // The piece took the flag for clear, and it was not, or it guessed a
    // range wrong, or its messages name lines by a first number it did not
    // know: edit it again with the flag, the bits and the number as they are.
    auto again = try_make<piece_result>();
    if (again == nullptr) {
      run_out_of_memory(run);
      return false;
    }
    again->bytes = std::move(result->bytes);
    again->length = result->length;
    again->start = result->start;
    again->first_line = writer.line;
    again->final = result->final;
    std::memcpy(again->ranges_before, writer.ranges, sizeof writer.ranges);
    const bool edited = edit_piece(work, *again, writer.memory, writer.flag, true);
    result = std::move(again);
    if (!edited) {
      run_out_of_memory(run);
      return false;
    }
  }
  write_piece(run, *result);
  if (!writer.stopped) writer.stopped_at = result->start + result->length;
  writer.line += result->lines;
  if (result->flag_settled) writer.flag = result->flag;
  std::memcpy(writer.ranges, result->ranges_after, sizeof writer.ranges);
  if (result->stop != RUN_GOING) {
    if (run.stop == RUN_GOING) run.stop = result->stop;
    writer.stopped = true;
    writer.stopped_at = result->start + result->used;
  }
  reuse(*result);
  return run.stop == RUN_GOING;
}

bool write_oldest_piece(pieces& work, piece_writer& writer) {
  std::unique_ptr<piece_result> result;
  {
    std::unique_lock<std::mutex> hold(work.lock);
    // The pieces of a file end where its input is found to end.
    const auto ready = [&] {
      return static_cast<std::size_t>(work.written) < work.results.size() && work.results[work.written] != nullptr &&
             work.results[work.written]->done;
    };
    work.writer_wake.wait(hold, [&] { return work.out_of_memory || work.written >= work.count || ready(); });
    if (!work.out_of_memory && !ready()) return false;
    if (!work.out_of_memory) result = std::move(work.results[work.written]);
  }
  if (result == nullptr) {
    run_out_of_memory(work.master);
    return false;
  }
  const bool going = write_next_piece(work, writer, result);
  std::lock_guard<std::mutex> hold(work.lock);
  // A result that finds no room among the spares is let go.
  work.spare.push_back(std::move(result));
  ++work.written;
  // One more piece of a file may be taken (a stream's pieces are handed
  // over as they are read).
  if (going && !work.streaming && work.idle_workers > 0) work.workers_wake.notify_one();
  return going;
}
