// Output channels (channel.h).
#include "base/channel.h"

void channel_open(channel& out, int descriptor, std::string* memory, int capacity) {
  out.descriptor = descriptor;
  out.memory = memory;
  out.capacity = capacity;
  out.fill = 0;
  out.counted_capacity = out.counted_fill = 0;
  out.unbuffered = capacity == 0;
  out.grow_limit = 0;
  out.failed = false;
  out.out_of_memory = false;
  out.reported = false;
  out.block = capacity > 0 ? make_aligned_bytes(static_cast<std::size_t>(capacity) + BUFFER_SLACK) : nullptr;
  out.identity = memory != nullptr ? file_identity{} : os_identify(descriptor);
  if (capacity > 0 && out.block == nullptr) {
    out.capacity = 0;
    out.unbuffered = true;
    out.failed = out.out_of_memory = true;
  }
}

void channel_open_with(channel& out, std::string* memory, aligned_bytes block, int capacity) {
  channel_open(out, -1, memory, 0);
  if (block == nullptr) {
    out.failed = out.out_of_memory = true;
    return;
  }
  out.block = std::move(block);
  out.capacity = capacity;
  out.unbuffered = false;
}

aligned_bytes channel_return_block(channel& out) {
  channel_flush(out);
  out.capacity = 0;
  out.counted_capacity = 0;
  out.unbuffered = true;
  return std::move(out.block);
}

void channel_open_growing(channel& out, std::string* memory, aligned_bytes block, std::size_t capacity,
                          std::size_t limit) {
  channel_open_with(out, memory, std::move(block), static_cast<int>(capacity));
  out.grow_limit = limit;
}

aligned_bytes channel_take_block(channel& out, std::size_t& capacity, std::size_t& fill) {
  if (out.grow_limit == 0) channel_flush(out);
  capacity = static_cast<std::size_t>(out.capacity);
  fill = static_cast<std::size_t>(out.fill);
  out.capacity = out.fill = 0;
  out.unbuffered = true;
  out.grow_limit = 0;
  return std::move(out.block);
}

namespace {

// Makes room for `length` more bytes in a growing block: a block twice as
// large, or as large as needed, up to the bound; false when that is not
// enough, and the channel goes on as one that hands its block on, or when
// the memory cannot be had, and the channel fails.
bool grow(channel& out, std::size_t length) {
  const std::size_t need = static_cast<std::size_t>(out.fill) + length;
  if (need > out.grow_limit) {
    out.grow_limit = 0;
    return false;
  }
  std::size_t size = 2 * static_cast<std::size_t>(out.capacity);
  if (size < need) size = need;
  if (size > out.grow_limit) size = out.grow_limit;
  aligned_bytes bigger = make_aligned_bytes(size + BUFFER_SLACK);
  if (bigger == nullptr) {
    out.failed = out.out_of_memory = true;
    return false;
  }
  std::memcpy(bigger.get(), out.block.get(), static_cast<std::size_t>(out.fill));
  out.block = std::move(bigger);
  out.capacity = static_cast<int>(size);
  return true;
}

}  // namespace

// How many of `length` bytes the shared bound lets through; a write past
// it takes what fits and leaves the bound below 0.
static std::size_t take_room(channel& out, std::size_t length) {
  if (out.room == nullptr) return length;
  const int64_t room = *out.room < 0 ? 0 : *out.room;
  if (static_cast<uint64_t>(room) < length) {
    *out.room = -1;
    return static_cast<std::size_t>(room);
  }
  *out.room -= static_cast<int64_t>(length);
  return length;
}

// Hands bytes on, past the block, counted already.
static void hand_on(channel& out, const unsigned char* bytes, std::size_t length) {
  if (out.failed || length == 0) return;
  out.delivered += length;
  if (out.memory != nullptr) {
    if (!string_append(*out.memory, bytes, length)) out.failed = out.out_of_memory = true;
    return;
  }
  if (!os_write_all(out.descriptor, bytes, length)) out.failed = true;
}

// Hands bytes on, past the block.
static void deliver(channel& out, const unsigned char* bytes, std::size_t length) {
  if (out.failed || length == 0) return;
  hand_on(out, bytes, take_room(out, length));
}

void channel_count_writes(channel& out) {
  if (out.capacity == 0 || out.grow_limit > 0) return;
  channel_flush(out);
  out.counted_capacity = static_cast<std::size_t>(out.capacity);
  out.counted_fill = 0;
  out.capacity = 0;
}

// A write to a channel that counts its writes: counted now, gathered in
// the block.
static void write_counted(channel& out, const unsigned char* from, std::size_t length) {
  if (out.failed) return;
  length = take_room(out, length);
  while (length > 0) {
    const std::size_t room = out.counted_capacity - out.counted_fill;
    if (room == 0) {
      const std::size_t full = out.counted_fill;
      out.counted_fill = 0;
      hand_on(out, out.block.get(), full);
      if (out.failed) return;
      continue;
    }
    const std::size_t take = length < room ? length : room;
    std::memcpy(out.block.get() + out.counted_fill, from, take);
    out.counted_fill += take;
    from += take;
    length -= take;
  }
}

bool channel_flush(channel& out) {
  if (out.grow_limit > 0) return !out.failed;
  if (out.counted_capacity > 0) {
    const std::size_t length = out.counted_fill;
    out.counted_fill = 0;
    hand_on(out, out.block.get(), length);
    return !out.failed;
  }
  // Whatever happens, the block is empty afterwards: bytes that could not
  // be written are not tried again.
  const std::size_t length = static_cast<std::size_t>(out.fill);
  out.fill = 0;
  deliver(out, out.block.get(), length);
  return !out.failed;
}

void channel_write(channel& out, const void* bytes, std::size_t length) {
  const auto* from = static_cast<const unsigned char*>(bytes);
  if (out.counted_capacity > 0) {
    write_counted(out, from, length);
    return;
  }
  if (out.unbuffered) {
    deliver(out, from, length);
    return;
  }
  if (out.grow_limit > 0 && grow(out, length)) {
    std::memcpy(out.block.get() + out.fill, from, length);
    out.fill += static_cast<int>(length);
    return;
  }
  if (out.failed) return;
  // Bytes that would fill a good part of the block go out as they are,
  // after what the block holds: copying them through it would only cost
  // time (the output of a piece of a parallel run is written so).
  if (length >= static_cast<std::size_t>(out.capacity) / 4) {
    channel_flush(out);
    deliver(out, from, length);
    return;
  }
  while (length > 0) {
    std::size_t room = static_cast<std::size_t>(out.capacity - out.fill);
    if (room == 0) {
      channel_flush(out);
      continue;
    }
    const std::size_t take = length < room ? length : room;
    std::memcpy(out.block.get() + out.fill, from, take);
    out.fill += static_cast<int>(take);
    from += take;
    length -= take;
  }
}

bool channel_close(channel& out) {
  const bool ok = channel_flush(out);
  if (out.closes) os_close(out.descriptor);
  out.closes = false;
  out.descriptor = -1;
  return ok;
}
