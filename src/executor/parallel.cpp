// Parallel runs: one input that is a regular file, cut at line ends into
// pieces that several threads edit at once, each with a run record of its
// own whose outputs stay in memory; the calling thread writes the pieces'
// output in input order, so standard output, standard error and every file
// get exactly the bytes of one run.
//
// What a piece needs from the lines before it is settled at its border:
// the number of its first line (every piece counts its lines first, as the
// reader cuts them, before any is edited), the flag of the last `s`, which a
// piece assumes clear, and the bits of the ranges, which it guesses. A piece
// whose `t` or `T` read the flag before its own `s` set it while the real
// flag was set, or whose guess of a range was wrong, is edited again.
#include <cstring>
#include <ctime>

#include "base/platform.h"
#include "executor/cycle.h"
#include "executor/input.h"
#include "executor/output.h"
#include "executor/parallel.h"
#include "executor/pieces.h"

static void lend(kept_memory& kept, matcher& m) {
  m.memo = std::move(kept.memo);
  m.memo_clock = kept.clock;
  m.memo_era = kept.era;
  std::memcpy(m.memo_chunks, kept.chunks, sizeof m.memo_chunks);
}

static void take_back(kept_memory& kept, matcher& m) {
  kept.memo = std::move(m.memo);
  kept.clock = m.memo_clock;
  kept.era = m.memo_era;
  std::memcpy(kept.chunks, m.memo_chunks, sizeof kept.chunks);
}

// The bits of the ranges as the lines before a piece most likely left
// them. A range from line N to line M (or `$`) on a command that every line
// reaches once opens on line N and is still open after line L > N while
// L < M (with `$`, for good); any other range is taken for closed. A guess
// that proves wrong costs the piece a second edit, never a wrong byte.
void guess_ranges(const program& script, int64_t lines_before, bool* bits) {
  for (int i = 0; i < script.command_count; ++i) {
    const script_command& command = script.command_table[i];
    bits[i] = false;
    if (command.address2 == REF_NONE || lines_before == 0 || script.text_pool[command.address1] != RE_LINE) continue;
    const int64_t first = script.line_number_table[script.text_pool[command.address1 + 1]];
    const unsigned char end_form = script.text_pool[command.address2];
    if (end_form == RE_LAST) {
      bits[i] = lines_before >= first;
    } else if (end_form == RE_LINE) {
      const int64_t end = script.line_number_table[script.text_pool[command.address2 + 1]];
      bits[i] = lines_before == first || (lines_before > first && lines_before < end);
    }
  }
}

