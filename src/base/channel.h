// An output channel: bytes gathered in a block of rix's own and handed on,
// when the block fills and when it is flushed, to a descriptor or to a
// string of the caller's. Standard output, standard error and every file
// the script writes are channels; what a failed write means (the end of
// the run, or one message) is the run's matter, not the channel's.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "base/memory.h"
#include "base/platform.h"
#include "rix_limits.h"

// A block of bytes aligned to 64, so that the fixed-size moves of bytes.h
// stay within one cache line's stride; null when the memory cannot be had.
struct aligned_bytes_free {
  void operator()(unsigned char* bytes) const { ::operator delete[](bytes, std::align_val_t{64}); }
};
using aligned_bytes = std::unique_ptr<unsigned char[], aligned_bytes_free>;
inline aligned_bytes make_aligned_bytes(std::size_t size) {
  return aligned_bytes(static_cast<unsigned char*>(::operator new[](size, std::align_val_t{64}, std::nothrow)));
}

struct channel {
  int descriptor = -1;             // where the bytes go, or -1 ...
  std::string* memory = nullptr;   // ... into this string
  aligned_bytes block;             // `capacity` bytes, then BUFFER_SLACK
  int capacity = 0;
  int fill = 0;
  // Every write goes out at once: standard error, and a file that is a
  // terminal, where someone watches the lines come.
  bool unbuffered = false;
  // A channel into memory whose block grows, up to this many bytes, rather
  // than being appended to `memory` each time it fills: what it holds is
  // taken as it stands, with no copy. Past the bound it hands the block on
  // as any channel into memory does, and stops growing.
  std::size_t grow_limit = 0;
  bool failed = false;    // a write has failed; later bytes are dropped
  // ... for want of memory: the block could not be made or grown, or the
  // string could not grow.
  bool out_of_memory = false;
  bool reported = false;  // the failure has been told
  bool closes = false;    // the descriptor is the channel's own, closed with it
  file_identity identity;
  const char* path = "";  // the name messages give it
  // The bytes that this channel and the others of its run may still hand
  // on together, or null for no bound. A write past it hands on what fits
  // and sets it below 0; nothing more goes out.
  int64_t* room = nullptr;
  uint64_t delivered = 0;  // bytes handed on past the block so far
  // Set by channel_count_writes: the size of the block, whose bytes are
  // counted against `room` as they are written rather than as they are
  // handed on, and how many it holds. `capacity` and `fill` are then 0, so
  // that every write comes through channel_write.
  std::size_t counted_capacity = 0;
  std::size_t counted_fill = 0;
};

// Makes `out` write to `descriptor` (or to `memory` when it is not null)
// through a block of `capacity` bytes; 0 makes it unbuffered. A block that
// cannot be made leaves the channel failed, out of memory.
void channel_open(channel& out, int descriptor, std::string* memory, int capacity);

// The same with a block of `capacity` bytes (and BUFFER_SLACK) that the
// caller made before and takes back with channel_return_block: a thread
// that opens channels over and over reuses one block.
void channel_open_with(channel& out, std::string* memory, aligned_bytes block, int capacity);
aligned_bytes channel_return_block(channel& out);

// A channel into `memory` through `block` of `capacity` bytes (and
// BUFFER_SLACK), which grows to `limit` bytes before it is handed on (a
// block that cannot grow fails the channel, out of memory).
// channel_take_block gives back the block and the bytes it holds, which
// come after whatever `memory` holds; flushing does not empty it.
void channel_open_growing(channel& out, std::string* memory, aligned_bytes block, std::size_t capacity,
                          std::size_t limit);
aligned_bytes channel_take_block(channel& out, std::size_t& capacity, std::size_t& fill);

// Makes every write count against `room` (which must be set) at once, in
// the order of the writes to all the channels that share it, while the
// bytes still gather in the block: the bytes a bound lets through are then
// the first written, whichever channel took them.
void channel_count_writes(channel& out);

// Hands the block on; false when the channel has failed.
bool channel_flush(channel& out);

// Adds bytes; the slow path of channel_put, also for writes that do not fit.
void channel_write(channel& out, const void* bytes, std::size_t length);

inline void channel_put(channel& out, const void* bytes, std::size_t length) {
  if (length <= static_cast<std::size_t>(out.capacity - out.fill)) {
    std::memcpy(out.block.get() + out.fill, bytes, length);
    out.fill += static_cast<int>(length);
    return;
  }
  channel_write(out, bytes, length);
}

// Flushes, then closes a descriptor that the channel opened itself; false
// when the channel has failed.
bool channel_close(channel& out);
