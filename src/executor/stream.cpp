// Parallel runs on a stream (a pipe): its bytes are read as they come, cut
// into pieces at line ends, edited by several threads and written in input
// order. A stream starts as one run: after its first
// PARALLEL_STREAM_START bytes the run weighs how fast it edits, and only a
// stream that came faster than a slow edit goes on in pieces. A line that
// has arrived is not held back while the writer of the stream is idle: once
// the stream has been quiet for PARALLEL_STREAM_QUIET_MS, every line read
// so far is put in a piece, each piece is written as soon as it is edited,
// and a read that would wait waits only when every piece has been written.
#include <chrono>
#include <ctime>
#include <cstring>

#include "base/platform.h"
#include "executor/cycle.h"
#include "executor/input.h"
#include "executor/pieces.h"

namespace {

struct stream_reader {
  // The piece being read into, `filled` bytes so far: the bytes are read
  // where the piece keeps them, and only the start of a line that a cut
  // leaves over moves to the next piece.
  std::unique_ptr<piece_result> filling;
  std::size_t filled = 0;
  uint64_t offset = 0;   // bytes of the pieces formed so far
  uint64_t read = 0;     // bytes read so far
  bool look_ahead = false;  // the script asks for the last line
};

// How much of the bytes read so far can form a piece: the lines that are
// complete and, when the script asks for the last line, followed by a byte
// (only a byte after a line tells that it is not the last, and a run in one
// piece waits for it too). A line of SPACE_MAX characters or more is read
// as lines of SPACE_MAX characters, which can go before its end has come.
std::size_t cut_point(const char* bytes, std::size_t size, bool look_ahead) {
  std::size_t usable = size;
  if (look_ahead) {
    if (usable == 0) return 0;
    --usable;
  }
  std::size_t cut = usable;
  while (cut > 0 && bytes[cut - 1] != '\n') --cut;
  const std::size_t tail = usable - cut;
  return cut + tail / SPACE_MAX * SPACE_MAX;
}

struct stream_run {
  stream_run(run_record& run, int thread_count) : work(run, 0, 0), threads(thread_count) {}

  pieces work;
  int threads;
  helper_threads helpers;
  piece_writer writer;
  stream_reader reader;

  std::unique_ptr<piece_result> take_spare() {
    std::unique_ptr<piece_result> result;
    {
      std::lock_guard<std::mutex> hold(work.lock);
      if (!work.spare.empty()) {
        result = std::move(work.spare.back());
        work.spare.pop_back();
      }
    }
    if (result == nullptr) result = try_make<piece_result>();
    return result;
  }

  // Room for `more` bytes after those read; null, and the run out of
  // memory, when there is none.
  char* room(std::size_t more) {
    if (reader.filling == nullptr) reader.filling = take_spare();
    if (reader.filling == nullptr) {
      run_out_of_memory(work.master);
      return nullptr;
    }
    std::string& bytes = reader.filling->bytes;
    if (bytes.size() < reader.filled + more + BUFFER_SLACK &&
        !string_resize(bytes, reader.filled + more + BUFFER_SLACK)) {
      run_out_of_memory(work.master);
      return nullptr;
    }
    return bytes.data() + reader.filled;
  }

  // Forms a piece of the first `length` bytes read, for a thread to edit;
  // false when the run ran out of memory.
  bool form_piece(std::size_t length, bool final) {
    if (room(0) == nullptr) return false;
    std::unique_ptr<piece_result> result = std::move(reader.filling);
    const std::size_t rest = reader.filled - length;
    reader.filling = take_spare();
    reader.filled = 0;
    char* const next = room(rest);
    if (next == nullptr) return false;
    std::memcpy(next, result->bytes.data() + length, rest);
    reader.filled = rest;
    result->length = length;
    result->start = reader.offset;
    result->final = final;
    reader.offset += length;
    // The thread that edits the piece counts its lines.
    std::lock_guard<std::mutex> hold(work.lock);
    if (!work.results.push_back(std::move(result)) || !work.lines.push_back(-1) || !work.first_line.push_back(0)) {
      // The arrays stay of one length: a piece that did not go in all
      // three is in none.
      work.results.resize(static_cast<std::size_t>(work.count));
      work.lines.resize(static_cast<std::size_t>(work.count));
      work.first_line.resize(static_cast<std::size_t>(work.count) + 1);
      run_out_of_memory(work.master);
      return false;
    }
    ++work.count;
    // A wake costs the reading thread a call of the system: none while
    // every thread is busy.
    if (work.idle_workers > 0) work.workers_wake.notify_one();
    return true;
  }

  bool all_written() {
    std::lock_guard<std::mutex> hold(work.lock);
    return work.written == work.count;
  }

  const char* read_bytes() const { return reader.filling == nullptr ? "" : reader.filling->bytes.data(); }