// Edits one piece in a run record of its own, its outputs in memory. The
// files of the script are the ones the master run opened: a piece writes
// to the same entries, and a path that could not be created is dropped.
bool edit_piece(const pieces& work, piece_result& result, kept_memory& kept, bool flag, bool flag_known) {
  const run_record& master = work.master;
  auto run = try_make<run_record>(master.script, master.options);
  if (run == nullptr) return false;
  run->in_piece = true;
  // The outputs go into memory that a result keeps from piece to piece
  // (fresh memory for every piece would cost a page fault every few
  // kilobytes), standard output into a block that grows to hold it all, so
  // that the writer writes it from where the edit put it.
  if (result.out_block == nullptr) {
    result.out_capacity = OUTPUT_BLOCK_SIZE;
    result.out_block = make_aligned_bytes(result.out_capacity + BUFFER_SLACK);
  }
  channel_open_growing(run->channels.standard_output, &result.out, std::move(result.out_block), result.out_capacity,
                       PARALLEL_PIECE_OUTPUT_MAX);
  channel_open(run->channels.standard_error, -1, &result.err, 0);
  for (int i = 0; i < master.script.output_file_count; ++i) {
    output_entry& entry = run->channels.files[i];
    entry.opened = true;
    entry.writes_to = master.channels.files[i].writes_to;
    if (i >= OUTPUT_FILE_PRESETS && entry.writes_to == i)
      channel_open(entry.out, -1, &result.files[i], 0);
  }
  std::memcpy(run->dropped, master.dropped, sizeof run->dropped);
  std::memcpy(run->in_range, result.ranges_before, sizeof run->in_range);
  run->cycle.line_number = result.first_line;
  run->cycle.substituted = flag;
  run->cycle.substituted_settled = flag_known;
  run->border.input_continues = !result.final;
  // Positions in a block are ints: a piece that one enormous line made
  // enormous is read a block at a time instead.
  const auto* bytes = reinterpret_cast<const unsigned char*>(result.bytes.data());
  if (result.length <= PARALLEL_IN_PLACE_MAX) {
    open_piece_input(*run, bytes, result.length, master.input.name);
  } else {
    open_standard_input(*run, -1, bytes, result.length);
    run->input.name = master.input.name;
  }
  lend(kept, run->re);
  run_input(*run);
  take_back(kept, run->re);
  finish_output(*run);
  result.out_block = channel_take_block(run->channels.standard_output, result.out_capacity, result.out_fill);
  result.stop = run->stop;
  result.exit_status = run->exit_status;
  result.flag = run->cycle.substituted;
  result.flag_settled = run->cycle.substituted_settled;
  result.read_unsettled_flag = run->border.read_unsettled_flag;
  std::memcpy(result.ranges_after, run->in_range, sizeof result.ranges_after);
  result.used = run->input.taken - static_cast<uint64_t>(run->input.end - run->input.position);
  result.lines = run->cycle.line_number - result.first_line;
  result.counters = run->counters;
  // A block that could not be had leaves none to reuse.
  if (result.out_block == nullptr) result.out_capacity = 0;
  return !run->out_of_memory;
}

namespace {

// A thread that edits ran out of memory: it stops, and the writer, woken,
// ends the run so.
void helper_out_of_memory(pieces& work) {
  std::lock_guard<std::mutex> hold(work.lock);
  work.out_of_memory = true;
  work.writer_wake.notify_one();
}

}  // namespace

