// Parallel runs on a stream (a pipe): its bytes are read as they come, cut
// into pieces at line ends, edited by several threads and written in input
// order. A line that has arrived is never held back while the writer of the
// stream is idle: before a read that would wait, every line read so far is
// put in a piece, and every piece is edited and written. Threads start only
// once the stream has shown that it brings data in bulk; until then the
// calling thread edits each piece itself, as it forms.
#include <cstring>
#include <thread>

#include "base/platform.h"
#include "executor/pieces.h"

namespace {

struct stream_reader {
  std::string pending;   // bytes read and not yet in a piece
  int64_t lines = 0;     // lines of the pieces formed so far
  uint64_t offset = 0;   // bytes of the pieces formed so far
  uint64_t read = 0;     // bytes read so far
  bool look_ahead = false;  // the script asks for the last line
};

// How much of the bytes read so far can form a piece: the lines that are
// complete and, when the script asks for the last line, followed by a byte
// (only a byte after a line tells that it is not the last, and a run in one
// piece waits for it too). A line of SPACE_MAX characters or more is read
// as lines of SPACE_MAX characters, which can go before its end has come.
std::size_t cut_point(const stream_reader& reader) {
  const std::string& pending = reader.pending;
  std::size_t usable = pending.size();
  if (reader.look_ahead) {
    if (usable == 0) return 0;
    --usable;
  }
  std::size_t cut = usable;
  while (cut > 0 && pending[cut - 1] != '\n') --cut;
  const std::size_t tail = usable - cut;
  return cut + tail / SPACE_MAX * SPACE_MAX;
}

struct stream_run {
  stream_run(run_record& run, int thread_count) : work(run, 0, 0), threads(thread_count) {}

  pieces work;
  int threads;
  uint64_t start_at = PARALLEL_STREAM_START;  // bytes read before the threads start
  std::vector<std::thread> helpers;
  piece_writer writer;
  stream_reader reader;

  // Forms a piece of the first `length` bytes read: a thread edits it, or,
  // before there are threads, this one, with the flag and the ranges as
  // they stand.
  void form_piece(std::size_t length, bool final) {
    std::unique_ptr<piece_result> result;
    {
      std::lock_guard<std::mutex> hold(work.lock);
      if (!work.spare.empty()) {
        result = std::move(work.spare.back());
        work.spare.pop_back();
      }
    }
    if (result == nullptr) result = std::make_unique<piece_result>();
    result->bytes.assign(reader.pending, 0, length);
    result->bytes.resize(length + BUFFER_SLACK);
    result->length = length;
    result->start = reader.offset;
    result->first_line = reader.lines;
    result->final = final;
    reader.pending.erase(0, length);
    reader.offset += length;
    reader.lines += lines_in(result->bytes.data(), length);
    if (helpers.empty()) {
      std::memcpy(result->ranges_before, writer.ranges, sizeof writer.ranges);
      edit_piece(work, *result, writer.memory, writer.flag, true);
      result->done = true;
    } else {
      guess_ranges(work.master.script, result->first_line, result->ranges_before);
    }
    std::lock_guard<std::mutex> hold(work.lock);
    work.results.push_back(std::move(result));
    ++work.count;
    work.changed.notify_all();
  }

  // Writes the pieces in order: those edited already, or, with `all`,
  // every piece formed so far. False when the run stops.
  bool write_pieces(bool all) {
    for (;;) {
      std::unique_ptr<piece_result> result;
      {
        std::unique_lock<std::mutex> hold(work.lock);
        if (work.written == work.count) return true;
        const auto ready = [&] { return work.results[work.written] != nullptr && work.results[work.written]->done; };
        if (!all && !ready()) return true;
        work.changed.wait(hold, ready);
        result = std::move(work.results[work.written]);
      }
      const bool going = write_next_piece(work, writer, result);
      std::lock_guard<std::mutex> hold(work.lock);
      work.spare.push_back(std::move(result));
      ++work.written;
      work.changed.notify_all();
      if (!going) return false;
    }
  }

  // Reads the stream to its end or to the end of the run.
  void read_all() {
    run_record& master = work.master;
    const int descriptor = master.input.descriptor;
    std::string block(static_cast<std::size_t>(work.piece_bytes), '\0');
    for (;;) {
      if (!os_input_ready(descriptor)) {
        // The writer may be idle: what has come goes out before the wait.
        const std::size_t cut = cut_point(reader);
        if (cut > 0) form_piece(cut, false);
        if (!write_pieces(true)) return;
      }
      const long got = os_read(descriptor, block.data(), block.size());
      if (got <= 0) {
        if (got < 0) {
          if (!write_pieces(true)) return;
          warn(master, "read error on %s\n", master.input.name);
          mark_run_failed(master);
        }
        if (!reader.pending.empty()) form_piece(reader.pending.size(), true);
        write_pieces(true);
        return;
      }
      reader.pending.append(block.data(), static_cast<std::size_t>(got));
      reader.read += static_cast<uint64_t>(got);
      if (helpers.empty() && reader.read >= start_at) start_helpers();
      while (reader.pending.size() >= work.piece_bytes) {
        const std::size_t cut = cut_point(reader);
        if (cut == 0) break;
        form_piece(cut, false);
      }
      if (!write_pieces(false)) return;
      // A few pieces per thread in flight at most: the oldest is written
      // before more is read.
      for (;;) {
        {
          std::lock_guard<std::mutex> hold(work.lock);
          if (work.count - work.written < work.in_flight) break;
        }
        std::unique_ptr<piece_result> result;
        {
          std::unique_lock<std::mutex> hold(work.lock);
          work.changed.wait(hold, [&] { return work.results[work.written] != nullptr && work.results[work.written]->done; });
          result = std::move(work.results[work.written]);
        }
        const bool going = write_next_piece(work, writer, result);
        std::lock_guard<std::mutex> hold(work.lock);
        work.spare.push_back(std::move(result));
        ++work.written;
        if (!going) return;
      }
    }
  }

  void start_helpers() {
    {
      // The pieces formed so far were edited as they formed.
      std::lock_guard<std::mutex> hold(work.lock);
      work.next = work.count;
    }
    for (int t = 0; t < threads; ++t) helpers.emplace_back(edit_pieces, std::ref(work));
  }

  void stop_helpers() {
    {
      std::lock_guard<std::mutex> hold(work.lock);
      work.stopping = true;
      work.changed.notify_all();
    }
    for (std::thread& helper : helpers) helper.join();
  }
};

}  // namespace

void run_stream_in_pieces(run_record& run, int threads) {
  auto stream = std::make_unique<stream_run>(run, threads);
  stream->work.streaming = true;
  stream->work.piece_bytes = PARALLEL_PIECE_BYTES;
  if (run.options.parallel_piece_bytes > 0) stream->work.piece_bytes = static_cast<uint64_t>(run.options.parallel_piece_bytes);
  stream->work.in_flight = threads * PARALLEL_PIECES_PER_THREAD;
  stream->reader.look_ahead = run.script.uses_last_line;
  if (run.options.parallel_min_bytes > 0) stream->start_at = static_cast<uint64_t>(run.options.parallel_min_bytes);
  stream->read_all();
  stream->stop_helpers();
  close_input(run);
}