  // Writes the pieces in order: those edited already, and waits for those
  // below `wait_below` (a number of pieces) to be edited. False when the
  // run stops.
  bool write_pieces(int64_t wait_below) {
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(work.lock);
        if (work.written == work.count && !work.out_of_memory) return true;
        const bool ready = work.out_of_memory || (work.results[work.written] != nullptr && work.results[work.written]->done);
        if (!ready && work.written >= wait_below) return true;
      }
      if (!write_oldest_piece(work, writer)) return false;
    }
  }

  // Reads the stream to its end or to the end of the run.
  void read_all() {
    run_record& master = work.master;
    const int descriptor = master.input.descriptor;
    const std::size_t read_size = PARALLEL_STREAM_READ;
    for (;;) {
      if (!os_input_wait(descriptor, 0)) {
        // The stream is quiet: the pieces edited meanwhile go out, and
        // when it stays quiet a moment longer its writer is taken to be
        // idle, and every line that has come is edited and written before
        // the read waits. (A writer that only pauses between its writes
        // would otherwise cut the stream into crumbs.)
        if (!write_pieces(0)) return;
        if (!os_input_wait(descriptor, PARALLEL_STREAM_QUIET_MS)) {
          const std::size_t cut = cut_point(read_bytes(), reader.filled, reader.look_ahead);
          if (cut > 0 && !form_piece(cut, false)) return;
          // Until bytes come, each piece is written as it is done; the
          // read waits only when every piece has been written.
          for (;;) {
            if (!write_pieces(0)) return;
            if (all_written() || os_input_wait(descriptor, PARALLEL_STREAM_QUIET_MS)) break;
          }
        }
      }
      char* const into = room(read_size);
      if (into == nullptr) return;
      const long got = os_read(descriptor, into, read_size);
      if (got <= 0) {
        if (got < 0) {
          if (!write_pieces(INT64_MAX)) return;
          warn(master, "read error on %s\n", master.input.name);
          mark_run_failed(master);
        }
        if (reader.filled > 0 && !form_piece(reader.filled, true)) return;
        write_pieces(INT64_MAX);
        return;
      }
      reader.filled += static_cast<std::size_t>(got);
      reader.read += static_cast<uint64_t>(got);
      while (reader.filled >= work.piece_bytes) {
        const std::size_t cut = cut_point(read_bytes(), reader.filled, reader.look_ahead);
        if (cut == 0) break;
        if (!form_piece(cut, false)) return;
      }
      if (!write_pieces(0)) return;
      // A few pieces per thread in flight at most: the oldest are written
      // before more is read.
      if (!write_pieces(work.count - work.in_flight + 1)) return;
    }
  }

  int start_helpers() { return ::start_helpers(work, threads, helpers); }
  void stop_helpers() { ::stop_helpers(work, helpers); }
};

}  // namespace

void run_stream_in_pieces(run_record& run, int threads) {
  os_widen_pipe(run.input.descriptor);
  // One run first, over PARALLEL_STREAM_START bytes, of which the last
  // PARALLEL_SAMPLE_BYTES are timed by the processor time they take: while
  // the run only edits, that is the time of the edit alone, and the wall
  // time tells whether it ever waited for the stream. The bytes before are
  // not timed: they pay for the memory the run touches first.
  const bool test_bound = run.options.parallel_min_bytes > 0;
  uint64_t warm = 0;
  if (!test_bound) {
    run.border.yield_after = PARALLEL_STREAM_START - PARALLEL_SAMPLE_BYTES;
    run_input(run);
    if (!run.border.yielded) return;  // the stream ended, or the run did
    run.border.yielded = false;
    warm = input_used(run);
  }
  run.border.yield_after = test_bound ? static_cast<uint64_t>(run.options.parallel_min_bytes) : warm + PARALLEL_SAMPLE_BYTES;
  const uint64_t written_before = bytes_written(run);
  const std::clock_t processor_began = std::clock();
  const auto wall_began = std::chrono::steady_clock::now();
  run_input(run);
  if (!run.border.yielded) return;
  run.border.yielded = false;
  run.border.yield_after = 0;
  const double processor = static_cast<double>(std::clock() - processor_began) / CLOCKS_PER_SEC;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_began).count();
  const uint64_t used = input_used(run);
  // Slow: under PARALLEL_STREAM_SLOW_RATE bytes a second of edit; and the
  // stream kept it busy (it hardly waited), so bytes come faster.
  // Or, writing no more than it reads, under PARALLEL_STREAM_EVEN_RATE:
  // the writer then keeps up with the pieces.
  const double rate = processor > 0 ? static_cast<double>(used - warm) / processor : 0;
  const bool even = bytes_written(run) - written_before <= used - warm;
  const bool slow = processor > 0 && processor >= 0.8 * wall &&
                    (rate < PARALLEL_STREAM_SLOW_RATE || (even && rate < PARALLEL_STREAM_EVEN_RATE));
  if (!slow && !test_bound) {
    run_input(run);
    return;
  }

  auto stream = try_make<stream_run>(run, threads);
  if (stream == nullptr || !stream->work.first_line.resize(1, run.cycle.line_number)) {
    run_out_of_memory(run);
    close_input(run);
    return;
  }
  stream->work.streaming = true;
  stream->work.piece_bytes = PARALLEL_STREAM_PIECE_BYTES;
  if (run.options.parallel_piece_bytes > 0) stream->work.piece_bytes = static_cast<uint64_t>(run.options.parallel_piece_bytes);
  stream->work.in_flight = threads * PARALLEL_PIECES_PER_THREAD;
  // No thread could be started: the run goes on as one, from where it is.
  if (stream->start_helpers() == 0) {
    run_input(run);
    return;
  }
  stream_reader& reader = stream->reader;
  reader.look_ahead = run.script.uses_last_line;
  // The pieces go on from where the run stands: the bytes it read and did
  // not use, its line number, its flag and its ranges.
  input_stream& input = run.input;
  const std::size_t left = static_cast<std::size_t>(input.end - input.position);
  char* const into = stream->room(left);
  if (into != nullptr) {
    std::memcpy(into, input.block + input.position, left);
    reader.filled = left;
    input.position = input.end;
    reader.offset = used;
    reader.read = used + left;
    stream->writer.line = run.cycle.line_number;
    stream->writer.flag = run.cycle.substituted;
    std::memcpy(stream->writer.ranges, run.in_range, sizeof stream->writer.ranges);
    stream->read_all();
  }
  stream->stop_helpers();
  close_input(run);
}