// A thread's work: take the next piece, read it (a stream's pieces come
// read), count its lines, wait for the number of its first line, edit it.
void edit_pieces(pieces& work) {
  kept_memory kept;
  for (;;) {
    int64_t k = 0;
    std::unique_ptr<piece_result> result;
    uint64_t from = 0;
    uint64_t to = 0;
    bool final = false;
    bool failed = false;
    {
      std::unique_lock<std::mutex> hold(work.lock);
      ++work.idle_workers;
      work.workers_wake.wait(hold, [&] {
        if (work.streaming) return work.stopping || work.next < work.count;
        return work.stopping || work.next >= work.count || work.next < work.written + work.in_flight;
      });
      --work.idle_workers;
      if (work.stopping || work.next >= work.count) return;
      k = work.next++;
      if (work.streaming) {
        // The piece as the reading thread formed it.
        result = std::move(work.results[k]);
      } else {
        if (!work.spare.empty()) {
          result = std::move(work.spare.back());
          work.spare.pop_back();
        }
        // A file's pieces are cut in order, each from the end of the one
        // before: the search for a border starts where the last one ended.
        const auto known = static_cast<std::size_t>(k) + 1;
        if ((work.results.size() < known && !work.results.resize(known)) ||
            (work.lines.size() < known && !work.lines.resize(known, -1)) ||
            (work.first_line.size() < known + 1 && !work.first_line.resize(known + 1, 0))) {
          // Taken by no thread, the piece is never written: the writer
          // ends the run.
          work.out_of_memory = true;
          work.writer_wake.notify_one();
          return;
        }
        from = work.cut;
        to = from < work.total ? cut_after(work, from, final, failed) : work.total;
        if (!final && to >= work.total) {
          look_at_end(work);
          final = to >= work.total;
        }
        if (from >= work.total) final = true;
        if (final && work.count > k + 1) work.count = k + 1;
        work.cut = to;
      }
    }
    if (!work.streaming) {
      if (result == nullptr) result = try_make<piece_result>();
      if (result == nullptr) {
        helper_out_of_memory(work);
        return;
      }
      result->start = from;
      result->length = static_cast<std::size_t>(to - from);
      // A reused string keeps its bytes: only a longer piece grows it.
      if (result->bytes.size() < result->length + BUFFER_SLACK &&
          !string_resize(result->bytes, result->length + BUFFER_SLACK)) {
        helper_out_of_memory(work);
        return;
      }
      // One byte more than the piece: the file may have shrunk since its
      // border was found, and a piece that is not the last must be
      // followed by a byte (the last line of the input is the one that is
      // not). A file that ends sooner ends the input there, as it would
      // end one run reading it.
      const uint64_t want = to - from + 1;
      uint64_t done = 0;
      while (done < want && !failed) {
        const long got = os_read_at(work.master.input.descriptor, result->bytes.data() + done,
                                    static_cast<std::size_t>(want - done), work.base + from + done);
        if (got < 0) failed = true;
        if (got <= 0) break;
        done += static_cast<uint64_t>(got);
      }
      result->read_error = failed;
      result->final = final;
      if (!failed && done < want && (done < to - from || !final)) {
        result->length = static_cast<std::size_t>(done < to - from ? done : to - from);
        result->final = true;
        std::lock_guard<std::mutex> hold(work.lock);
        if (work.count > k + 1) work.count = k + 1;
      }
    }
    // A script that reads no line number is edited at once; the writer
    // edits a piece again, knowing its first line's number, when it has
    // messages to write (they name lines).
    const bool numbered = !work.master.plan.numbers_unused;
    int64_t first_line = 0;
    if (numbered) {
      const int64_t lines = failed ? 0 : lines_in(result->bytes.data(), result->length);
      // A piece is counted even when the run stops meanwhile: later pieces
      // wait for its count.
      std::unique_lock<std::mutex> hold(work.lock);
      work.lines[k] = lines;
      const int64_t counted_before = work.counted;
      while (work.counted < static_cast<int64_t>(work.lines.size()) && work.lines[work.counted] >= 0) {
        work.first_line[work.counted + 1] = work.first_line[work.counted] + work.lines[work.counted];
        ++work.counted;
      }
      if (work.counted > counted_before && work.count_waiters > 0) work.count_wake.notify_all();
      if (work.counted < k && !work.stopping) {
        ++work.count_waiters;
        work.count_wake.wait(hold, [&] { return work.stopping || work.counted >= k; });
        --work.count_waiters;
      }
      first_line = work.first_line[k];
      if (work.stopping) {
        result->done = true;
        work.results[k] = std::move(result);
        work.writer_wake.notify_one();
        return;
      }
    }
    result->first_line = first_line;
    result->numbered = numbered;
    guess_ranges(work.master.script, first_line, result->ranges_before);
    if (!failed && !edit_piece(work, *result, kept, false, false)) {
      helper_out_of_memory(work);
      return;
    }
    std::lock_guard<std::mutex> hold(work.lock);
    result->done = true;
    work.results[k] = std::move(result);
    // The writer waits for the next piece in order; a file's writer is
    // woken only when a few pieces in a row are ready for it, or all that
    // are left (a wake for every piece made a run on eight processors a
    // tenth slower: each wake takes a processor from a thread that edits).
    if (work.streaming) {
      if (k == work.written) work.writer_wake.notify_one();
    } else {
      // Never more than the threads may hold unwritten: when they all wait
      // for the writer, those pieces are the batch.
      const int64_t batch = work.in_flight < PARALLEL_WRITER_BATCH ? work.in_flight : PARALLEL_WRITER_BATCH;
      int64_t ready = 0;
      if (k - work.written < batch) {
        while (ready < batch && static_cast<std::size_t>(work.written + ready) < work.results.size() &&
               work.results[work.written + ready] != nullptr && work.results[work.written + ready]->done)
          ++ready;
      }
      if (ready >= batch || (ready > 0 && work.written + ready >= work.count)) work.writer_wake.notify_one();
    }
  }
}

namespace {

// Whether every file that an `r` reads is a regular file, or none at all:
// a device or a pipe would hand its bytes to whichever piece read first.
// Nor may it be one of the run's outputs (standard output, say): a piece
// would copy it before the pieces ahead of it had been written there.
bool reads_only_regular_files(const run_record& run) {
  if (run.options.file_access == FILE_ACCESS_NONE) return true;
  for (int i = 0; i < run.script.command_count; ++i) {
    const script_command& command = run.script.command_table[i];
    if (command.code != CODE_READ) continue;
    // Judged by its name, never opened: an open of a FIFO waits for a
    // writer, and this r may never run.
    const char* path = opened_path(run, pool_text(run.script, command.argument));
    if (!os_path_exists(path)) continue;
    const file_identity identity = os_identify_path(path);
    if (!identity.regular || output_of_file(run, identity) != REF_NONE) return false;
  }
  return true;
}

}  // namespace

int threads_for(const run_record& run) {
  if (run.options.parallel_threads > 0)
    return run.options.parallel_threads < PARALLEL_THREADS_MAX ? run.options.parallel_threads : PARALLEL_THREADS_MAX;
  const int processors = os_processors();
  return processors < PARALLEL_THREADS_MAX ? processors : PARALLEL_THREADS_MAX;
}

static void edit_pieces_of(void* work) { edit_pieces(*static_cast<pieces*>(work)); }

int start_helpers(pieces& work, int count, helper_threads& helpers) {
  // The tests' stand-in for a system that starts fewer threads than asked.
  const int startable = work.master.options.parallel_threads_startable;
  if (count > PARALLEL_THREADS_MAX) count = PARALLEL_THREADS_MAX;
  while (helpers.count < count && (startable < 0 || helpers.count < startable) &&
         os_start_thread(helpers.threads[helpers.count], edit_pieces_of, &work))
    ++helpers.count;
  return helpers.count;
}

void stop_helpers(pieces& work, helper_threads& helpers) {
  {
    std::lock_guard<std::mutex> hold(work.lock);
    work.stopping = true;
    work.workers_wake.notify_all();
    work.count_wake.notify_all();
    work.writer_wake.notify_all();
  }
  for (int t = 0; t < helpers.count; ++t) os_join_thread(helpers.threads[t]);
  helpers.count = 0;
}

bool pieces_allowed(const run_record& run) {
  // A run of the fuzz build's bounds goes on in pieces only when the tests
  // ask for pieces: each piece is then bounded as a run of its own. A run
  // with a caller's limits stays in one piece.
  const bool bounds_allow = !run.bounds.limited && (!run.bounds.bounded || run.options.parallel_min_bytes > 0);
  return run.plan.parallel && bounds_allow && !run.channels.standard_output_terminal &&
         os_parallel_reads() && run.input.descriptor >= 0 && run.cycle.line_number == 0 &&
         run.cycle.resume_command == REF_NONE && reads_only_regular_files(run);
}

uint64_t bytes_written(run_record& run) {
  const channel& standard = run.channels.standard_output;
  uint64_t total = standard.delivered + static_cast<uint64_t>(standard.fill);
  for (int i = OUTPUT_FILE_PRESETS; i < run.script.output_file_count; ++i) {
    const channel* out = output_channel(run, i);
    if (out != nullptr) total += out->delivered + static_cast<uint64_t>(out->fill);
  }
  return total;
}

bool run_in_pieces(run_record& run) {
  if (!pieces_allowed(run)) return false;
  const int threads = threads_for(run);
  if (threads <= 1) return false;
  uint64_t size = 0;
  uint64_t offset = 0;
  if (!os_regular_extent(run.input.descriptor, size, offset)) {
    // A pipe, or a device: read as it comes. A terminal is read a line at
    // a time by whoever types, and stays in one piece.
    if (os_is_terminal(run.input.descriptor)) return false;
    run_stream_in_pieces(run, threads);
    return true;
  }
  if (offset > size) return false;
  const bool test_bound = run.options.parallel_min_bytes > 0;
  const uint64_t smallest = test_bound ? static_cast<uint64_t>(run.options.parallel_min_bytes) : PARALLEL_MIN_BYTES;
  if (size - offset < smallest) return false;
  // One run first, over a sample, timed by the processor time it takes: a
  // script that edits fast gains nothing from the threads, since reading
  // and writing the pieces is then most of the work, and goes on as one run.
  // The first PARALLEL_WARM_BYTES are not timed: they pay for the memory
  // the run touches first, which would make every script look slow.
  uint64_t warm = 0;
  if (!test_bound) {
    run.border.yield_after = PARALLEL_WARM_BYTES;
    run_input(run);
    if (!run.border.yielded) return true;  // the input ended, or the run did
    run.border.yielded = false;
    warm = input_used(run);
  }
  run.border.yield_after = warm + (test_bound ? smallest / 2 + 1 : PARALLEL_SAMPLE_BYTES);
  const uint64_t written_before = bytes_written(run);
  const std::clock_t began = std::clock();
  run_input(run);
  if (!run.border.yielded) return true;
  run.border.yielded = false;
  run.border.yield_after = 0;
  const double processor = static_cast<double>(std::clock() - began) / CLOCKS_PER_SEC;
  const uint64_t used = input_used(run);
  const bool slow = run.options.parallel_sample_slow ||
                    (processor > 0 && static_cast<double>(used - warm) / processor < PARALLEL_SLOW_RATE);
  // A script that writes little of what it reads (a select, a delete, a
  // count) leaves the writer idle: then the threads pay from a lower speed
  // on, since only the reading of the pieces is left to hold them back.
  const bool quiet = (bytes_written(run) - written_before) * PARALLEL_QUIET_SHARE <= used - warm &&
                     processor > 0 && static_cast<double>(used - warm) / processor < PARALLEL_QUIET_SLOW_RATE;
  if (!slow && !quiet && !test_bound) {
    run_input(run);
    return true;
  }
  // The pieces go on from the first line the run has not used; they are
  // read, each where it lies.
  offset += used;

  pieces work(run, offset, size - offset);
  // A few pieces per thread at least, so that a smaller input keeps every
  // thread busy too; never pieces so small that their bookkeeping counts.
  uint64_t piece = work.total / static_cast<uint64_t>(threads * PARALLEL_PIECES_PER_THREAD);
  if (piece > PARALLEL_PIECE_BYTES) piece = PARALLEL_PIECE_BYTES;
  if (piece < PARALLEL_PIECE_BYTES_MIN) piece = PARALLEL_PIECE_BYTES_MIN;
  work.piece_bytes = piece;
  if (run.options.parallel_piece_bytes > 0) work.piece_bytes = static_cast<uint64_t>(run.options.parallel_piece_bytes);
  // How many pieces there are is known when the last is cut: the file may
  // grow or shrink meanwhile.
  const uint64_t expected = (work.total + work.piece_bytes - 1) / work.piece_bytes;
  work.count = INT64_MAX;
  // One thread at least, for the piece that finds the input's end.
  int helpers_wanted = expected < static_cast<uint64_t>(threads) ? static_cast<int>(expected) : threads;
  if (helpers_wanted < 1) helpers_wanted = 1;
  work.in_flight = threads * PARALLEL_PIECES_PER_THREAD;
  if (!work.first_line.resize(1, run.cycle.line_number)) {
    run_out_of_memory(run);
    close_input(run);
    return true;
  }

  // No thread could be started: the run goes on as one, from where it is.
  helper_threads helpers;
  if (start_helpers(work, helpers_wanted, helpers) == 0) {
    run_input(run);
    return true;
  }
  run.input.position = run.input.end;
  release_input_map(run);

  piece_writer writer;
  writer.line = run.cycle.line_number;
  writer.flag = run.cycle.substituted;
  std::memcpy(writer.ranges, run.in_range, sizeof writer.ranges);
  while (write_oldest_piece(work, writer)) {
  }
  stop_helpers(work, helpers);
  run.counters.piece_border_bytes += work.border_bytes;

  // Standard input is left where one run would leave it: after the last
  // line used when `q` ended the run, else at the end.
  if (run.input.standard && run.stop != RUN_FAILED) os_seek(run.input.descriptor, offset + writer.stopped_at);
  run.input.position = run.input.end = 0;
  close_input(run);
  return true;
}
